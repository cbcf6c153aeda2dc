// The argument vector, as main received it.
#include <vector>

#include "os/command_line.h"

namespace tallywren::os {
namespace {

// Written once by the entry, before any other thread exists; read-only afterwards.
std::vector<OsString> g_arguments;

}  // namespace

void remember_process_arguments(int argc, char** argv) { g_arguments.assign(argv, argv + argc); }

NativeCommandLine native_command_line() { return NativeCommandLine{g_arguments, {}, {}}; }

}  // namespace tallywren::os
