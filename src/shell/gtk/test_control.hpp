#pragma once
// The test driver's socket (test runs only): a test drives the pages through it.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

namespace dorv::shell::gtk {

class GtkShell;

class TestControl {
 public:
  static std::unique_ptr<TestControl> start(GtkShell& shell, const std::filesystem::path& socket);
  virtual ~TestControl() = default;
  // The test-only script added to every page's frames.
  static const char* frame_probe_script();
  // Follows whether the page of a window says it is ready (the test driver waits for that).
  static void watch_page(WebKitUserContentManager* content);
};

}  // namespace dorv::shell::gtk
