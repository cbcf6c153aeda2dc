#pragma once
// The access-control record: which page calls the shell lets through. Built once from
// literals, moved into the shell, never copied.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/glob.h"
#include "base/url/url.h"
#include "base/url/url_pattern.h"

namespace tallywren {

// Keys ordered by their bytes (unsigned), looked up without building a string.
struct ByteOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};
template <class V>
using ByteMap = std::map<std::string, V, ByteOrder>;

// null, boolean, number, text, list or map of scope values.
using ScopeValue = nlohmann::json;

enum class TargetPlatform { Windows, Linux, MacOS, Android, IOS };

// An unsigned 64-bit number that is never 0.
class PermissionVersion {
 public:
  static std::optional<PermissionVersion> make(std::uint64_t v) {
    if (v == 0) return std::nullopt;
    return PermissionVersion(v);
  }
  std::uint64_t value() const { return value_; }
  friend bool operator==(PermissionVersion, PermissionVersion) = default;

 private:
  explicit PermissionVersion(std::uint64_t v) : value_(v) {}
  std::uint64_t value_;
};

struct PermissionRule {
  std::string id;  // "allow-" or "deny-" and the command, hyphens for underscores
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::string> description;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<TargetPlatform>> platforms;
  std::optional<PermissionVersion> version;
};

struct PermissionBundle {
  std::string id;
  std::string description;           // always present, possibly empty
  std::vector<std::string> members;  // permission ids, in stored order
};

struct GroupPermissions {
  std::optional<PermissionBundle> default_set;
  ByteMap<PermissionRule> permissions;
  ByteMap<PermissionBundle> named_sets;
  std::optional<nlohmann::json> scope_schema;
};

// Permission-group key ("core", "core:window", ...) to the group's permissions.
using PermissionCatalog = ByteMap<GroupPermissions>;

// The two inserts of the catalogue; each hands back what the key held before.
std::optional<GroupPermissions> insert_group(PermissionCatalog& catalog, std::string key, GroupPermissions group);
std::optional<PermissionRule> insert_permission(GroupPermissions& group, std::string key, PermissionRule rule);

// A label glob with its text; the compiled form is shared by every copy of a grant.
struct GlobPattern {
  std::string text;
  std::shared_ptr<const Glob> compiled;
};

// A grant's origin: the client's own pages, or remote pages whose address matches a pattern.
struct LocalOrigin {};
struct RemoteOrigin {
  std::string pattern_text;
  std::shared_ptr<const UrlPattern> pattern;
};
using CallOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  CallOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;  // key into `scopes_by_id`
};

// Command key, exactly as a page names it ("plugin:window|set_title", or a bare name),
// to its grants in stored order.
using GrantTable = ByteMap<std::vector<CommandGrant>>;
using DenyTable = ByteMap<std::vector<CommandGrant>>;

struct ScopeValues {
  std::vector<ScopeValue> allowed;
  std::vector<ScopeValue> denied;
};
using ScopeTable = std::map<std::uint64_t, ScopeValues>;
using GroupScopeTable = ByteMap<ScopeValues>;

// One value per type, behind the store's own lock. An empty store owns no memory.
class TypedStateStore {
 public:
  TypedStateStore() = default;
  // Moves happen only while one thread owns the record (before the shell exists).
  TypedStateStore(TypedStateStore&& other) noexcept;
  TypedStateStore& operator=(TypedStateStore&& other) noexcept;
  TypedStateStore(const TypedStateStore&) = delete;
  TypedStateStore& operator=(const TypedStateStore&) = delete;

  // Keeps an existing value of the same type; false when it did.
  template <class T>
  bool put(T value) {
    std::lock_guard guard(lock_);
    PoisonOnThrow mark{poisoned_};
    Table& t = table();
    bool fresh = !t.contains(&typeid(T));
    if (fresh) t.emplace(&typeid(T), Owned(new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); }));
    mark.done = true;
    return fresh;
  }
  // The stored value; it stays where it is for the store's life.
  template <class T>
  T* get() {
    std::lock_guard guard(lock_);
    if (!table_) return nullptr;
    auto it = table_->find(&typeid(T));
    return it == table_->end() ? nullptr : static_cast<T*>(it->second.get());
  }

  bool poisoned() const { return poisoned_; }
  bool owns_memory() const { return table_ != nullptr; }
  std::size_t size() const;

 private:
  using Owned = std::unique_ptr<void, void (*)(void*)>;
  // A type's identity is its own hash.
  struct IdentityHash {
    std::size_t operator()(const std::type_info* t) const { return t->hash_code(); }
  };
  struct SameType {
    bool operator()(const std::type_info* a, const std::type_info* b) const { return *a == *b; }
  };
  using Table = std::unordered_map<const std::type_info*, Owned, IdentityHash, SameType>;
  struct PoisonOnThrow {
    bool& poisoned;
    bool done = false;
    ~PoisonOnThrow() {
      if (!done) poisoned = true;
    }
  };
  Table& table();

  mutable std::mutex lock_;
  bool poisoned_ = false;
  std::unique_ptr<Table> table_;
};

struct AccessControl {
  PermissionCatalog catalog;
  GrantTable grants;
  DenyTable denials;
  ScopeTable scopes_by_id;
  GroupScopeTable scopes_by_group;
  std::map<std::uint64_t, TypedStateStore> scope_stores_by_id;
  TypedStateStore group_scope_store;
  bool has_app_permissions = false;

  AccessControl() = default;
  AccessControl(AccessControl&&) = default;
  AccessControl& operator=(AccessControl&&) = default;
  AccessControl(const AccessControl&) = delete;
  AccessControl& operator=(const AccessControl&) = delete;
};

// The record around a finished catalogue, with empty grant, deny and scope tables.
AccessControl make_access_control(PermissionCatalog catalog);

// The calling page, as dispatch classified it. A remote page's address may be unknown.
struct LocalPage {};
struct RemotePage {
  std::optional<Url> address;
};
using PageOrigin = std::variant<LocalPage, RemotePage>;

// Copies of the grants for `command_key` that apply to the caller, in stored order; none
// when the command is denied to the caller or no grant applies.
std::optional<std::vector<CommandGrant>> resolve_call_grants(const AccessControl& acl, std::string_view command_key,
                                                             std::string_view window_label,
                                                             std::string_view webview_label, const PageOrigin& origin);

}  // namespace tallywren
