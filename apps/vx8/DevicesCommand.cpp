// vx8 devices [TEXT]: the "VENDOR NAME" rows of the main device list whose
// text contains TEXT (case-insensitive).
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"
#include "apps/vx8/DeviceRows.h"
#include "apps/vx8/JsonLines.h"
#include "engine/Folders.h"
#include "library/TFamilyFile.h"

namespace vx8cli {

namespace {

int RunDevices(const std::string& text) {
  SetUpProgram();
  DeviceRows rows;
  std::string error;
  // The list is read from the program folder that SetUpProgram prepared. A list that cannot be
  // read ends the command with the setup status before anything is printed.
  if (!rows.Load(engine::InProgramFolder(kMainListName), error)) {
    std::cerr << "vx8: " << error << '\n';
    return kExitSetup;
  }
  // With --json each matching row becomes a "device" event carrying its vendor, name, type and
  // group. Otherwise it is one "VENDOR NAME" line.
  for (const DeviceSelection* d : rows.Matching(text)) {
    if (Globals().json)
      WriteJsonLine(std::cout, {{"event", "device"},
                                {"vendor", d->vendor},
                                {"name", d->device},
                                {"type", DeviceRows::TypeName(d->deviceType)},
                                {"group", d->groupCode}});
    else
      std::cout << DeviceRows::FullName(*d) << '\n';
  }
  // The passed status is handed to OutputWritten rather than returned directly.
  return OutputWritten(kExitPassed);
}

}  // namespace

void InstallDevices(CLI::App& sub, Action& action) {
  // The text sits in a shared_ptr that the callback and the action capture by value. The parsed
  // value therefore stays alive after this function returns.
  auto text = std::make_shared<std::string>();
  sub.add_option("TEXT", *text, "only the devices whose \"VENDOR NAME\" contains this text");
  sub.footer("Exit status: 0 listed, 1 the list could not be written, 2 usage error or the device library cannot be "
             "read.");
  // Parsing only stores the action; the listing runs later, when the caller invokes it.
  sub.callback([text, &action] { action = [text] { return RunDevices(*text); }; });
}

}  // namespace vx8cli
