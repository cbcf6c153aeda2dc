#include "app_context/settings.h"

namespace tallywren {

AppSettings build_app_settings() {
  AppSettings s;
  s.product_name = "Tallywren";
  s.app_version = "0.1.0";
  s.app_identifier = "com.brindlemoor.tallywren";
  return s;
}

}  // namespace tallywren
