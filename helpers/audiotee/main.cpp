// audiotee: records the computer's audio output (the default sink's monitor) through PulseAudio
// and writes it to standard output as raw signed 16-bit little-endian mono PCM at the rate given
// by --sample-rate. Diagnostics go to standard error, one per line. It runs until it is killed,
// the recording fails, or its standard output closes.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long rate = 24000;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--sample-rate" && i + 1 < argc) {
      char* end = nullptr;
      rate = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || rate < 1000 || rate > 384000) {
        std::fprintf(stderr, "audiotee: invalid sample rate: %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "audiotee: unknown argument: %s (usage: audiotee --sample-rate HZ)\n", arg.c_str());
      return 2;
    }
  }
  // A closed output shows up as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<uint32_t>(rate);
  spec.channels = 1;
  // Fragments of about 20 ms keep the latency low without waking too often.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(rate / 50 * 2);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "audiotee", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "system audio",
                                    &spec, nullptr, &attr, &error);
  if (!stream) {
    std::fprintf(stderr, "audiotee: cannot record the output's monitor: %s\n", pa_strerror(error));
    return 1;
  }
  std::fprintf(stderr, "audiotee: recording the default output's monitor at %lu Hz\n", rate);

  std::vector<char> buffer(attr.fragsize);
  for (;;) {
    if (pa_simple_read(stream, buffer.data(), buffer.size(), &error) < 0) {
      std::fprintf(stderr, "audiotee: recording failed: %s\n", pa_strerror(error));
      pa_simple_free(stream);
      return 1;
    }
    if (!write_all(buffer.data(), buffer.size())) break;
  }
  pa_simple_free(stream);
  return 0;
}
