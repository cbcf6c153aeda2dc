// The compiled-in definition of this client's one window.
#include "app_context/window_definition.h"

namespace tallywren {

WindowDefinition main_window_definition() {
  WindowDefinition d;
  d.label = "main";
  d.url = AppPath{"index.html"};
  d.title = "Tallywren \u2014 Kestle";
  d.width = 1100;
  d.height = 780;
  d.min_width = 420;
  d.min_height = 600;
  d.center = true;
  return d;
}

}  // namespace tallywren
