/*
 * Wraps the build-generated pixel array, without owning it, as the default window icon.
 */
#include "app_context/icon.h"

#include <cstddef>

namespace tallywren {

RgbaIcon default_window_icon() {
  // Widened before multiplying: 32 x 32 x 4 gives 4096 bytes.
  const std::size_t bytes = std::size_t{kDefaultWindowIconWidth} * kDefaultWindowIconHeight * 4;
  return RgbaIcon{{kDefaultWindowIconRgba, bytes}, kDefaultWindowIconWidth, kDefaultWindowIconHeight};
}

}  // namespace tallywren
