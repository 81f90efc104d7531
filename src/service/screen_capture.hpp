#pragma once
#include <string>

#include "core/result.hpp"
#include "platform/display_source.hpp"

namespace dorv::service {

inline constexpr const char* kNoScreen = "No screen available to capture";
inline constexpr const char* kNoPixelData = "Failed to copy data";

// Blocking: picks the main display (else the first), captures it and returns the JPEG data URL.
Result<std::string> capture_main_display(platform::DisplaySource& source);

}  // namespace dorv::service
