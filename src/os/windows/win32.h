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

// The screen's device context, released with its owner.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// A function looked up by name: nullptr where the system lacks it.
template <class Fn>
Fn find_function(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // GetProcAddress returns a generic function pointer; casting through void (*)() is the
  // warning-free way to give it its real type.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A library of the system folder, loaded by its owner and freed with it.
class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
  ~SystemLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // nullptr where the library or the function is missing.
  template <class Fn>
  Fn function(const char* name) const {
    return find_function<Fn>(module_, name);
  }

 private:
  HMODULE module_;
};

// Each library's one owner for the whole process, loading it on first use.
template <const wchar_t* Name>
const SystemLibrary& system_library() {
  static const SystemLibrary library(Name);
  return library;
}
inline constexpr wchar_t kShcore[] = L"shcore.dll";
inline constexpr wchar_t kUxtheme[] = L"uxtheme.dll";
inline constexpr wchar_t kComctl32[] = L"comctl32.dll";
inline constexpr wchar_t kBcryptPrimitives[] = L"bcryptprimitives.dll";

// The running executable's full path; empty when the system cannot give it.
std::wstring module_path();

}  // namespace tallywren::os::win
