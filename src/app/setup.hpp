#pragma once
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "core/result.hpp"
#include "store/sqlite.hpp"

namespace dorv::app {

// The three databases opened and migrated in set-up's order on a thread of their own, started as
// soon as the data folder is known, so that their files are ready by the time set-up needs them
// instead of holding the main thread while the pages load. The first failure stops the rest.
class DatabaseOpening {
 public:
  static std::shared_ptr<DatabaseOpening> start(std::filesystem::path data_dir);
  ~DatabaseOpening();

  // Each waits for the opening; a connection is handed out once.
  Result<store::sqlite::Connection> notes();
  Result<store::sqlite::Connection> resume();
  Result<store::sqlite::Connection> conversations();

 private:
  struct Opened {
    std::optional<Result<store::sqlite::Connection>> notes, resume, conversations;
  };
  Result<store::sqlite::Connection> take(std::optional<Result<store::sqlite::Connection>> Opened::* which);

  std::shared_future<void> done_;
  Opened opened_;
};

// The one-time set-up, on the main thread once "main" exists. An error is fatal. The databases
// come from `databases` when start-up began opening them, otherwise they are opened here.
Status setup_app(const std::shared_ptr<host::App>& app, std::shared_ptr<DatabaseOpening> databases = nullptr);

// A later launch of the program reached us.
void on_second_instance(host::App& app, const std::vector<std::string>& args, const std::string& cwd);

shell::WindowPtr get_main_window(host::App& app);

// The notch window's look before its frame is set from the notch geometry.
shell::WindowSpec notch_window_spec();

}  // namespace dorv::app
