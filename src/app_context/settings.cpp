#include "app_context/settings.h"

namespace tallywren {

AppSettings build_app_settings() {
  return AppSettings{"Tallywren", "0.1.0", "com.brindlemoor.tallywren"};
}

}  // namespace tallywren
