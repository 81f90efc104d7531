#pragma once
// A question about an image (as a rule the screenshot), streamed to the asking window like chat.
#include <cstdint>
#include <optional>
#include <string>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace dorv::service {

struct VisionRequest {
  std::string prompt;
  std::string image_data;
  std::string token;
  std::optional<std::uint32_t> max_tokens;
};

// 800 when not given, else kept within 400 to 800.
std::uint32_t vision_answer_limit(std::optional<std::uint32_t> max_tokens);

Task<Result<ordered_json>> stream_vision_chat(host::App& app, std::string window, VisionRequest request);

}  // namespace dorv::service
