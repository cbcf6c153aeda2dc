#pragma once
#include <string>

namespace tallywren {

struct AppSettings {
  std::string product_name;
  std::string app_version;
  std::string app_identifier;
};

AppSettings build_app_settings();

}  // namespace tallywren
