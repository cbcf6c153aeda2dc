#include "app_context/access_control.h"

namespace tallywren {

AccessControl build_access_control() { return AccessControl{}; }

}  // namespace tallywren
