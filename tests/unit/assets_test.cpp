// The asset table's operations over a small table made the way a build-time generator makes
// one: files compressed with Brotli, perfect-hash maps placed by hash-and-displace.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app_context/assets.h"
#include "base/siphash.h"

namespace {

using namespace tallywren;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The buffer is the encoder's worst-case bound plus 16 bytes. size goes in as the capacity and
// comes back as the written length, at quality 5. An empty input still yields a valid stream.
Bytes brotli_compress(const Bytes& in) {
  Bytes out(BrotliEncoderMaxCompressedSize(in.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// The generator's own reading of the lookup formula documented with PerfectHashMap, so a lookup
// that drifts from the documented formula misses.
struct Placement {
  // The hash key that placed every key, starting the search from 1.
  std::uint64_t hash_key = 0;
  // One displacement pair per bucket.
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_of;  // per key, its index in the entries
};

// Buckets are ceil(n / 2): 5 paths give 3 buckets and 2 pages give 1. With no keys, the first hash
// key is returned with no buckets.
Placement place_keys(const std::vector<std::string>& keys) {
  const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
  const std::uint32_t buckets = (n + 1) / 2;
  for (std::uint64_t hash_key = 1;; ++hash_key) {
    struct H {
      std::uint32_t g, f1, f2;
    };
    std::vector<H> h;
    for (const auto& k : keys) {
      // Each key is hashed with SipHash-1-3 (128-bit) under {hash_key, 0}. g is the high 32 bits
      // of the first half, f1 the low 32 bits of the first half, and f2 the low 32 bits of the
      // second half.
      SipHash128 s = siphash128<1, 3>(SipKey{hash_key, 0}, text_bytes(k));
      h.push_back({static_cast<std::uint32_t>(s.first >> 32), static_cast<std::uint32_t>(s.first),
                   static_cast<std::uint32_t>(s.second)});
    }
    std::vector<std::vector<std::size_t>> members(buckets);
    // Each key falls into bucket g % buckets.
    for (std::size_t i = 0; i < keys.size(); ++i) members[h[i].g % buckets].push_back(i);
    std::vector<std::size_t> order(buckets);
    for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
    // Largest bucket first, ties in bucket order.
    std::sort(order.begin(), order.end(), [&](auto a, auto b) {
      return members[a].size() != members[b].size() ? members[a].size() > members[b].size() : a < b;
    });

    Placement p{hash_key, std::vector<Displacement>(buckets), std::vector<std::size_t>(n)};
    std::vector<bool> taken(n, false);
    bool placed_all = true;
    for (std::size_t b : order) {
      bool placed = false;
      // Both displacements are tried over [0, n), d1 outermost.
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          std::vector<std::size_t> slots;
          for (std::size_t i : members[b]) {
            // The sum is 32-bit unsigned, so it wraps modulo 2^32 before % n. A lookup must wrap
            // the same way to land on the same slot.
            std::size_t slot = (d2 + h[i].f1 * d1 + h[i].f2) % n;
            // A collision with a taken slot, or with an earlier member of the same bucket,
            // abandons this (d1, d2) pair.
            if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
            slots.push_back(slot);
          }
          if (slots.size() != members[b].size()) continue;
          // The slots are committed only once the whole bucket fits.
          for (std::size_t j = 0; j < slots.size(); ++j) {
            taken[slots[j]] = true;
            p.slot_of[members[b][j]] = slots[j];
          }
          p.displacements[b] = {d1, d2};
          placed = true;
        }
      }
      // If any bucket cannot be placed, everything is retried with the next hash key; the search
      // has no upper bound.
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (placed_all) return p;
  }
}

// A table and the storage it refers to. Built in place; never moved.
struct SampleTable {
  // The plain bytes of each file, keyed and ordered by path.
  std::map<std::string, Bytes> plain;
  std::vector<std::string> paths;
  // A deque, because push_back keeps existing elements in place, so the StoredBytes views taken
  // into them stay valid.
  std::deque<Bytes> stored;
  std::vector<Displacement> file_displacements;
  std::vector<AssetFile> file_entries;
  std::vector<CspHash> global = {{CspDirective::Script, "'sha256-Z2xvYmFsLW9uZQ=='"},
                                 {CspDirective::Script, "'sha256-Z2xvYmFsLXR3bw=='"}};
  std::vector<CspHash> index_hashes = {{CspDirective::Script, "'sha256-aW5kZXgtc2NyaXB0'"},
                                       {CspDirective::Style, "'sha256-aW5kZXgtc3R5bGU='"}};
  std::vector<CspHash> about_hashes = {{CspDirective::Style, "'sha256-YWJvdXQtc3R5bGU='"}};
  std::vector<Displacement> page_displacements;
  // Entries are indexed by slot, filled once placement is known.
  std::vector<PageHashMap::Entry> page_entries;
  // Built last, from views over the members above. That is why the type cannot be copied.
  AssetTable table;

  SampleTable() {
    Bytes big;
    // A 100000-byte patterned file, and one holding all 256 byte values.
    for (int i = 0; i < 100000; ++i) big.push_back(static_cast<std::uint8_t>((i * 7919) >> 5));
    Bytes binary;
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<std::uint8_t>(i));
    plain = {{"index.html", bytes_of("<!doctype html><title>Tallywren</title><script src=app.js></script>")},
             {"assets/app.js", bytes_of("console.log('tally');\n")},
             {"assets/empty.txt", {}},
             {"assets/big.bin", big},
             {"favicon.ico", binary}};
    // The paths come in the map's sorted order.
    for (const auto& [path, bytes] : plain) paths.push_back(path);

    Placement files = place_keys(paths);
    file_displacements = files.displacements;
    file_entries.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      stored.push_back(brotli_compress(plain[paths[i]]));
      // Each file is stored at the slot placement gave it, holding a view of its compressed
      // stream.
      file_entries[files.slot_of[i]] = AssetFile{paths[i], StoredBytes(stored.back())};
    }

    // about.html has CSP hashes but no file, so get misses it while csp_hashes finds it.
    const std::vector<std::string> pages = {"index.html", "about.html"};
    Placement page_place = place_keys(pages);
    page_displacements = page_place.displacements;
    page_entries.resize(pages.size());
    page_entries[page_place.slot_of[0]] = {"index.html", index_hashes};
    page_entries[page_place.slot_of[1]] = {"about.html", about_hashes};

    table = AssetTable{AssetFileMap{files.hash_key, file_displacements, file_entries}, global,
                       PageHashMap{page_place.hash_key, page_displacements, page_entries}};
  }
  SampleTable(const SampleTable&) = delete;
};

TEST(AssetTable, GetFindsEveryFileDecodedAndNothingElse) {
  SampleTable sample;
  AssetsBox box = box_asset_table(sample.table);
  for (const auto& [path, bytes] : sample.plain) {
    auto got = box.get(path);
    ASSERT_TRUE(got.has_value()) << path;
    EXPECT_EQ(*got, bytes) << path;
  }
  // With entries present every path lands on some entry; only an exact key is accepted.
  for (const char* miss : {"", "index.htm", "index.html ", "/index.html", "INDEX.HTML", "assets", "assets/",
                           "favicon.ico\n", "about.html"}) {
    EXPECT_FALSE(box.get(miss).has_value()) << miss;
  }
  // A trailing NUL makes a different key.
  EXPECT_FALSE(box.get(std::string_view("index.html\0", 11)).has_value());
}

TEST(AssetTable, IterYieldsTheStoredCompressedBytesInEntryOrder) {
  SampleTable sample;
  AssetsBox box = box_asset_table(sample.table);
  auto files = box.iter();
  ASSERT_EQ(files.size(), sample.file_entries.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].key, sample.file_entries[i].key);
    // Borrowed from the table, not copied or decoded.
    EXPECT_EQ(files[i].value.data(), sample.file_entries[i].value.data());
    EXPECT_EQ(files[i].value.size(), sample.file_entries[i].value.size());
  }
}

TEST(AssetTable, CspHashesYieldTheGlobalHashesThenThePagesOwn) {
  SampleTable sample;
  AssetsBox box = box_asset_table(sample.table);
  auto collect = [&](std::string_view page) {
    std::vector<CspHash> out;
    for (const CspHash& h : box.csp_hashes(page)) out.push_back(h);
    return out;
  };
  // The expected order is the global hashes first, then the page's own. An unknown page or a
  // non-page file yields the global ones alone.
  std::vector<CspHash> index = sample.global;
  index.insert(index.end(), sample.index_hashes.begin(), sample.index_hashes.end());
  EXPECT_EQ(collect("index.html"), index);
  std::vector<CspHash> about = sample.global;
  about.insert(about.end(), sample.about_hashes.begin(), sample.about_hashes.end());
  EXPECT_EQ(collect("about.html"), about);
  EXPECT_EQ(collect("missing.html"), sample.global);
  EXPECT_EQ(collect("assets/app.js"), sample.global);
}

TEST(AssetTable, AFileWhoseStoredStreamDoesNotDecodeGivesNothing) {
  SampleTable sample;
  // Cut every stored stream short: each entry still matches its key, none decodes.
  std::vector<AssetFile> broken = sample.file_entries;
  // Only the values are halved, so keys and displacements still find each entry, but no stream
  // decodes.
  for (auto& e : broken) e.value = e.value.first(e.value.size() / 2);
  AssetTable table = sample.table;
  table.files.entries = broken;
  AssetsBox box = box_asset_table(table);
  for (const auto& path : sample.paths) EXPECT_FALSE(box.get(path).has_value()) << path;
}

// A complete empty stream decodes to no bytes. A trailing byte, garbage, a stream one byte short,
// and empty input all give no value.
TEST(BrotliDecode, OnlyACompleteStreamWithNothingAfterItDecodes) {
  const Bytes text = bytes_of("tally tally tally tally wren");
  const Bytes good = brotli_compress(text);
  Bytes trailing = good;
  trailing.push_back(0);
  const Bytes garbage = bytes_of("definitely not brotli");

  EXPECT_EQ(brotli_decode(good), text);
  EXPECT_EQ(brotli_decode(brotli_compress({})), Bytes{});
  EXPECT_FALSE(brotli_decode(trailing).has_value());
  EXPECT_FALSE(brotli_decode(garbage).has_value());
  EXPECT_FALSE(brotli_decode(StoredBytes(good).first(good.size() - 1)).has_value());
  EXPECT_FALSE(brotli_decode(StoredBytes{}).has_value());
}

}  // namespace
