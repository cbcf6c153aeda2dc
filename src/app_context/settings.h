#pragma once
#include <string>

#include "app_context/command_group_settings.h"

namespace tallywren {

struct AppSettings {
  std::string product_name;
  std::string app_version;
  std::string app_identifier;
  CommandGroupSettings command_group_settings;
};

AppSettings build_app_settings();

}  // namespace tallywren
