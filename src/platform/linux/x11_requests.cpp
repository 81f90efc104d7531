/*
 * Writes RandR and MIT-SHM requests by hand with Xlib's internal macros. Callers first ask an
 * opcode function whether the extension is there, then pass its nonzero code to the other calls.
 * Requests that have a reply keep the display lock from GetReq until the reply is read, so another
 * thread cannot slip in between; SyncHandle runs only after the unlock.
 */
#include "platform/linux/x11_requests.hpp"

#include <X11/Xlibint.h>
#include <X11/extensions/randrproto.h>
#include <X11/extensions/shmproto.h>

#include <cstring>

// Xlib's request macros name their connection `dpy`.

namespace dorv::platform::linux_impl {
namespace {

// Zero can stand for an absent extension because extension opcodes start at 128.
int opcode_of(::Display* display, const char* name) {
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(display, name, &opcode, &first_event, &first_error)) return 0;
  return opcode;
}

}  // namespace

namespace randr {

int monitors_opcode(::Display* dpy) {
  const int opcode = opcode_of(dpy, RANDR_NAME);
  if (!opcode) return 0;
  LockDisplay(dpy);
  xRRQueryVersionReq* req;
  GetReq(RRQueryVersion, req);
  req->reqType = CARD8(opcode);
  req->randrReqType = X_RRQueryVersion;
  req->majorVersion = RANDR_MAJOR;
  req->minorVersion = RANDR_MINOR;
  xRRQueryVersionReply reply;
  // xTrue drops whatever follows the fixed part of the reply.
  const bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xTrue) != 0;
  UnlockDisplay(dpy);
  SyncHandle();
  // Version 1.4 gives 0, while 1.5 and 2.0 give the opcode.
  return ok && (reply.majorVersion > 1 || (reply.majorVersion == 1 && reply.minorVersion >= 5)) ? opcode : 0;
}

std::optional<std::vector<Monitor>> monitors(::Display* dpy, int opcode, unsigned long root) {
  LockDisplay(dpy);
  xRRGetMonitorsReq* req;
  GetReq(RRGetMonitors, req);
  req->reqType = CARD8(opcode);
  req->randrReqType = X_RRGetMonitors;
  req->window = CARD32(root);
  req->get_active = xTrue;
  xRRGetMonitorsReply reply;
  // xFalse leaves the monitor list on the connection for _XRead below.
  if (!_XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse)) {
    UnlockDisplay(dpy);
    SyncHandle();
    return std::nullopt;
  }
  // The length counts units of four bytes past the fixed reply. All of them must be read before
  // the unlock, or the next reply would start in the middle of this one.
  std::vector<char> body(std::size_t(reply.length) * 4);
  if (!body.empty()) _XRead(dpy, body.data(), long(body.size()));
  UnlockDisplay(dpy);
  SyncHandle();

  // Each monitor is followed by the ids of its outputs.
  std::vector<Monitor> found;
  std::size_t at = 0;
  for (CARD32 i = 0; i < reply.nmonitors && at + sz_xRRMonitorInfo <= body.size(); ++i) {
    xRRMonitorInfo m;
    std::memcpy(&m, body.data() + at, sz_xRRMonitorInfo);
    // The records vary in size: a monitor with two outputs moves `at` by 24 + 2 * 4 = 32 bytes.
    at += sz_xRRMonitorInfo + std::size_t(m.noutput) * 4;
    found.push_back({m.name, m.primary != 0, m.x, m.y, m.width, m.height});
  }
  return found;
}

}  // namespace randr

namespace shm {

int major_opcode(::Display* display) { return opcode_of(display, SHMNAME); }

int scanline_pad(::Display* display, int depth) {
  for (int i = 0; i < display->nformats; ++i)
    if (display->pixmap_format[i].depth == depth) return display->pixmap_format[i].scanline_pad;
  return BitmapPad(display);
}

unsigned long attach(::Display* dpy, int opcode, int shmid) {
  LockDisplay(dpy);
  xShmAttachReq* req;
  GetReq(ShmAttach, req);
  req->reqType = CARD8(opcode);
  req->shmReqType = X_ShmAttach;
  // The id is chosen on our side, so no round trip is needed, but the lock must be held for it.
  const XID segment = XAllocID(dpy);
  req->shmseg = CARD32(segment);
  req->shmid = CARD32(shmid);
  // The server writes the pixels into the segment, so it needs write access.
  req->readOnly = xFalse;
  UnlockDisplay(dpy);
  SyncHandle();
  return segment;
}

void detach(::Display* dpy, int opcode, unsigned long segment) {
  LockDisplay(dpy);
  xShmDetachReq* req;
  GetReq(ShmDetach, req);
  req->reqType = CARD8(opcode);
  req->shmReqType = X_ShmDetach;
  req->shmseg = CARD32(segment);
  UnlockDisplay(dpy);
  SyncHandle();
}

// Position and size travel as 16-bit numbers and must fit them. The reply comes after the server
// has written the pixels, so on true the segment can be read.
bool get_image(::Display* dpy, int opcode, unsigned long drawable, int x, int y, unsigned width,
               unsigned height, unsigned long segment, unsigned long offset) {
  LockDisplay(dpy);
  xShmGetImageReq* req;
  GetReq(ShmGetImage, req);
  req->reqType = CARD8(opcode);
  req->shmReqType = X_ShmGetImage;
  req->drawable = CARD32(drawable);
  req->x = INT16(x);
  req->y = INT16(y);
  req->width = CARD16(width);
  req->height = CARD16(height);
  req->planeMask = CARD32(AllPlanes);
  req->format = ZPixmap;
  req->shmseg = CARD32(segment);
  req->offset = CARD32(offset);
  xShmGetImageReply reply;
  const bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse) != 0;
  UnlockDisplay(dpy);
  SyncHandle();
  return ok;
}

}  // namespace shm
}  // namespace dorv::platform::linux_impl
