/*
 * Holds the pieces the subcommands share: the global options, the table of subcommands, and the
 * flush check that ends a command whose output is its result. Globals and Commands each return a
 * function-local static that is built on the first call and shared by every later caller.
 * OutputWritten turns a failed flush of standard output into kExitFailed, with a message on
 * standard error.
 */
#include "apps/vx8/Commands.h"

#include <iostream>

namespace vx8cli {

int OutputWritten(int status) {
  // The stream tests false once badbit or failbit is set, so an earlier write that failed is
  // caught here too.
  if (std::cout.flush()) return status;
  std::cerr << "vx8: the output could not be written\n";
  return kExitFailed;
}

GlobalOptions& Globals() {
  static GlobalOptions options;
  return options;
}

// The one table of subcommands: add a row and a file for a new one.
const std::vector<Command>& Commands() {
  // Rows without a fourth field leave takesProject false: convert, devices, info, dump and
  // selftest.
  static const std::vector<Command> table = {
      {"convert", "Convert a data file between formats (the program's load and save paths, without a device)",
       InstallConvert},
      {"devices", "List the devices of the library (\"VENDOR NAME\"), optionally those whose name contains TEXT",
       InstallDevices},
      {"info", "Show what the library says about a device", InstallInfo},
      {"read", "Read the device in the master module (optionally into a file)", InstallRead, true},
      {"blank", "Blank check the devices", InstallBlank, true},
      {"program", "Program the devices with a data file (the sequence the device's operation options choose)",
       InstallProgram, true},
      {"verify", "Verify the devices against a data file", InstallVerify, true},
      {"erase", "Erase the devices", InstallErase, true},
      {"test", "Test the devices (memories sold tested: static RAMs ...); prints the result table with each module's grade",
       InstallTest, true},
      {"protect", "Protect the devices' memory (or program their configuration)", InstallProtect, true},
      {"dump", "Print a data file as the buffer editor's hex dump", InstallDump},
      {"selftest", "Test the programmer's hardware (system and the pin electronics of all modules); prints the report",
       InstallSelfTest},
      {"produce", "Mass production: program device after device as the sockets are reloaded, with a production log",
       InstallProduce, true},
      {"project", "Save a project file (device, options, parameters, modules, counters, buffer) or show one",
       InstallProject, true},
  };
  return table;
}

}  // namespace vx8cli
