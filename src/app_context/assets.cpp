/*
 * Supplies the operations behind AssetsBox: looking up a path in the perfect-hash file map and
 * Brotli-decoding the result, listing the stored entries, and giving a page's policy hashes as the
 * global list followed by its own. perfect_hash and displace compute the single candidate index
 * that PerfectHashMap::find compares against. brotli_decode streams the stored bytes through one
 * decoder in fixed-size chunks.
 */
#include "app_context/assets.h"

#include <brotli/decode.h>

#include "base/siphash.h"

namespace tallywren {
namespace {

// The table needs no work at setup.
void on_app_setup_op(const AssetTable&, twine::ShellApp*) {}

// Returns nullopt both for an unknown path and for stored bytes that fail to decode, so callers
// cannot tell the two apart.
std::optional<std::vector<std::uint8_t>> get_op(const AssetTable& table, std::string_view path) {
  const StoredBytes* stored = table.files.find(path);
  if (!stored) return std::nullopt;
  return brotli_decode(*stored);
}

std::span<const AssetFile> iter_op(const AssetTable& table) { return table.files.entries; }

// An unknown page still gets the global hashes, followed by an empty page list.
CspHashes csp_hashes_op(const AssetTable& table, std::string_view page_path) {
  const auto* page = table.page_hashes.find(page_path);
  return CspHashes(table.global_script_hashes, page ? *page : std::span<const CspHash>{});
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

const AssetOps kAssetOps = {&on_app_setup_op, &get_op, &iter_op, &csp_hashes_op};

// The high 32 bits of first become g and its low 32 bits become f1; f2 comes from the low 32 bits
// of second, and the rest of second is unused.
PerfectHashIndex perfect_hash(std::uint64_t hash_key, std::string_view text) {
  const SipHash128 h = siphash13_128(SipKey{hash_key, 0}, text);
  return PerfectHashIndex{static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
                          static_cast<std::uint32_t>(h.second)};
}

// The sum wraps modulo 2^32 before the final modulo. entry_count must be non-zero, which find
// ensures by returning early on an empty map.
std::uint32_t displace(const PerfectHashIndex& h, Displacement d, std::uint32_t entry_count) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % entry_count;
}

AssetTable make_empty_asset_table() {
  return AssetTable{AssetFileMap{kEmptyAssetMapKey, {}, {}}, {}, PageHashMap{kEmptyAssetMapKey, {}, {}}};
}

// The heap copy's spans still point at the same compiled-in data.
AssetsBox box_asset_table(AssetTable table) { return AssetsBox{std::make_unique<AssetTable>(table), &kAssetOps}; }

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  // Each pass fills at most one chunk; NEEDS_MORE_OUTPUT loops again. NEEDS_MORE_INPUT means all
  // input was consumed without the stream ending, so it falls to the truncated case.
  for (;;) {
    std::uint8_t chunk[16384];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the stored data is not what was compressed.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // corrupt or truncated
  }
}

}  // namespace tallywren
