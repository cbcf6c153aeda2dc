#pragma once
// Helpers shared by the Win32 implementations in this folder.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tallywren::os::win {

// UTF-8 and UTF-16 at the Win32 boundary; invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// A window of ours, destroyed with its owner.
struct WindowDeleter {
  void operator()(HWND h) const { DestroyWindow(h); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// A GDI object of ours (bitmap, font, brush).
struct GdiDeleter {
  void operator()(HGDIOBJ h) const { DeleteObject(h); }
};
template <class Handle>
using UniqueGdi = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

// The running executable's full path; empty when the system cannot give it.
std::wstring module_path();

// A function looked up by name: nullptr where the system lacks it.
template <class Fn>
Fn find_function(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // GetProcAddress returns a generic function pointer; casting through void (*)() is the
  // warning-free way to give it its real type.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace tallywren::os::win
