/*
 * Decides which page calls the access-control record lets through, and supplies the helpers that
 * build that record. The catalogue inserts hand back the value they replace. The state store
 * creates its table lazily and moves it between owners. The record is made with empty grant, deny
 * and scope tables. A call is resolved by checking the denials for its command key first, then
 * keeping each grant whose origin matches the caller and whose webview or window glob matches a
 * label. Denied, ungranted and unmatched calls all come back as the same nullopt.
 */
#include "app_context/access_control.h"

#include <algorithm>

namespace tallywren {
namespace {

// Returns nullopt for a new key. For an existing key it moves the old value out and the new one
// in, so the map keeps one entry per key holding the latest value; a second insert of "core"
// returns the first group.
template <class Map, class V>
std::optional<V> insert_replacing(Map& map, std::string key, V value) {
  auto [it, fresh] = map.try_emplace(std::move(key), std::move(value));
  if (fresh) return std::nullopt;
  // try_emplace left `value` untouched when the key was there.
  std::optional<V> previous(std::move(it->second));
  it->second = std::move(value);
  return previous;
}

// A pattern with no compiled glob never matches, and an empty list matches nothing.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.compiled && p.compiled->matches(label); });
}

// CallOrigin has two alternatives, so a grant that is not local must be remote. A remote grant
// needs a remote caller with a known address, plus a compiled pattern that accepts it; a remote
// page with no address is refused.
bool origin_matches(const CallOrigin& granted, const PageOrigin& caller) {
  if (std::holds_alternative<LocalOrigin>(granted)) return std::holds_alternative<LocalPage>(caller);
  const auto* page = std::get_if<RemotePage>(&caller);
  const auto& remote = std::get<RemoteOrigin>(granted);
  return page && page->address && remote.pattern && remote.pattern->test(*page->address);
}

// Either label may satisfy the grant, but the origin must match in both cases.
bool applies(const CommandGrant& g, std::string_view window_label, std::string_view webview_label,
             const PageOrigin& origin) {
  return origin_matches(g.origin, origin) &&
         (any_matches(g.webview_patterns, webview_label) || any_matches(g.window_patterns, window_label));
}

}  // namespace

std::optional<GroupPermissions> insert_group(PermissionCatalog& catalog, std::string key, GroupPermissions group) {
  return insert_replacing(catalog, std::move(key), std::move(group));
}

std::optional<PermissionRule> insert_permission(GroupPermissions& group, std::string key, PermissionRule rule) {
  return insert_replacing(group.permissions, std::move(key), std::move(rule));
}

// The mutex is not moved; each store keeps its own lock. The moved-from store is left with a null
// table and so owns no memory.
TypedStateStore::TypedStateStore(TypedStateStore&& other) noexcept
    : poisoned_(other.poisoned_), table_(std::move(other.table_)) {}

TypedStateStore& TypedStateStore::operator=(TypedStateStore&& other) noexcept {
  poisoned_ = other.poisoned_;
  table_ = std::move(other.table_);
  return *this;
}

// Called only under lock_, from put; the table is made on the first put.
TypedStateStore::Table& TypedStateStore::table() {
  if (!table_) table_ = std::make_unique<Table>();
  return *table_;
}

std::size_t TypedStateStore::size() const {
  std::lock_guard guard(lock_);
  return table_ ? table_->size() : 0;
}

AccessControl make_access_control(PermissionCatalog catalog) {
  AccessControl acl;
  acl.catalog = std::move(catalog);
  // The tables stay empty: this client grants nothing. A store per scope id would be
  // made here, in key order, if there were any.
  for (const auto& entry : acl.scopes_by_id) acl.scope_stores_by_id.try_emplace(entry.first);
  acl.has_app_permissions = false;
  return acl;
}

// Example: one local grant for "plugin:window|title" whose window glob matches "main". A local
// call from window "main" returns that grant, while a remote page gets nullopt. Any applying
// denial wins, even when grants would apply.
std::optional<std::vector<CommandGrant>> resolve_call_grants(const AccessControl& acl, std::string_view command_key,
                                                             std::string_view window_label,
                                                             std::string_view webview_label, const PageOrigin& origin) {
  // Denials first, so a denied command costs no grant matching.
  if (auto denied = acl.denials.find(command_key); denied != acl.denials.end()) {
    for (const auto& d : denied->second)
      if (applies(d, window_label, webview_label, origin)) return std::nullopt;
  }
  auto granted = acl.grants.find(command_key);
  if (granted == acl.grants.end()) return std::nullopt;
  // The grants are copied, and the copies share their compiled patterns through the shared
  // pointers.
  std::vector<CommandGrant> kept;
  for (const auto& g : granted->second)
    if (applies(g, window_label, webview_label, origin)) kept.push_back(g);
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace tallywren
