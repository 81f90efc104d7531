/*
 * Gives a sample format a short name for display, with "unknown" for whatever has no own name.
 */
#include "platform/audio_input.hpp"

namespace dorv::platform {

std::string sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::f32: return "f32";
    case SampleFormat::i16: return "i16";
    case SampleFormat::u8: return "u8";
    case SampleFormat::other: break;
  }
  return "unknown";
}

}  // namespace dorv::platform
