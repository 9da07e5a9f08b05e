#pragma once
// The subcommands of vx8lib. Each lives in its own .cpp and provides a
// setup function that adds its CLI11 subcommand; Commands.cpp lists them in
// the one command table. To add a subcommand: write <Name>Command.cpp with
// a setup function, declare it here and add a row to the table.
//
// A subcommand reports failure by throwing ToolFailure (after printing its
// message to stderr); vx8lib then exits with that status.
#include <span>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace vx8lib {

struct Command {
  const char* name;
  void (*setup)(CLI::App& app);
};

// The command table, in the order `vx8lib --help` lists it.
std::span<const Command> commands();

// Thrown by a subcommand that failed; its message is already printed.
struct ToolFailure : std::runtime_error {
  explicit ToolFailure(int status = 1) : std::runtime_error("vx8lib failed"), status(status) {}
  int status;
};

// Prints "vx8lib: error: <text>" to stderr and throws ToolFailure.
[[noreturn]] void fail(const std::string& text, int status = 1);

// Registers every stream class the tool can read and write.
void registerToolStreams();

// Setup functions, one per subcommand file.
void setupDump(CLI::App& app);   // DumpCommand.cpp
void setupBuild(CLI::App& app);  // BuildCommand.cpp
void setupMasm(CLI::App& app);   // MasmCommand.cpp
void setupDisasm(CLI::App& app);   // DisasmCommand.cpp
void setupCompile(CLI::App& app);  // CompileCommand.cpp

}  // namespace vx8lib
