// The access-control record as built for this client, and call resolution over small tables.
#include <gtest/gtest.h>

#include "app_context/access_control.h"
#include "app_context/permission_catalog.h"

using namespace tallywren;

namespace {

Url https_address(std::string host, std::vector<std::string> path) {
  Url u;
  u.scheme = "https";
  u.host = std::move(host);
  u.path = std::move(path);
  return u;
}

GlobPattern glob(const std::string& text) {
  auto g = Glob::compile(text);
  EXPECT_TRUE(g.ok()) << text;
  return {text, std::make_shared<const Glob>(std::move(*g))};
}

CallOrigin remote(const std::string& pattern) {
  auto p = UrlPattern::compile(pattern);
  EXPECT_TRUE(p.ok()) << pattern;
  return RemoteOrigin{pattern, std::make_shared<const UrlPattern>(std::move(*p))};
}

CommandGrant grant(CallOrigin origin, std::vector<GlobPattern> windows, std::vector<GlobPattern> webviews,
                   std::optional<std::uint64_t> scope = std::nullopt) {
  return CommandGrant{std::move(origin), std::move(windows), std::move(webviews), scope};
}

// The freshly built record holds the ten catalogue entries and nothing else: no grants, denials or
// scopes, no per-id scope stores, and a group scope store that is empty, not poisoned and owns no
// memory yet.
TEST(AccessControl, IsBuiltAroundTheCatalogueWithEmptyTablesAndStores) {
  AccessControl acl = make_access_control(build_permission_catalog());
  EXPECT_EQ(acl.catalog.size(), 10u);
  EXPECT_TRUE(acl.grants.empty());
  EXPECT_TRUE(acl.denials.empty());
  EXPECT_TRUE(acl.scopes_by_id.empty());
  EXPECT_TRUE(acl.scopes_by_group.empty());
  EXPECT_TRUE(acl.scope_stores_by_id.empty());
  EXPECT_FALSE(acl.group_scope_store.poisoned());
  EXPECT_FALSE(acl.group_scope_store.owns_memory());
  EXPECT_EQ(acl.group_scope_store.size(), 0u);
  EXPECT_FALSE(acl.has_app_permissions);
}

TEST(AccessControl, EmptyTablesResolveToNoneForEveryKeyLabelAndOrigin) {
  AccessControl acl = make_access_control(build_permission_catalog());
  // Besides odd keys (empty, a group with no command, a trailing bar, a 100000-byte key), every
  // real command is tried: a table keyed kGroupKeyPrefix plus a group name g, with command c,
  // yields the key "plugin:g|c".
  std::vector<std::string> keys = {"",      "plugin:window",         "plugin:window|", "plugin:__TWINE_CHANNEL__|fetch",
                                   "greet", std::string(100000, 'x')};
  for (const auto& t : command_group_tables()) {
    const std::string group(t.key.substr(kGroupKeyPrefix.size()));
    for (auto c : t.commands) keys.push_back("plugin:" + group + "|" + std::string(c));
  }
  const PageOrigin origins[] = {LocalPage{}, RemotePage{}, RemotePage{https_address("app.tallywren.com", {"desktop"})}};
  // Each key is tried with the same label as window and web view, against every origin. With empty
  // tables the result is no value at all, not an empty list.
  for (const auto& key : keys)
    for (const char* label : {"main", "", "*"})
      for (const auto& origin : origins)
        EXPECT_FALSE(resolve_call_grants(acl, key, label, label, origin).has_value()) << key << " " << label;
}

// One resolution to check; the scope ids stand in for the grants, since each grant below carries
// its own id.
struct ResolveCase {
  const char* name;
  std::string key;
  std::string window;
  std::string webview;
  PageOrigin origin;
  std::vector<std::optional<std::uint64_t>> kept;  // scope ids of the kept grants, in order; empty = none
};

TEST(AccessControl, ResolutionKeepsTheGrantsThatApplyInStoredOrder) {
  AccessControl acl = make_access_control(build_permission_catalog());
  const std::string title = "plugin:window|set_title";
  // Four grants on one command, each with a distinct scope id, so the kept list shows which
  // matched and in what order. Grants 1 and 4 test the window label, grants 2 and 3 the web-view
  // label, and grant 2 is the only remote one.
  acl.grants[title] = {
      grant(LocalOrigin{}, {glob("main")}, {}, 1),
      grant(remote("https://app.tallywren.com/*"), {}, {glob("main*")}, 2),
      grant(LocalOrigin{}, {}, {glob("side-?")}, 3),
      grant(LocalOrigin{}, {glob("[!m]*")}, {}, 4),
  };
  acl.grants["plugin:window|close"] = {grant(LocalOrigin{}, {glob("*")}, {}, 5)};
  // The denial names only the window "main", so it blocks grant 5 for that caller alone.
  acl.denials["plugin:window|close"] = {grant(LocalOrigin{}, {glob("main")}, {})};

  const PageOrigin local = LocalPage{};
  const PageOrigin front = RemotePage{https_address("app.tallywren.com", {"desktop"})};
  const PageOrigin elsewhere = RemotePage{https_address("evil.example", {"desktop"})};
  const PageOrigin unknown = RemotePage{};
  // Trace of "labels match whole only": window "xmain" fails glob "main", web view "side-12" fails
  // "side-?" because ? takes one character, and "[!m]*" matches "xmain", so only 4 is kept. The
  // case "local side web view" keeps 3 through "side-1" and 4 through "other".
  const ResolveCase cases[] = {
      {"local main window", title, "main", "main", local, {1}},
      {"local side web view", title, "other", "side-1", local, {3, 4}},
      {"labels match whole only", title, "xmain", "side-12", local, {4}},
      {"local grants never serve remote pages", title, "main", "none", front, {}},
      {"remote grant by web-view label", title, "x", "main-view", front, {2}},
      {"remote grant needs a matching address", title, "x", "main-view", elsewhere, {}},
      {"remote grant needs an address", title, "x", "main-view", unknown, {}},
      {"remote grants never serve local pages", title, "m", "main", local, {}},
      {"other commands have their own entries", "plugin:window|set_title ", "main", "main", local, {}},
      {"deny wins over grant for its caller", "plugin:window|close", "main", "main", local, {}},
      {"deny only covers whom it names", "plugin:window|close", "second", "second", local, {5}},
  };
  for (const auto& c : cases) {
    auto got = resolve_call_grants(acl, c.key, c.window, c.webview, c.origin);
    // An empty expected list means resolution must give no value; an empty vector would fail this
    // check.
    if (c.kept.empty()) {
      EXPECT_FALSE(got.has_value()) << c.name;
      continue;
    }
    // ASSERT ends the whole test at the first case that unexpectedly resolves to nothing.
    ASSERT_TRUE(got.has_value()) << c.name;
    std::vector<std::optional<std::uint64_t>> scopes;
    for (const auto& g : *got) scopes.push_back(g.scope_id);
    EXPECT_EQ(scopes, c.kept) << c.name;
  }
}

// The resolved grant must point at the very same compiled UrlPattern and Glob as the stored one.
// Resolution hands out copies that share the compiled objects rather than compiling them again.
TEST(AccessControl, KeptGrantsShareTheCompiledPatterns) {
  AccessControl acl = make_access_control(build_permission_catalog());
  acl.grants["plugin:app|version"] = {grant(remote("https://app.tallywren.com/*"), {glob("main")}, {})};
  const auto& stored = acl.grants["plugin:app|version"][0];
  auto got =
      resolve_call_grants(acl, "plugin:app|version", "main", "", RemotePage{https_address("app.tallywren.com", {""})});
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(std::get<RemoteOrigin>((*got)[0].origin).pattern.get(),
            std::get<RemoteOrigin>(stored.origin).pattern.get());
  EXPECT_EQ((*got)[0].window_patterns[0].compiled.get(), stored.window_patterns[0].compiled.get());
}

// put gives true only for the first value of a type and keeps that value, so 8 never replaces 7.
// After the move, the new store still holds both values and owns its memory.
TEST(AccessControl, TypedStateStoreKeepsOneValuePerTypeAndTheFirstOneWins) {
  TypedStateStore store;
  EXPECT_EQ(store.get<int>(), nullptr);
  EXPECT_TRUE(store.put(7));
  EXPECT_FALSE(store.put(8));
  EXPECT_TRUE(store.put(std::string("text")));
  ASSERT_NE(store.get<int>(), nullptr);
  EXPECT_EQ(*store.get<int>(), 7);
  EXPECT_EQ(*store.get<std::string>(), "text");
  EXPECT_EQ(store.size(), 2u);
  TypedStateStore moved(std::move(store));
  EXPECT_EQ(*moved.get<int>(), 7);
  EXPECT_TRUE(moved.owns_memory());
}

}  // namespace
