#pragma once
// Front-end files compiled into the client, in immutable perfect-hash maps made at build time.
// This client's table is empty; its front end is remote.
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace twine {
class ShellApp;  // the running shell, opaque here
}

namespace tallywren {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// Hash-and-displace lookup over SipHash-1-3 with 128-bit output, keyed (hash_key, 0):
//   (first, second) = siphash13_128(key, text)
//   g  = first >> 32,  f1 = first & 0xffffffff,  f2 = second & 0xffffffff
//   (d1, d2) = displacements[g % displacements.size()]
//   index = (d2 + f1 * d1 + f2) % entries.size()       (32-bit wrapping arithmetic)
// The entry at `index` is the only candidate; it matches only if its key equals the text byte
// for byte. A map with no displacement pairs (or no entries) finds nothing.
struct PerfectHashIndex {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};
PerfectHashIndex perfect_hash(std::uint64_t hash_key, std::string_view text);
std::uint32_t displace(const PerfectHashIndex& h, Displacement d, std::uint32_t entry_count);

template <class V>
struct PerfectHashMap {
  struct Entry {
    std::string_view key;
    V value;
  };
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  const V* find(std::string_view text) const {
    if (displacements.empty() || entries.empty()) return nullptr;
    const PerfectHashIndex h = perfect_hash(hash_key, text);
    const Displacement d = displacements[h.g % displacements.size()];
    const Entry& e = entries[displace(h, d, static_cast<std::uint32_t>(entries.size()))];
    return e.key == text ? &e.value : nullptr;
  }
};

// One content-security-policy source hash, e.g. "'sha256-...'".
enum class CspDirective { Script, Style };
struct CspHash {
  CspDirective directive = CspDirective::Script;
  std::string_view text;
  friend bool operator==(const CspHash&, const CspHash&) = default;
};

using StoredBytes = std::span<const std::uint8_t>;  // a file's bytes, Brotli-compressed
using AssetFileMap = PerfectHashMap<StoredBytes>;
using PageHashMap = PerfectHashMap<std::span<const CspHash>>;
using AssetFile = AssetFileMap::Entry;

// A plain block of views into compiled-in data: copied bit for bit, nothing to destroy.
struct AssetTable {
  AssetFileMap files;
  std::span<const CspHash> global_script_hashes;
  PageHashMap page_hashes;
};
static_assert(std::is_trivially_copyable_v<AssetTable>);

// The global hashes, then the page's own, as one forward range.
class CspHashes {
 public:
  class iterator {
   public:
    using value_type = CspHash;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const CspHashes* owner, std::size_t at) : owner_(owner), at_(at) {}
    const CspHash& operator*() const { return owner_->at(at_); }
    const CspHash* operator->() const { return &owner_->at(at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const CspHashes* owner_ = nullptr;
    std::size_t at_ = 0;
  };

  CspHashes(std::span<const CspHash> global, std::span<const CspHash> page) : global_(global), page_(page) {}
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }
  std::size_t size() const { return global_.size() + page_.size(); }

 private:
  const CspHash& at(std::size_t i) const { return i < global_.size() ? global_[i] : page_[i - global_.size()]; }
  std::span<const CspHash> global_;
  std::span<const CspHash> page_;
};

// The table's operations, in their fixed order.
struct AssetOps {
  void (*on_app_setup)(const AssetTable& table, twine::ShellApp* app);
  std::optional<std::vector<std::uint8_t>> (*get)(const AssetTable& table, std::string_view path);
  std::span<const AssetFile> (*iter)(const AssetTable& table);
  CspHashes (*csp_hashes)(const AssetTable& table, std::string_view page_path);
};

// The operations of every AssetTable.
extern const AssetOps kAssetOps;

// The boxed table with its table of operations; the helpers go through the operations.
struct AssetsBox {
  std::unique_ptr<AssetTable> table;
  const AssetOps* ops = nullptr;

  void on_app_setup(twine::ShellApp* app) const { ops->on_app_setup(*table, app); }
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const { return ops->get(*table, path); }
  std::span<const AssetFile> iter() const { return ops->iter(*table); }
  CspHashes csp_hashes(std::string_view page_path) const { return ops->csp_hashes(*table, page_path); }
};

// Both empty maps carry this key; with no entries its value has no effect.
inline constexpr std::uint64_t kEmptyAssetMapKey = 0x7461'6c6c'7977'7265ULL;

AssetTable make_empty_asset_table();
// A new heap block receives a copy of the table; the box carries kAssetOps.
AssetsBox box_asset_table(AssetTable table);

// Decodes a complete Brotli stream; nothing on a corrupt, truncated or over-long stream.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

}  // namespace tallywren
