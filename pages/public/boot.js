// Runs before any module, so the first paint already has the stored theme and direction.
(function () {
  var root = document.documentElement;
  try {
    var theme = localStorage.getItem("theme") || "light";
    if (theme === "system") theme = window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
    if (theme === "dark") root.classList.add("dark");
    else root.classList.remove("dark");
    root.setAttribute("data-theme", theme);
  } catch (e) {
    // the default look is fine
  }
  try {
    var settings = JSON.parse(localStorage.getItem("dorv-app-settings") || "null");
    root.dir = settings && settings.appLanguage === "fa" ? "rtl" : "ltr";
  } catch (e) {
    // left to right
  }
})();
