// Page-call dispatch of admitted calls: the gate, the split and the refusal texts, over the
// record as this client builds it; and the groups that calls reach.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_context/permission_catalog.h"
#include "shell/builtin_groups.h"
#include "shell/channel.h"
#include "shell/dispatch.h"

using namespace twine;
using tallywren::AccessControl;

namespace {

// Twenty characters, the length of a generated key; passing the same key on both sides makes
// admission succeed.
constexpr std::string_view kKey = "0123456789abcdefghij";
// The front end's origin, whose host matches frontend_url below.
constexpr const char* kFront = "https://app.tallywren.com";

// A call as the roads hand it on, past the key.
AdmittedCall admitted(PageCall call) {
  DropLog quiet{nullptr};
  // The key matches, so the optional result is dereferenced without a check.
  return AdmittedCall{*admit_call_key(kKey, kKey, quiet), std::move(call)};
}

// Fixture that bundles an access control built from the full catalogue, a channel queue shared
// with the channel group, the built-in groups plus that group, and one window labelled "main".
struct Shell {
  std::mutex lock;
  AccessControl acl = tallywren::make_access_control(tallywren::build_permission_catalog());
  std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>();
  std::vector<CommandGroupDefinition> groups;
  WindowRecord window;

  Shell() {
    window.label = "main";
    groups = builtin_group_handlers();
    groups.push_back(channel_group_definition(queue));
  }
  // find_group searches the groups linearly and returns a pointer into the vector, so the vector
  // must not grow while an environment is in use.
  DispatchEnvironment env() {
    return DispatchEnvironment{
        .access_lock = lock,
        .access_control = acl,
        .frontend_url = tallywren::parse_url("https://app.tallywren.com/desktop").value(),
        .local = LocalAddressing::own_scheme(),
        .custom_schemes = {"assets"},
        .find_group = [this](const std::string& name) -> const CommandGroupDefinition* {
          for (const auto& g : groups)
            if (g.name == name) return &g;
          return nullptr;
        },
    };
  }
  std::optional<CallAnswer> dispatch(PageCall c, const DispatchEnvironment& with) {
    return dispatch_page_message(admitted(std::move(c)), with, &window);
  }
  // The origin defaults to the front end, and headers default to none.
  std::optional<CallAnswer> call(std::string command, std::optional<std::string> origin = kFront,
                                 twine::HeaderMap headers = {}) {
    PageCall c;
    c.command = std::move(command);
    c.page_address = std::move(origin);
    c.headers = std::move(headers);
    return dispatch(std::move(c), env());
  }
};

// The error text of a refusal, read back from its JSON value.
std::string refusal_text(const std::optional<CallAnswer>& a) {
  if (!a) return "<no answer>";
  if (a->ok) return "<not an error>";
  if (a->kind != AnswerKind::Json) return "<not JSON>";
  auto v = nlohmann::json::parse(a->body_text(), nullptr, false);
  return v.is_string() ? v.get<std::string>() : "<not a JSON text>";
}

struct GateCase {
  std::string command;
  std::optional<std::string> origin;
  std::string refusal;
};

// With no grants, any "plugin:" command is refused by the ACL from every origin; other commands
// belong to the client and are "not found" from the front end or local schemes but "not allowed"
// from anywhere else.
TEST(Dispatch, GateSplitAndRefusalTextsWithTheEmptyTables) {
  const std::string fetch(kChannelFetchCommand);
  const std::string big(1 << 20, 'x');
  // Origin cases show that port 443 and any path, query or fragment match the front end, while
  // another host, scheme or port, "null", empty or absent do not; an appended space doubles the
  // space in the message, and bytes that are not UTF-8 come back as U+FFFD.
  const GateCase cases[] = {
      {"plugin:window|start_dragging", kFront, "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|internal_toggle_maximize", kFront,
       "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {"plugin:window", kFront, "Command plugin:window not allowed by ACL"},
      {"plugin:window|", kFront, "Command plugin:window| not allowed by ACL"},
      {"plugin:tray|new", kFront, "Command plugin:tray|new not allowed by ACL"},
      {"plugin:nosuch|x", "twine://localhost", "Command plugin:nosuch|x not allowed by ACL"},
      {"plugin:", kFront, "Command plugin: not allowed by ACL"},
      // one character or one length off the fetch command
      {fetch.substr(0, fetch.size() - 1), kFront,
       "Command " + fetch.substr(0, fetch.size() - 1) + " not allowed by ACL"},
      {fetch + " ", kFront, "Command " + fetch + "  not allowed by ACL"},
      {fetch + "|x", kFront, "Command " + fetch + "|x not allowed by ACL"},
      {"plugin:__TWINE_CHANNEL__|fetcH", kFront, "Command plugin:__TWINE_CHANNEL__|fetcH not allowed by ACL"},
      // the prefix is case-sensitive: this is a command of the client itself
      {"Plugin:__TWINE_CHANNEL__|fetch", kFront, "Command Plugin:__TWINE_CHANNEL__|fetch not found"},
      // the client's own commands: found nowhere for its own pages, not allowed for others
      {"greet", kFront, "Command greet not found"},
      {"greet", "https://app.tallywren.com:443", "Command greet not found"},
      {"greet", "https://app.tallywren.com/desktop/page?q#h", "Command greet not found"},
      {"greet", "twine://localhost", "Command greet not found"},
      {"greet", "assets://localhost", "Command greet not found"},
      {"greet", "https://other.tallywren.com", "Command greet not allowed by ACL"},
      {"greet", "http://app.tallywren.com", "Command greet not allowed by ACL"},
      {"greet", "https://app.tallywren.com:8443", "Command greet not allowed by ACL"},
      {"greet", "http://127.0.0.2:5173", "Command greet not allowed by ACL"},
      {"greet", "http://twine.localhost", "Command greet not allowed by ACL"},
      {"greet", "twine://localhost.evil", "Command greet not allowed by ACL"},
      {"greet", "null", "Command greet not allowed by ACL"},
      {"greet", "", "Command greet not allowed by ACL"},
      {"greet", std::nullopt, "Command greet not allowed by ACL"},
      {"", kFront, "Command  not found"},
      {"", "https://evil.example", "Command  not allowed by ACL"},
      {big, kFront, "Command " + big + " not found"},
      {"plugin:window|" + big, kFront, "Command plugin:window|" + big + " not allowed by ACL"},
      {std::string("greet\0\n\"\\x", 10), kFront, "Command " + std::string("greet\0\n\"\\x", 10) + " not found"},
      {"greet\xff\xfe", kFront, "Command greet\xef\xbf\xbd\xef\xbf\xbd not found"},
  };
  Shell shell;
  for (const auto& c : cases) {
    auto answer = shell.call(c.command, c.origin);
    EXPECT_EQ(refusal_text(answer), c.refusal) << c.command.substr(0, 60) << " from " << c.origin.value_or("<none>");
  }
}

TEST(Dispatch, WindowsLocalAddressingUsesHttpSubdomainsOfLocalhost) {
  Shell shell;
  auto env = shell.env();
  env.local = LocalAddressing::http_subdomain();
  auto refusal_from = [&](const char* origin) {
    PageCall c;
    c.command = "greet";
    c.page_address = origin;
    return refusal_text(shell.dispatch(std::move(c), env));
  };
  EXPECT_EQ(refusal_from("http://twine.localhost"), "Command greet not found");
  EXPECT_EQ(refusal_from("https://twine.localhost"), "Command greet not found");
  EXPECT_EQ(refusal_from("http://assets.localhost"), "Command greet not found");
  EXPECT_EQ(refusal_from("twine://localhost"), "Command greet not allowed by ACL");
  EXPECT_EQ(refusal_from("ftp://twine.localhost"), "Command greet not allowed by ACL");
  EXPECT_EQ(refusal_from("http://evil.twine.localhost"), "Command greet not allowed by ACL");
}

// Fetching removes the entry, so the queue size drops to zero and the same id gives "no channel
// data" afterwards.
TEST(Dispatch, TheFetchCommandPassesTheGateAndHandsOutQueuedBytesOnce) {
  Shell shell;
  shell.queue->put(7, {0x00, 0xff, 0x10});
  const std::string fetch(kChannelFetchCommand);
  ASSERT_EQ(fetch, "plugin:" + std::string(kChannelGroupName) + "|" + std::string(kChannelFetchName));
  ASSERT_EQ(fetch.size(), 30u);
  auto answer = shell.call(fetch, kFront, {{"twine-channel-id", "7"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->kind, AnswerKind::Bytes);
  EXPECT_EQ(answer->body, (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
  EXPECT_EQ(shell.queue->size(), 0u);
  // From any origin: the gate exempts the command, not the caller.
  shell.queue->put(8, {1});
  EXPECT_TRUE(shell.call(fetch, "https://evil.example", {{"twine-channel-id", "8"}})->ok);

  struct Bad {
    twine::HeaderMap headers;
    std::string refusal;
  };
  // A missing header differs from a malformed one; the id must be plain decimal digits within 32
  // bits, so 4294967295 parses but finds no data.
  const Bad bad[] = {
      {{}, "missing Twine-Channel-Id header"},
      {{{"content-type", "application/json"}}, "missing Twine-Channel-Id header"},
      {{{"twine-channel-id", ""}}, "malformed Twine-Channel-Id header"},
      {{{"twine-channel-id", "abc"}}, "malformed Twine-Channel-Id header"},
      {{{"twine-channel-id", "-1"}}, "malformed Twine-Channel-Id header"},
      {{{"twine-channel-id", " 7"}}, "malformed Twine-Channel-Id header"},
      {{{"twine-channel-id", "4294967296"}}, "malformed Twine-Channel-Id header"},
      {{{"twine-channel-id", std::string(5000, '9')}}, "malformed Twine-Channel-Id header"},
      {{{"twine-channel-id", "7"}}, "no channel data with id 7"},  // already taken
      {{{"twine-channel-id", "4294967295"}}, "no channel data with id 4294967295"},
  };
  for (const auto& b : bad) EXPECT_EQ(refusal_text(shell.call(fetch, kFront, b.headers)), b.refusal);
}

// Neither the ACL gate nor the fetch reads the body, so a bad JSON body changes neither answer.
TEST(Dispatch, ABodyThatIsNotWhatItsTypeSaysChangesNoRefusal) {
  Shell shell;
  shell.queue->put(3, {42});
  auto env = shell.env();
  PageCall c;
  c.page_address = kFront;
  c.content_type = "application/json";
  c.body = {'{', 0xff, 0x00, '"'};
  c.command = "plugin:window|set_title";
  EXPECT_EQ(refusal_text(shell.dispatch(c, env)), "Command plugin:window|set_title not allowed by ACL");
  c.command = std::string(kChannelFetchCommand);
  c.headers = {{"twine-channel-id", "3"}};
  auto answer = shell.dispatch(c, env);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, std::vector<std::uint8_t>{42});
}

// Grants are keyed by the full command string; past the gate the text after "plugin:" is split at
// '|' into group and command, anything after a second '|' is dropped, and names are
// case-sensitive.
TEST(Dispatch, GrantedCallsReachTheirGroupWhichSeesTheCommandNameAlone) {
  Shell shell;
  auto local_main = [] {
    auto g = tallywren::Glob::compile("main");
    return tallywren::CommandGrant{
        tallywren::LocalOrigin{}, {{"main", std::make_shared<const tallywren::Glob>(*g)}}, {}, {}};
  };
  for (const char* key : {"plugin:window|set_title", "plugin:window|set_title|extra", "plugin:window|activity_name",
                          "plugin:nosuch|x", "plugin:tray|new", "plugin:window|SET_TITLE", "greet"})
    shell.acl.grants[key] = {local_main()};
  // A group that is absent, such as tray, gives "plugin <name> not found", while an unrecognised
  // command gives "Command <name> not found".
  const GateCase cases[] = {
      {"plugin:window|set_title", "twine://localhost", "plugin:window|set_title is not available in this client"},
      {"plugin:window|set_title|extra", "twine://localhost", "plugin:window|set_title is not available in this client"},
      {"plugin:window|activity_name", "twine://localhost", "Command activity_name not found"},
      {"plugin:window|SET_TITLE", "twine://localhost", "Command SET_TITLE not found"},
      {"plugin:nosuch|x", "twine://localhost", "plugin nosuch not found"},
      {"plugin:tray|new", "twine://localhost", "plugin tray not found"},
      // the grant is local: the front end is a local page too, another host is not
      {"plugin:window|set_title", kFront, "plugin:window|set_title is not available in this client"},
      {"plugin:window|set_title", "https://evil.example", "Command plugin:window|set_title not allowed by ACL"},
      {"greet", "https://evil.example", "Command greet not allowed by ACL"},
      {"greet", "twine://localhost", "Command greet not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_text(shell.call(c.command, c.origin)), c.refusal) << c.command;

  // Once app permissions exist, client commands need a grant too: "other" has none and is refused,
  // while the granted "greet" reaches the "not found" stage.
  shell.acl.has_app_permissions = true;
  EXPECT_EQ(refusal_text(shell.call("other", "twine://localhost")), "Command other not allowed by ACL");
  EXPECT_EQ(refusal_text(shell.call("greet", "twine://localhost")), "Command greet not found");
}

// A handler returning true takes the call, so dispatch returns no answer; false falls through to
// "not found"; refused calls and plugin commands never reach the handler.
TEST(Dispatch, TheClientHandlerIsAskedOnlyForItsOwnCommandsThatPassTheGate) {
  Shell shell;
  std::vector<std::string> asked;
  auto env = shell.env();
  env.client_handler = [&](const PageCall& c) {
    asked.push_back(c.command);
    return c.command == "mine";
  };
  auto send = [&](const char* command, const char* origin) {
    PageCall c;
    c.command = command;
    c.page_address = origin;
    return shell.dispatch(std::move(c), env);
  };
  EXPECT_FALSE(send("mine", kFront).has_value());  // taken: the handler answers itself
  EXPECT_EQ(refusal_text(send("yours", kFront)), "Command yours not found");
  EXPECT_EQ(refusal_text(send("mine", "https://evil.example")), "Command mine not allowed by ACL");
  EXPECT_EQ(refusal_text(send("plugin:app|version", kFront)), "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(asked, (std::vector<std::string>{"mine", "yours"}));
}

TEST(BuiltinGroups, RecogniseExactlyTheCatalogueCommandsLessTheSixUnnamedOnes) {
  const auto groups = builtin_group_handlers();
  std::vector<std::string> names;
  for (const auto& g : groups) names.push_back(g.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu"}));

  // Six catalogue commands that their groups must not recognise.
  const std::set<std::pair<std::string, std::string>> unrecognised = {
      {"app", "register_listener"}, {"app", "remove_listener"},     {"webview", "internal_toggle_devtools"},
      {"window", "activity_name"},  {"window", "scene_identifier"}, {"window", "set_badge_label"}};
  std::set<std::string> every_command;
  for (const auto& t : tallywren::command_group_tables())
    for (auto c : t.commands) every_command.emplace(c);
  // Extra names are probes that no group should recognise.
  every_command.insert({"", "fetch", "SET_TITLE", "set-title", "plugin:window|set_title"});

  std::size_t recognised = 0;
  for (const auto& g : groups) {
    const tallywren::CommandGroupTable* table = nullptr;
    for (const auto& t : tallywren::command_group_tables())
      if (t.key == "core:" + g.name) table = &t;
    ASSERT_NE(table, nullptr) << g.name;
    for (const auto& c : every_command) {
      const bool listed = std::find(table->commands.begin(), table->commands.end(), c) != table->commands.end();
      const bool expected = listed && !unrecognised.contains({g.name, c});
      EXPECT_EQ(g.recognises(c), expected) << g.name << " " << c;
      recognised += expected;
    }
  }
  // 163 catalogue commands, less the tray group's twelve, which has no handler, and the six
  // unrecognised ones, leave 145.
  EXPECT_EQ(recognised, 163u - 12u - 6u);  // less the tray group's twelve and the six
}

TEST(Channel, IdsAreDecimalAndFitThirtyTwoBits) {
  EXPECT_EQ(parse_channel_id("0"), 0u);
  EXPECT_EQ(parse_channel_id("0042"), 42u);
  EXPECT_EQ(parse_channel_id("4294967295"), 4294967295u);
  // Leading zeros are accepted, but a sign, a point, a hex prefix, a space or a value past 32 bits
  // is rejected.
  for (const char* bad : {"", "4294967296", "99999999999", "+1", "1.0", "0x10", "1 "})
    EXPECT_FALSE(parse_channel_id(bad).has_value()) << bad;
}

}  // namespace
