#pragma once
// The subcommands of vx8: each lives in a file of its own and is listed in
// the one table of Commands.cpp.
#include <functional>
#include <vector>

namespace CLI {
class App;
}

namespace vx8cli {

// What a subcommand does once its arguments are parsed: the exit status.
using Action = std::function<int()>;

struct Command {
  const char* name;
  const char* description;
  // Declares the subcommand's options on `sub`; sets `action` when it is
  // the one chosen.
  void (*install)(CLI::App& sub, Action& action);
};

const std::vector<Command>& Commands();

// The subcommands (one file each).
void InstallConvert(CLI::App& sub, Action& action);

}  // namespace vx8cli
