// The bridge between a page and the back end, added at document start to the top frame of every
// window. The shell calls this function with the window's settings: { key, label, testHooks, trace,
// replyPath }.
(function (settings) {
  var testHooks = settings.testHooks;
  // Test runs: each new document tells the test driver that it is not ready yet.
  var testChannel = testHooks && window.top === window && window.webkit && window.webkit.messageHandlers &&
                    window.webkit.messageHandlers.dorvTest;
  if (testChannel) testChannel.postMessage("document");
  var traceChannel = settings.trace && window.top === window && window.webkit && window.webkit.messageHandlers &&
                     window.webkit.messageHandlers.dorvTrace;
  if (window.top !== window || location.protocol !== "app:" || window.__dorv) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dorv;
  if (!handler) return;
  var key = settings.key, label = settings.label;
  var post = handler.postMessage.bind(handler);
  // Taken now: a page's own fetch, replaced later, never sees a reply.
  var fetchReply = window.fetch.bind(window);
  var handlers = new Map();
  var next = 1;
  function toBase64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function invoke(cmd, payload) {
    var message = { key: key, cmd: String(cmd) };
    if (payload instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(payload));
    else if (ArrayBuffer.isView(payload)) message.bytes = toBase64(new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength));
    else message.payload = payload === undefined ? {} : payload;
    var text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e)); }
    return post(text).then(function (reply) {
      var r = JSON.parse(reply);
      // A large value is fetched by its name rather than carried in the message.
      if (r.ok && typeof r.body === "string") return readBody(cmd, r.body);
      if (r.ok) return r.value;
      throw r.error;
    }, function (e) { throw String(e && e.message || e); });
  }
  function readBody(cmd, name) {
    var unread = "the reply of " + cmd + " could not be read";
    return fetchReply(settings.replyPath + encodeURIComponent(name)).then(function (res) {
      if (!res.ok) throw unread;
      return res.json();
    }).catch(function () { throw unread; });
  }
  var readyChannel = window.top === window && window.webkit && window.webkit.messageHandlers &&
                     window.webkit.messageHandlers.dorvReady;
  function pageReady() {
    if (readyChannel) readyChannel.postMessage("ready");
    if (testChannel) testChannel.postMessage("ready");
    if (traceChannel) traceChannel.postMessage("ready");
  }
  function registerHandler(fn) { var id = next++; handlers.set(id, fn); return id; }
  function unregisterHandler(id) { handlers.delete(id); }
  function deliver(ids, event, payload) {
    ids.forEach(function (id) {
      var fn = handlers.get(id);
      if (fn) try { fn(payload, event); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, "__dorv", {
    value: Object.freeze({ label: label, testHooks: testHooks, invoke: invoke, registerHandler: registerHandler,
                           unregisterHandler: unregisterHandler, deliver: deliver, pageReady: pageReady }),
    writable: false, configurable: false, enumerable: false
  });
})
