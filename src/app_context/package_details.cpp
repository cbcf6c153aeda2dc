/*
 * Builds the package details by parsing the version text at run time, with the three text fields
 * viewing the header's compiled-in arrays.
 */
#include "app_context/package_details.h"

#include <utility>

#include "base/runtime.h"

namespace tallywren {

PackageDetails build_package_details() {
  std::string name = "Tallywren";
  const std::string version_text = "0.1.0";
  auto version = parse_semantic_version(version_text);
  // A failed parse stops the program, so value() below is reached only with a parsed version.
  if (!version) rt::unexpected_error(version.error().message());
  return PackageDetails{std::move(name), std::move(version).value(), kPackageAuthors, kPackageDescription,
                        kPackageName};
}

}  // namespace tallywren
