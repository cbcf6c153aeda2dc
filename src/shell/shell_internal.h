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

// The ready event: windows of every definition to create, then the asset table, then the hook.
void setup_shell(ShellApp& app);

}  // namespace twine
