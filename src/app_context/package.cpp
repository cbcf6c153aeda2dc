/*
 * Builds the package details from literals, setting the version's fields directly instead of
 * parsing a version text.
 */
#include "app_context/package.h"

namespace tallywren {

PackageDetails build_package_details() {
  return PackageDetails{"Tallywren", SemanticVersion{0, 1, 0, {}, {}}, "",
                        "Tallywren Desktop \u2014 Kestle, your AI accountant", "tallywren-desktop"};
}

}  // namespace tallywren
