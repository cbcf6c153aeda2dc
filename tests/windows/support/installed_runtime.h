#pragma once
// A web view runtime registered for the current user, as its installer would leave it, for
// the lifetime of the object. The prefix is shared by every test of the run, so the key goes
// again afterwards and the tests without a runtime keep seeing none.
#include <windows.h>

namespace twtest {

inline constexpr wchar_t kRuntimeClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

class InstalledRuntime {
 public:
  explicit InstalledRuntime(const wchar_t* version = L"143.0.3650.58") {
    RegDeleteTreeW(HKEY_CURRENT_USER, kRuntimeClientKey);
    const DWORD bytes = static_cast<DWORD>((static_cast<std::size_t>(lstrlenW(version)) + 1) * sizeof(wchar_t));
    ok_ = RegSetKeyValueW(HKEY_CURRENT_USER, kRuntimeClientKey, L"pv", REG_SZ, version, bytes) == ERROR_SUCCESS;
  }
  ~InstalledRuntime() { RegDeleteTreeW(HKEY_CURRENT_USER, kRuntimeClientKey); }
  InstalledRuntime(const InstalledRuntime&) = delete;
  InstalledRuntime& operator=(const InstalledRuntime&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace twtest
