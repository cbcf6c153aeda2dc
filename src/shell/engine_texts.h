#pragma once
// What the user is told when the web view engine's runtime is missing. The shell's texts; a
// backend shows them in the system's own dialog, and opens no page but the download page.
#include <string_view>

namespace twine {

inline constexpr std::string_view kMissingEngineDialogTitle = "Error";
inline constexpr std::string_view kEngineDownloadPage =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
// The dialog's text: the download page stands where "{link}" is, as a link where the dialog
// can show one.
inline constexpr std::string_view kMissingEngineDialogText =
    "Could not find the WebView2 Runtime.\n\n"
    "Make sure it is installed or download it from {link}\n\n"
    "You may have it installed on another user account, but it is not available for this one.";
// The window's failure that follows.
inline constexpr std::string_view kMissingEngineError = "Could not find the webview runtime, make sure it is installed";

}  // namespace twine
