#include "app_context/icon.h"

namespace tallywren {

RgbaIcon default_window_icon() { return RgbaIcon{{}, 0, 0}; }

}  // namespace tallywren
