#pragma once
// The device commands (read, blank, program, verify, erase, protect): each
// chooses a device, connects, builds the device's operation group, loads
// the data file, runs the group's operation on the modules taking part and
// ends with one result line per module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}
class TProgramableDevGroup;

namespace vx8cli {

enum class Operation { Read, BlankCheck, Program, Verify, Erase, Protect, Produce, Test };

// The command's name ("read", "blank", ...).
const char* OperationName(Operation op);
// The capability bit of the device parameter block that offers `op` (what
// `vx8 info` lists and the command checks before anything is sent).
std::uint32_t CapabilityOf(Operation op);

struct DeviceOptions {
  std::string device;   // "VENDOR NAME" or a unique "NAME"
  std::string file;     // data file loaded into the buffer first
  std::string keyFile;  // a file loaded into the encryption array (devices that have one)
  std::string extraFile;  // a file loaded into the extra buffer (devices with extra passes)
  int extraLoops = 0;     // extra passes (0: the device's own)
  std::string out;      // the data read written here (program, verify: read back afterwards)
  std::string format;   // a format name of `vx8 convert` (default: detected / by extension)
  int master = -1;      // -1: module 0, or the project's master
  std::string modules;  // "0-3,5"; empty: all eight, or the project's modules
  // produce
  bool concurrent = false;  // modules 0-3 and 4-7 work alternately
  int count = 0;            // cycles to run (0: until Ctrl+C)
  bool untilTarget = false; // the looping run that stops at the target quantity
  int target = 0;           // the target quantity (0: the statistics' own)
  std::string log;          // the production log (default: Production8gx.csv in the user folder)
  // test
  int loops = 0;            // test loops (0: the device's own)
  int unstableLoops = -1;   // unstable loops (-1: the device's own)
  std::string testFile;     // loaded into the test data buffer first
};

struct ProductionControl;
// vx8 produce once the device is ready (ProduceCommand.cpp): the exit status.
int RunProduction(const DeviceOptions& options, TProgramableDevGroup& group, ProductionControl& control);

// Declares the options `op` takes.
void AddDeviceOptions(CLI::App& sub, DeviceOptions& options, Operation op);

// Runs the command; the exit status.
int RunDeviceOperation(Operation op, const DeviceOptions& options);

// "0-3,5" → the module mask; nothing with `error` set for a bad list.
std::optional<std::uint8_t> ParseModuleList(std::string_view text, std::string& error);

// The format number for --out: --format when given, else by the file's
// extension (.hex Intel HEX, .s/.s19/.s28/.s37/.srec/.mot Motorola S,
// anything else binary).
int OutputFormat(const std::string& path, const std::string& format);

// The folders and the global state as the program sets them up at start.
void SetUpProgram();

}  // namespace vx8cli
