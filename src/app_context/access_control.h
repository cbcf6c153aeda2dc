#pragma once

namespace tallywren {

struct AccessControl {
  bool has_app_permissions = false;
};

AccessControl build_access_control();

}  // namespace tallywren
