#pragma once
#include <string_view>

namespace tallywren {

// The front-end address as compiled in (one definition per build variant).
extern const std::string_view kFrontendUrlLiteral;

}  // namespace tallywren
