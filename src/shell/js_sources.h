#pragma once
// The page scripts, embedded from src/shell/js/*.js at build time (see shell.cmake).
#include <string_view>

namespace twine::js {

extern const std::string_view bridge;               // the bridge template, four placeholders
extern const std::string_view process_ipc_message;  // the message processor (a function expression)
extern const std::string_view page_init;            // the start-up template: internals, then the bridge
extern const std::string_view path;                 // path group template
extern const std::string_view event;                // event group template
extern const std::string_view unregister_listener;  // the event group's unregister function
extern const std::string_view window;               // window group template: drag regions
extern const std::string_view freeze_prototype;     // freezes Object.prototype
extern const std::string_view message_road;         // window.ipc over the engine's message handler

}  // namespace twine::js
