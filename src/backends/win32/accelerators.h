#pragma once
// The Win32 event loop's message hook.
#include <windows.h>

#include <vector>

namespace twine::win32 {

// Offers the message to each menu's accelerator table, in order, with the message's own
// window; true (the message is handled) as soon as one of them translates it.
bool translate_menu_accelerators(const std::vector<HACCEL>& menu_accelerators, MSG& message);

}  // namespace twine::win32
