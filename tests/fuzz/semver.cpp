// SemVer: a parsed version written back out parses to the same version.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/semver.h"

// The run traps only when a version that parsed does not parse again, or parses to a different
// version, from the text rebuilt from its own parts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto version = tallywren::parse_semantic_version(std::string_view(reinterpret_cast<const char*>(data), size));
  // A rejected input still has its error's message built, so that path runs on every failing input
  // too.
  if (!version) {
    (void)version.error().message();
    return 0;
  }
  // Each number is written in decimal and each suffix is added only when non-empty; for example,
  // major 1, minor 2, patch 3 and pre-release rc.1 give 1.2.3-rc.1.
  std::string text =
      std::to_string(version->major) + "." + std::to_string(version->minor) + "." + std::to_string(version->patch);
  if (!version->pre_release.empty()) text += "-" + version->pre_release;
  if (!version->build_metadata.empty()) text += "+" + version->build_metadata;
  auto again = tallywren::parse_semantic_version(text);
  if (!again || !(*again == *version)) __builtin_trap();
  return 0;
}
