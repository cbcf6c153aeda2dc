#pragma once
// Runs a program as a child process and collects what it wrote and how it ended.
#include <string>
#include <utility>
#include <vector>

namespace twtest {

struct ChildResult {
  bool exited = false;  // ended by exit (else by a signal)
  int exit_code = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// `env` entries are added to (or replace in) the inherited environment.
ChildResult run_child(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env = {}, int timeout_seconds = 60);

std::string binary_path(const std::string& relative);  // below the build folder

}  // namespace twtest
