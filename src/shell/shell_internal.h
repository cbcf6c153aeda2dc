#pragma once
// Parts of the shell shared between its build and its run.
#include <vector>

#include "shell/shell.h"

namespace twine {

// Groups 1 to 8: path, event, window, webview, app, resources, image, menu.
std::vector<CommandGroupDefinition> builtin_command_groups();
// Group 9: the channel group with its fetch command, over the queue in the shell's state.
CommandGroupDefinition make_channel_group(ShellApp& app);
std::vector<OsString> collect_process_arguments();

// The shell's own local page origin on this platform.
const tallywren::Url& local_origin();
// The origin of the front end's own pages (the shell's local origin without a front end):
// the only documents that get the start-up script and the answers of calls.
ScriptOrigin frontend_script_origin(const ShellApp& app);
std::string origin_text(const ScriptOrigin& origin);
// The start-up script of the front end's pages: internals, bridge, group scripts, pattern.
std::string page_init_script(const ShellApp& app);
[[nodiscard]] tallywren::Status<ShellError> create_configured_window(ShellApp& app,
                                                                     const tallywren::WindowDefinition& definition);

// One page call from either road, from the given window; nullopt = dropped without an answer.
std::optional<CallAnswer> dispatch_call(ShellApp& app, const WindowRecord& window, const AdmittedCall& call);

// The ready event: windows of every definition to create, then the asset table, then the hook;
// a failure is the stop "Failed to setup app: " and its text.
[[nodiscard]] tallywren::Status<ShellError> setup_shell(ShellApp& app);

}  // namespace twine
