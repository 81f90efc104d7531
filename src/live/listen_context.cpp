/*
 * Turns the page's JSON into a ListenContext and back, lays a newer context over a stored one, and
 * derives the answer's token limit, the résumé choice and the instruction text for the realtime
 * model. Reading, writing and merging all walk one table of keys and members, so a field added
 * there reaches the three together, while the instruction text picks its fields by hand. No
 * function keeps state between calls or takes a lock; each works on its arguments alone.
 */
#include "live/listen_context.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <tuple>

#include "core/record_fields.hpp"

namespace dorv::live {
namespace {

// The record's keys in the order of its JSON object.
constexpr auto kListenContextFields = std::tuple{
    field("description", &ListenContext::description),
    field("language", &ListenContext::language),
    field("mode", &ListenContext::mode),
    field("keywords", &ListenContext::keywords),
    field("responseStyle", &ListenContext::response_style),
    field("vocabularyLevel", &ListenContext::vocabulary_level),
    field("responseLength", &ListenContext::response_length),
    field("screenContext", &ListenContext::screen_context),
};

// Missing and null leave the member absent.
Status read_member(const json& object, const char* key, std::optional<std::string>& out) {
  // `out` is written on success alone, so an absent, null or wrongly typed key leaves it as it
  // was. The type is tested before get(), which would throw on a mismatch.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return ok();
  if (!it->is_string()) return fail(fmt::format("invalid type: {}, expected a string for `{}`", it->type_name(), key));
  out = it->get<std::string>();
  return ok();
}

// Words gather in a local vector, so a bad element, as in ["a", 3], fails without leaving half a
// list in `out`. An empty array gives a present, empty list, which a merge treats differently from
// an absent one.
Status read_member(const json& object, const char* key, std::optional<std::vector<std::string>>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return ok();
  if (!it->is_array()) return fail(fmt::format("invalid type: {}, expected a sequence for `{}`", it->type_name(), key));
  std::vector<std::string> words;
  for (const auto& word : *it) {
    if (!word.is_string())
      return fail(fmt::format("invalid type: {}, expected a string in `{}`", word.type_name(), key));
    words.push_back(word.get<std::string>());
  }
  out = std::move(words);
  return ok();
}

// The same rules come back under "Format requirements" in build_realtime_instructions; reword both
// together, or the model gets two conflicting sets.
constexpr const char* kNaturalStyle =
    "Explain it like you're talking to a friend, not writing an essay. Stick to ONE idea only — don't try to cover "
    "everything — but develop that idea with a bit of substance: use 4 to 6 short, simple sentences, one thought at a "
    "time, including one concrete detail or number if relevant. End with one short, confident, punchy sentence that "
    "could stand alone as a quote — a clear stance, a contrast, or a forward-looking claim, not a generic recap. No "
    "bullet points, no lists, no headers.";
constexpr const char* kStructuredStyle =
    "Use a natural spoken structure: one short opening sentence, then concise first-person bullet points with concrete "
    "examples, then one short closing sentence.";
constexpr const char* kSimpleVocabulary =
    "Vocabulary: use only the simplest, most common English words (roughly CEFR A2 level) — words a beginner already "
    "knows. No advanced, technical, academic, or business vocabulary, no idioms, no phrasal verbs, no rare synonyms. If "
    "you're unsure whether a word is simple enough, pick a simpler one. For example, say 'use' not 'utilize', 'help' not "
    "'facilitate', 'make better' not 'optimize', 'use more' not 'leverage', 'show' not 'demonstrate', 'because' not "
    "'due to the fact that'. Sentence structure must also stay simple: short, direct sentences, one idea each "
    "(subject-verb-object), no subordinate clauses, no passive voice. Use 'but' and 'so', never formal connectors like "
    "'however', 'nevertheless', 'consequently', or 'furthermore'.";

}  // namespace

Result<ListenContext> listen_context_from_json(const json& value) {
  if (!value.is_object()) return fail(fmt::format("invalid type: {}, expected struct ListenContext", value.type_name()));
  ListenContext c;
  Status status = ok();
  // Returning false ends the walk at the first bad key; going on would let a later good key
  // overwrite the error in `status`.
  every_field(kListenContextFields, [&](const auto& field, std::size_t) {
    status = read_member(value, field.key, c.*field.member);
    return status.has_value();
  });
  TRY(status);
  return c;
}

ordered_json listen_context_to_json(const ListenContext& c) {
  ordered_json out = ordered_json::object();
  // ordered_json keeps insertion order, so keys come out in table order. An absent member's null
  // reads back as absent, so a round trip gives an equal record.
  for_each_field(kListenContextFields, [&](const auto& field) {
    const auto& value = c.*field.member;
    out[field.key] = value ? ordered_json(*value) : ordered_json(nullptr);
  });
  return out;
}

// Absent in `incoming` means "unchanged", so null cannot clear a stored field, but an empty string
// or list can replace it. With mode "interview" and language "fr" stored, an incoming language of
// "" leaves the mode alone and sets the language to "", which the instructions treat as no
// translation.
ListenContext merge_listen_context(const ListenContext& stored, const ListenContext& incoming) {
  ListenContext out = stored;
  for_each_field(kListenContextFields, [&](const auto& field) {
    if (incoming.*field.member) out.*field.member = incoming.*field.member;
  });
  return out;
}

// An empty optional compares unequal to any string, so a context without a length gets 320, as
// does an unknown word. The same two words pick the "Length:" line of the instructions; keep the
// limit and that wording in step.
std::uint32_t answer_token_limit(const std::optional<ListenContext>& context) {
  if (context && context->response_length == "long") return 600;
  if (context && context->response_length == "short") return 160;
  return 320;
}

// build_realtime_instructions adds whatever résumé it is given without looking at the mode, so
// this test has to come before the call.
bool wants_resume(const std::optional<ListenContext>& context) {
  return context && (context->mode == "interview" || context->mode == "meeting");
}

// Collects lines in a fixed order: role, mode, vocabulary, length, the user's material, then
// language and format. Without a context the result is that of an empty one: general mode,
// structured style, no vocabulary or length line, and an answer in the speaker's language.
std::string build_realtime_instructions(const std::optional<ListenContext>& context,
                                        const std::optional<std::string>& resume) {
  const ListenContext c = context.value_or(ListenContext{});
  const std::string mode = c.mode.value_or("general");
  const bool natural = c.response_style == "natural";
  std::vector<std::string> lines{
      "You are a real-time copilot for the USER in a live conversation.",
      "Your job is to generate the USER's answer to the other speaker's question.",
      "Do not act as the interviewer/host/manager.",
      "Keep answers concise and directly usable when spoken aloud.",
  };
  const char* style = natural ? kNaturalStyle : kStructuredStyle;
  // The style counts for interview and general only; meeting has its own sentence. An unknown mode
  // adds no line here and no format list below, though the rest still applies.
  if (mode == "interview") lines.push_back(std::string("Mode: interview. ") + style);
  else if (mode == "general") lines.push_back(std::string("Mode: general/free. ") + style);
  else if (mode == "meeting") lines.push_back("Mode: meeting. Prefer concise action-oriented bullets.");

  if (c.vocabulary_level == "intermediate")
    lines.push_back("Vocabulary: use natural, everyday professional vocabulary (roughly CEFR B2 level).");
  else if (c.vocabulary_level == "advanced")
    lines.push_back(
        "Vocabulary: use precise, sophisticated vocabulary (roughly CEFR C1 level) where it fits naturally, while "
        "staying concise and spoken-style.");
  else if (c.vocabulary_level == "simple")
    lines.push_back(kSimpleVocabulary);

  if (c.response_length == "long")
    lines.push_back(
        "Length: give a fuller, more developed answer than usual — add relevant detail, a brief example, or a short "
        "explanation of the 'why' behind the answer, while still staying spoken-style and on-topic.");
  else if (c.response_length == "short")
    lines.push_back(
        "Length: keep it very brief — 1 to 2 sentences total, just the core answer, no elaboration or examples unless "
        "the question explicitly asks for detail.");

  // Empty values are skipped as absent ones are, since a bare label would tell the model nothing.
  // Keywords "pricing" and "roadmap" become "Key topics: pricing, roadmap".
  if (c.description && !c.description->empty()) lines.push_back("Context: " + *c.description);
  if (c.keywords && !c.keywords->empty()) lines.push_back("Key topics: " + fmt::format("{}", fmt::join(*c.keywords, ", ")));
  if (resume && !resume->empty())
    lines.push_back(
        "The USER's resume/background (use this to answer questions about their experience, e.g. \"tell me about "
        "yourself\"):\n" +
        *resume);
  if (c.screen_context && !c.screen_context->empty())
    lines.push_back("What's currently visible on the user's screen: " + *c.screen_context);

  // "auto", empty and absent all mean no translation. With a target such as "French" the four
  // marked sections set the answer's layout, so the format list of the other branch is left out;
  // the mode line above, with its style, stays.
  if (c.language && !c.language->empty() && *c.language != "auto") {
    const std::string& l = *c.language;
    lines.push_back("Translation mode is enabled with target language: " + l + ".");
    lines.push_back("Return exactly four sections using these markers and no other section labels:");
    lines.push_back("[ORIGINAL_QUESTION]");
    lines.push_back("Write the other speaker's question in the conversation's original language.");
    lines.push_back("[ORIGINAL_ANSWER]");
    lines.push_back("Write the user's answer in the conversation's original language.");
    lines.push_back("[TRANSLATED_QUESTION]");
    lines.push_back("Translate the question to " + l + ".");
    lines.push_back("[TRANSLATED_ANSWER]");
    lines.push_back("Translate the answer to " + l + ".");
    lines.push_back("If the original conversation is already in " + l + ", still fill both translated sections in " + l +
                    ".");
  } else {
    // The context may be written in another language than the one spoken, and the model could
    // otherwise follow it.
    lines.push_back(
        "Always answer in the same language the other speaker just used, regardless of the language of the Context/Key "
        "topics above.");
    if (mode == "interview" || mode == "general") {
      lines.push_back("Format requirements:");
      if (natural) {
        lines.push_back("- Explain it like you're talking to a friend, not writing an essay.");
        lines.push_back("- Cover ONE idea only — don't try to fit multiple points in the same answer.");
        lines.push_back(
            "- Develop that one idea with substance: 4 to 6 short, simple sentences, one thought at a time, including "
            "one concrete detail or number if relevant.");
        lines.push_back(
            "- End with one short, confident, punchy sentence that could stand alone as a quote — a clear stance, a "
            "contrast, or a forward-looking claim, not a generic recap.");
        lines.push_back("- No bullet points, no numbered list, no headers.");
      } else {
        lines.push_back("- Start with exactly one short opening sentence I can say naturally.");
        lines.push_back("- Then provide concise first-person bullet points I can speak immediately.");
        lines.push_back("- End with exactly one short closing sentence.");
        lines.push_back("- Keep the overall answer brief and spoken-style.");
      }
    }
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace dorv::live
