#pragma once
// The package details of the context record: name, parsed version and the compiled-in texts.
#include <string>
#include <string_view>

#include "base/semver.h"

namespace tallywren {

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Compiled-in texts the record refers to in place (one object each, whatever the unit).
inline constexpr char kPackageAuthors[] = "";
inline constexpr char kPackageDescription[] = "Tallywren Desktop \u2014 Kestle, your AI accountant";
inline constexpr char kPackageName[] = "tallywren-desktop";

// A failed parse of the compiled-in version is a fatal stop.
PackageDetails build_package_details();

}  // namespace tallywren
