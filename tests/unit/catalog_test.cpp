// The permission catalogue: ten groups, 326 permissions, default sets, in their orders.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app_context/app_context.h"
#include "app_context/permission_catalog.h"

using namespace tallywren;

namespace {

// Built once on first use as a function-local static and shared by every test here; C++ makes that
// first initialisation thread-safe.
const PermissionCatalog& catalog() {
  static const PermissionCatalog c = build_permission_catalog();
  return c;
}

// Keys come out in the map's own iteration order, so comparing them with a list checks the
// ordering as well as the contents.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  return keys;
}

// "core" comes before "core:app" because a prefix sorts before any longer key that starts with it.
TEST(Catalog, HoldsTheTenGroupsInByteOrderOfTheirKeys) {
  EXPECT_EQ(keys_of(catalog()),
            (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                      "core:resources", "core:tray", "core:webview", "core:window"}));
}

// One expected row: the group key, its permission count and its default-set size.
struct Sizes {
  const char* key;
  std::size_t permissions;
  std::size_t default_members;
};

// "core" has no permissions of its own, and its nine default members name the other groups'
// default sets; 326 is twice 163, one allow and one deny rule per command.
TEST(Catalog, GroupSizesMatchTheTable) {
  const Sizes table[] = {{"core", 0, 9},           {"core:app", 30, 8},   {"core:event", 8, 4},
                         {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},
                         {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
                         {"core:window", 156, 28}};
  std::size_t total = 0;
  for (const auto& row : table) {
    const auto& g = catalog().at(row.key);
    EXPECT_EQ(g.permissions.size(), row.permissions) << row.key;
    ASSERT_TRUE(g.default_set) << row.key;
    EXPECT_EQ(g.default_set->members.size(), row.default_members) << row.key;
    total += g.permissions.size();
  }
  EXPECT_EQ(total, 326u);
}

// The default description is present but empty, which is unlike a rule's description, which is
// absent.
TEST(Catalog, EveryGroupHasADefaultSetWithAPresentEmptyDescriptionAndNothingElse) {
  for (const auto& [key, g] : catalog()) {
    ASSERT_TRUE(g.default_set.has_value()) << key;
    EXPECT_EQ(g.default_set->id, "default") << key;
    EXPECT_TRUE(g.default_set->description.empty()) << key;
    // Equal capacity and size show the member vector was allocated to its exact length.
    EXPECT_EQ(g.default_set->members.capacity(), g.default_set->members.size()) << key;
    EXPECT_TRUE(g.named_sets.empty()) << key;
    EXPECT_FALSE(g.scope_schema.has_value()) << key;
  }
}

// Each rule names one command in the list its prefix selects and leaves the other list empty; the
// 326 rules cover 163 distinct pairs of group and command.
TEST(Catalog, EveryPermissionNamesOneCommandAndLeavesItsOptionalPartsAbsent) {
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& [key, g] : catalog()) {
    for (const auto& [id, rule] : g.permissions) {
      EXPECT_EQ(id, rule.id);
      EXPECT_FALSE(rule.description.has_value()) << id;  // absent, unlike the default set's empty one
      EXPECT_FALSE(rule.scope_allow || rule.scope_deny || rule.platforms || rule.version) << id;
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& named = allow ? rule.commands_allowed : rule.commands_denied;
      const auto& other = allow ? rule.commands_denied : rule.commands_allowed;
      ASSERT_EQ(named.size(), 1u) << id;
      EXPECT_EQ(named.capacity(), 1u) << id;
      EXPECT_TRUE(other.empty()) << id;
      // The id must be rebuilt from its prefix and the command it names.
      EXPECT_EQ(permission_id(allow ? "allow-" : "deny-", named[0]), id);
      pairs.emplace(key, named[0]);
    }
  }
  EXPECT_EQ(pairs.size(), 163u);
}

// Byte order puts every "allow-" id before every "deny-" id since 'a' < 'd'; the walk fails on any
// allow id met after a deny id.
TEST(Catalog, AllowIdsComeBeforeDenyIdsInEachGroup) {
  for (const auto& [key, g] : catalog()) {
    bool seen_deny = false;
    for (const auto& [id, rule] : g.permissions) {
      if (id.starts_with("deny-")) seen_deny = true;
      EXPECT_FALSE(seen_deny && id.starts_with("allow-")) << key << " " << id;
    }
  }
}

// Sorted with no adjacent equal pair means strictly increasing, so each command appears once.
TEST(Catalog, CommandListsAreInByteOrderSoPermissionsAreBuiltInKeyOrder) {
  for (const auto& t : command_group_tables()) {
    EXPECT_TRUE(std::is_sorted(t.commands.begin(), t.commands.end())) << t.key;
    EXPECT_EQ(std::adjacent_find(t.commands.begin(), t.commands.end()), t.commands.end()) << t.key;
  }
}

// Default members keep their stored order instead of being sorted, which the unsorted window list
// proves.
TEST(Catalog, DefaultSetsKeepTheirStoredOrder) {
  using V = std::vector<std::string>;
  auto members = [](const char* key) { return catalog().at(key).default_set->members; };
  EXPECT_EQ(members("core"), (V{"core:path:default", "core:event:default", "core:window:default",
                                "core:webview:default", "core:app:default", "core:image:default",
                                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(members("core:app"),
            (V{"allow-version", "allow-name", "allow-twine-version", "allow-identifier", "allow-bundle-type",
               "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}));
  EXPECT_EQ(members("core:event"), (V{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(members("core:path"), (V{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                                     "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}));
  EXPECT_EQ(members("core:webview"), (V{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                        "allow-internal-toggle-devtools"}));
  const V window = members("core:window");
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  EXPECT_FALSE(std::is_sorted(window.begin(), window.end()));
  // Every default member is an "allow-" permission of its own group.
  for (const auto& [key, g] : catalog()) {
    // "core" is skipped because its members are other groups' default-set names, not its own
    // permissions.
    if (key == "core") continue;
    for (const auto& m : g.default_set->members) EXPECT_TRUE(g.permissions.contains(m)) << key << " " << m;
  }
}

// Byte order places "allow-twine-version" after "allow-supports-multiple-windows" and before
// "allow-version" because 's' < 't' < 'v'.
TEST(Catalog, ShellVersionCommandSortsBetweenItsNeighbours) {
  const auto& app = catalog().at("core:app").permissions;
  auto it = app.find("allow-twine-version");
  ASSERT_NE(it, app.end());
  EXPECT_EQ(std::prev(it)->first, "allow-supports-multiple-windows");
  EXPECT_EQ(std::next(it)->first, "allow-version");
  EXPECT_TRUE(app.contains("deny-twine-version"));
}

TEST(Catalog, TrayGroupIsFullAndTheSixUnrecognisedCommandsAreNamed) {
  const auto& tray = catalog().at("core:tray");
  EXPECT_EQ(tray.permissions.size(), 24u);
  EXPECT_EQ(tray.default_set->members.size(), 12u);
  // Six commands that no handler recognises must still have allow permissions in their groups.
  ASSERT_EQ(unrecognised_commands().size(), 6u);
  for (const auto& u : unrecognised_commands()) {
    const auto& g = catalog().at(std::string(u.group_key));
    EXPECT_TRUE(g.permissions.contains(permission_id("allow-", u.command))) << u.command;
  }
}

// Both insert helpers return nullopt for a new key, and otherwise the value the key held before;
// the new value always replaces it.
TEST(Catalog, InsertsHandBackTheValueAKeyHeld) {
  PermissionCatalog c;
  EXPECT_FALSE(insert_group(c, "core:x", GroupPermissions{}).has_value());
  GroupPermissions second;
  // A scope schema marks the second group so it can be told apart from the first.
  second.scope_schema = nlohmann::json::object();
  auto previous = insert_group(c, "core:x", std::move(second));
  ASSERT_TRUE(previous.has_value());
  EXPECT_FALSE(previous->scope_schema.has_value());
  EXPECT_TRUE(c.at("core:x").scope_schema.has_value());

  auto rule = [](const char* id) {
    PermissionRule r;
    r.id = id;
    return r;
  };
  GroupPermissions g;
  EXPECT_FALSE(insert_permission(g, "allow-a", rule("allow-a")).has_value());
  auto old = insert_permission(g, "allow-a", rule("replaced"));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->id, "allow-a");
  EXPECT_EQ(g.permissions.at("allow-a").id, "replaced");
}

// The catalogue in the golden file's form. Optional parts appear only when present, so the
// file, which has none, shows any that turns up.
std::string render_catalog(const PermissionCatalog& c) {
  auto list = [](const std::vector<std::string>& v) {
    std::string s = "[";
    // A size above one means something already follows the opening bracket, so a comma goes in
    // first.
    for (const auto& e : v) s.append(s.size() > 1 ? "," : "").append(e);
    return s + "]";
  };
  // Dumping as JSON quotes and escapes the text, so an empty description shows as "".
  auto text = [](const std::string& s) { return nlohmann::json(s).dump(); };
  std::ostringstream out;
  for (const auto& [key, g] : c) {
    if (g.default_set) {
      out << key << " default-set " << g.default_set->id << " description=" << text(g.default_set->description) << '\n';
      for (const auto& m : g.default_set->members) out << key << " member " << m << '\n';
    } else {
      out << key << " default-set absent\n";
    }
    for (const auto& [id, rule] : g.permissions) {
      out << key << " permission " << id;
      // A rule's own id is printed only when it differs from its map key.
      if (rule.id != id) out << " id=" << rule.id;
      out << " allow=" << list(rule.commands_allowed) << " deny=" << list(rule.commands_denied);
      if (rule.description) out << " description=" << text(*rule.description);
      if (rule.scope_allow) out << " scope-allow=" << nlohmann::json(*rule.scope_allow).dump();
      if (rule.scope_deny) out << " scope-deny=" << nlohmann::json(*rule.scope_deny).dump();
      if (rule.platforms) {
        std::vector<std::string> platforms;
        // Platforms are written as the integer values of their enumerators.
        for (auto p : *rule.platforms) platforms.push_back(std::to_string(static_cast<int>(p)));
        out << " platforms=" << list(platforms);
      }
      if (rule.version) out << " version=" << rule.version->value();
      out << '\n';
    }
    for (const auto& [id, set] : g.named_sets) {
      out << key << " named-set " << id << " id=" << set.id << " description=" << text(set.description)
          << " members=" << list(set.members) << '\n';
    }
    if (g.scope_schema) out << key << " scope-schema " << g.scope_schema->dump() << '\n';
  }
  return out.str();
}

TEST(Catalog, ServedCatalogueIsTheOneWrittenInTheGoldenFile) {
  const char* golden_path = TW_SOURCE_DIR "/tests/golden/permission_catalog.txt";
  std::ifstream in(golden_path);
  ASSERT_TRUE(in) << golden_path;
  std::string header, line;
  std::vector<std::pair<std::size_t, std::string>> golden;  // line number, entry
  // Lines starting with '#' form the header, kept so a rewrite can reproduce it; every other line
  // is stored with its 1-based number so a failure can point into the file.
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.starts_with("#")) {
      header.append(line).append("\n");
    } else {
      golden.emplace_back(number, line);
    }
  }

  // The catalogue is taken from the built app context with an empty asset table, so it is the one
  // the app serves.
  const AppContext ctx = build_app_context(make_empty_asset_table());
  const std::string served_text = render_catalog(ctx.access_control.catalog);
  std::vector<std::string> served;
  std::istringstream lines(served_text);
  while (std::getline(lines, line)) served.push_back(line);

  // same counts the leading lines the two listings share.
  std::size_t same = 0;
  while (same < golden.size() && same < served.size() && golden[same].second == served[same]) ++same;
  if (same < golden.size() || same < served.size()) {
    // Beside the build, for `diff -u`; it replaces the golden file when the change is meant.
    const char* actual_path = TW_BINARY_DIR "/tests/permission_catalog.txt";
    // The header plus the served text is a complete file that can replace the golden one.
    std::ofstream(actual_path) << header << served_text;
    ADD_FAILURE() << "the served catalogue leaves the golden file at its line "
                  << (same < golden.size() ? golden[same].first : golden.back().first + 1)
                  << "\n  golden: " << (same < golden.size() ? golden[same].second : "(end)")
                  << "\n  served: " << (same < served.size() ? served[same] : "(end)") << "\nall of it: diff -u "
                  << golden_path << " " << actual_path;
  }
}

TEST(Catalog, KeysOrderByUnsignedBytes) {
  // Keys compare as unsigned bytes, so "\xc3\xa9", whose first byte 0xC3 is above 'z' (0x7A),
  // sorts last; "core" comes before "core:" as its prefix.
  ByteMap<int> m{{"\xc3\xa9", 1}, {"z", 2}, {"core", 3}, {"core:", 4}};
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"core", "core:", "z", "\xc3\xa9"}));
}

}  // namespace
