// A program that holds the single-instance socket the way the application does, for tests that
// need real processes: `si_probe <socket> <record-file> [args...]`. The primary writes "ready" to
// <record-file>.ready once listening and appends each later launch's arguments to <record-file>.
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <fstream>

#include "shell/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string record = argv[2];
  dorv::shell::SecondLaunch self{{argv + 3, argv + argc}, "/"};
  auto instance = dorv::shell::SingleInstance::acquire(argv[1], self);
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return 1;
  }
  if ((*instance)->role() == dorv::shell::SingleInstance::Role::forwarded) return 0;
  boost::asio::io_context io;
  (*instance)->listen(io, [&](dorv::shell::SecondLaunch launch) {
    std::ofstream out(record, std::ios::app);
    for (auto& a : launch.args) out << a << ' ';
    out << "| " << launch.cwd << '\n';
  });
  std::ofstream(record + ".ready") << "ready";
  io.run();
  return 0;
}
