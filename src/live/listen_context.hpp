#pragma once
// The user's preparation for a live session, its store, and the instruction text built from it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace dorv::live {

// Every member optional; the order is the order of the JSON record (kListenContextFields).
struct ListenContext {
  std::optional<std::string> description;
  std::optional<std::string> language;
  std::optional<std::string> mode;
  std::optional<std::vector<std::string>> keywords;
  std::optional<std::string> response_style;
  std::optional<std::string> vocabulary_level;
  std::optional<std::string> response_length;
  std::optional<std::string> screen_context;
  bool operator==(const ListenContext&) const = default;
};

struct ListenContextStore : Guarded<std::optional<ListenContext>> {};

// From the page's JSON object: missing and null are absent, unknown keys ignored, another type an
// error that names the key.
Result<ListenContext> listen_context_from_json(const json& value);
// Every key in record order, absent ones as null.
ordered_json listen_context_to_json(const ListenContext& context);

// Each field present in `incoming` replaces the stored one.
ListenContext merge_listen_context(const ListenContext& stored, const ListenContext& incoming);
// 600 for "long", 160 for "short", 320 otherwise.
std::uint32_t answer_token_limit(const std::optional<ListenContext>& context);
// Whether the résumé belongs in the instructions ("interview" and "meeting").
bool wants_resume(const std::optional<ListenContext>& context);

std::string build_realtime_instructions(const std::optional<ListenContext>& context,
                                        const std::optional<std::string>& resume);

}  // namespace dorv::live
