// Writes the page scripts exactly as the client renders them, for the JavaScript tests:
//   render_page_scripts <out-dir>
// with a fixed test key, for both systems, plus tables of literals and answer scripts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_context.h"
#include "app_context/frontend_url.h"
#include "base/url/url.h"
#include "shell/bridge.h"
#include "shell/ipc_protocol.h"
#include "shell/js_sources.h"
#include "shell/page_scripts.h"
#include "shell/script_literal.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The key rendered into both bridge scripts and written to facts.json, so the JavaScript tests can
// check against the same text.
constexpr const char* kTestKey = "Tw1n.K3y:+=^!/*?&<>(";

// Binary mode writes the bytes as given, with no line-ending translation; an existing file is
// replaced, and the result is whether the stream is still good after the write.
bool write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Pairs each sample text with the script_literal output for it, then adds one JSON text with its
// json_text_literal output, so the tests can run each literal and compare.
json literal_cases() {
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          "it's",
                                          "back\\slash",
                                          "\\'",
                                          "\"double\"",
                                          "\\\\'\\'",
                                          "line\nbreak\r",
                                          "tab\tand\x01",
                                          "</script>",
                                          "\u00e9\u65e5\U0001F600",
                                          "\u2028\u2029"};
  json cases = json::array();
  // The samples cover the empty text, quotes, backslashes, line breaks, control characters, a
  // closing script tag, multi-byte UTF-8 and U+2028 and U+2029.
  for (const auto& text : texts) cases.push_back({{"text", text}, {"literal", twine::script_literal(text)}});
  // A JSON text with line breaks between its tokens.
  cases.push_back({{"json", "{\n  \"a\": [1, \"x'y\\\\z\"]\r\n}"},
                   {"literal", twine::json_text_literal("{\n  \"a\": [1, \"x'y\\\\z\"]\r\n}")}});
  return cases;
}

// Renders each answer with "11" as the callback and "22" as the error callback, and records which
// of them the script must call and with what value.
json answer_cases() {
  using twine::AnswerKind;
  using twine::CallAnswer;
  auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // 1500 rows of a text holding a quote and a backslash, and a 12000-character string, give
  // answers far longer than the small cases.
  std::string big_object = json{{"rows", std::vector<std::string>(1500, "it's \\ ok")}}.dump();
  std::string big_string = json(std::string(12000, 'x')).dump();
  struct Case {
    const char* name;
    CallAnswer answer;
    int expect_id;  // 11 is the callback, 22 the error callback
    json expect_value;
  };
  // A text answer is expected back as a string, a bytes answer as an array of numbers, and an
  // answer marked JSON that does not parse goes to the error callback with a fixed message.
  std::vector<Case> cases = {
      {"small object", CallAnswer::json(true, R"({"a":1})"), 11, json{{"a", 1}}},
      {"refusal", CallAnswer::error_text("Command x not allowed by ACL"), 22, "Command x not allowed by ACL"},
      {"text", CallAnswer{true, AnswerKind::Text, bytes("it's \"text\"\n")}, 11, "it's \"text\"\n"},
      {"bytes", CallAnswer{true, AnswerKind::Bytes, {0, 7, 255}}, 11, json{0, 7, 255}},
      {"long object", CallAnswer::json(true, big_object), 11, json::parse(big_object)},
      {"long string", CallAnswer::json(true, big_string), 11, json::parse(big_string)},
      {"not JSON", CallAnswer::json(true, "alert(1)"), 22, "the shell's answer was not valid JSON"},
  };
  json out = json::array();
  for (const auto& c : cases) {
    out.push_back({{"name", c.name},
                   {"script", twine::render_answer_script(c.answer, "11", "22")},
                   {"id", c.expect_id},
                   {"value", c.expect_value}});
  }
  return out;
}

}  // namespace

// Exits with 2 on wrong usage and with 1 if the front-end address does not parse or any write
// failed; each write is still tried after an earlier one fails, because write_file is called
// before ok is read.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_page_scripts <out-dir>\n");
    return 2;
  }
  const fs::path out = argv[1];
  bool ok = true;
  const auto frontend = tallywren::parse_url(tallywren::kFrontendUrlLiteral);
  if (!frontend) {
    std::fprintf(stderr, "render_page_scripts: the front-end address does not parse\n");
    return 1;
  }
  // The one origin used for the page init inputs, facts.json and the guarded answer.
  const std::string origin = frontend->origin();
  // One subdirectory per system, named by its profile, each holding the bridge, the group scripts
  // found for that system and two page scripts.
  for (const tallywren::os::OsProfile* os : {&tallywren::os::kLinuxProfile, &tallywren::os::kWindowsProfile}) {
    const fs::path dir = out / std::string(os->name);
    fs::create_directories(dir);
    std::string bridge = twine::render_bridge_script(kTestKey, *os);
    std::vector<std::string> groups;
    for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
      // A group with no page script for this system is skipped: no file is written for it and it
      // is not passed to the page script.
      if (auto script = twine::builtin_group_page_script(name, twine::kListenersObjectId, *os)) {
        ok = write_file(dir / (std::string(name) + ".js"), *script) && ok;
        groups.push_back(*script);
      }
    }
    twine::PageInitInputs inputs{bridge,
                                 {groups.begin(), groups.end()},
                                 tallywren::bridge_pattern_json(tallywren::BridgePattern::Brownfield),
                                 false,
                                 twine::kListenersFunctionId,
                                 twine::kListenersObjectId,
                                 origin,
                                 {}};
    ok = write_file(dir / "bridge.js", bridge) && ok;
    ok = write_file(dir / "page.js", twine::render_page_init_script(inputs, *os)) && ok;
    // page_frozen.js comes from the same inputs as page.js with only freeze_prototype set.
    inputs.freeze_prototype = true;
    ok = write_file(dir / "page_frozen.js", twine::render_page_init_script(inputs, *os)) && ok;
  }
  ok = write_file(out / "process_ipc_message.js", std::string(twine::js::process_ipc_message)) && ok;
  // The message road over a handler object that the test puts into the page.
  ok = write_file(out / "message_road.js", twine::render_message_road_script("window.testMessageHandler")) && ok;
  // The constants the JavaScript tests check the rendered scripts against.
  json facts = {{"key", kTestKey},
                {"frontendUrl", frontend->href()},
                {"frontendOrigin", origin},
                {"channelFetchCommand", twine::kChannelFetchCommand},
                {"listenersFunctionId", twine::kListenersFunctionId},
                {"listenersObjectId", twine::kListenersObjectId}};
  ok = write_file(out / "facts.json", facts.dump(2)) && ok;
  ok = write_file(out / "literals.json", literal_cases().dump(2)) && ok;
  ok = write_file(out / "answers.json", answer_cases().dump()) && ok;
  // The refusal answer wrapped by only_in_origin for the front-end origin.
  ok = write_file(out / "guarded_answer.js",
                  twine::only_in_origin(
                      origin, twine::render_answer_script(twine::CallAnswer::error_text("Command x not allowed by ACL"),
                                                          "11", "22"))) &&
       ok;
  if (!ok) std::fprintf(stderr, "render_page_scripts: could not write to %s\n", out.c_str());
  return ok ? 0 : 1;
}
