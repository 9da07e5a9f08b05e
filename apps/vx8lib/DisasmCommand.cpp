// vx8lib disasm FAMILY_FILE DEVICE_NUMBER [FUNCTION]: links the device as the
// program does and prints each family function as kernel instructions.
#include <iostream>
#include <memory>
#include <string>

#include "apps/vx8lib/Commands.h"
#include "apps/vx8lib/StderrUi.h"
#include "library/LibraryKeys.h"
#include "library/TResourceFile.h"
#include "library/pstream.h"
#include "platform/Ui.h"
#include "runtime/FamilyLink.h"
#include "runtime/TDN.h"
#include "runtime/TKernel.h"
#include "runtime/asm/FamilyAsm.h"

namespace vx8lib {

namespace {

struct DisasmOptions {
  std::string file;
  std::string device;
  std::string function;
};


long parseNumber(const std::string& s, const char* what) {
  try {
    std::size_t used = 0;
    const long v = std::stol(s, &used, 0);
    if (used == s.size()) return v;
  } catch (const std::exception&) {
  }
  fail(std::string("bad ") + what + " '" + s + "'");
}

familyasm::Names namesOf(const std::string& path, const TKernel& kernel) {
  familyasm::Names names;
  names.variables = kernel.varNames;
  names.buffers = kernel.bufferNames;
  auto file = TResourceFile::openForReading(path);
  if (auto defined = file->fetchAs<TDNCol>(libkeys::kDefineName)) {
    for (int i = 0; i < defined->count(); ++i) {
      const TDN* dn = defined->nameAt(i);
      if (dn->name.rfind("_FUN_", 0) == 0) names.functions[dn->name] = dn->number;
      if (dn->name.rfind("_BUF_", 0) == 0 && dn->number < 256 && names.bufferName(dn->number).empty()) {
        if (names.buffers.size() <= dn->number) names.buffers.resize(dn->number + 1);
        names.buffers[dn->number] = dn->name;
      }
      if (dn->name.rfind("_VAR_", 0) == 0 && dn->number < 256 && names.variableName(dn->number).empty()) {
        if (names.variables.size() <= dn->number) names.variables.resize(dn->number + 1);
        names.variables[dn->number] = dn->name;
      }
    }
  }
  return names;
}

void runDisasm(const DisasmOptions& o) {
  const long device = parseNumber(o.device, "device number");
  if (device < 0 || device > 0xFFFF) fail("device number out of range");
  StderrUi ui;
  platform::ScopedUi installed(ui);
  TLinkedDevice linked;
  familyasm::Names names;
  try {
    linked = linkFamilyDevice(o.file, static_cast<std::uint16_t>(device));
    names = namesOf(o.file, *linked.kernel);
  } catch (const StreamError& e) {
    fail(e.what());
  }
  const TKernel& kernel = *linked.kernel;
  std::cout << "family file: " << o.file << ", device " << o.device << '\n';
  if (!o.function.empty()) {
    int number = -1;
    if (auto it = names.functions.find(o.function); it != names.functions.end()) number = it->second;
    else number = static_cast<int>(parseNumber(o.function, "function"));
    if (number < 0 || number >= kernel.functionCount()) fail("function " + o.function + " is beyond the function table");
    std::cout << familyasm::listKernelFunction(kernel, number, names);
  } else {
    for (int n = 0; n < kernel.functionCount(); ++n) {
      const TKernel::Function* fn = kernel.function(n);
      if (fn && fn->installed) std::cout << '\n' << familyasm::listKernelFunction(kernel, n, names);
    }
  }
  if (!linked.complete) fail("the device did not link completely (see the messages above)");
}

}  // namespace

void setupDisasm(CLI::App& app) {
  auto options = std::make_shared<DisasmOptions>();
  CLI::App* sub = app.add_subcommand("disasm", "link a device and print its family functions as kernel instructions");
  sub->add_option("FAMILY_FILE", options->file, "family file (.rez)")->required();
  sub->add_option("DEVICE_NUMBER", options->device, "device number (key D + number)")->required();
  sub->add_option("FUNCTION", options->function, "one function, by number or by its _FUN_ name");
  sub->callback([options] { runDisasm(*options); });
}

}  // namespace vx8lib
