// vx8 info DEVICE: what the main list and the device's family file say
// about a device: codes, group, family file, size, width and sectors.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"
#include "apps/vx8/DeviceRows.h"
#include "apps/vx8/JsonLines.h"
#include "engine/Folders.h"
#include "engine/GroupFactory.h"
#include "library/DeviceTables.h"
#include "library/LibraryKeys.h"
#include "library/TPOFCoreCode.h"
#include "library/TDev.h"
#include "library/TFamilyFile.h"
#include "runtime/FamilyLink.h"
#include "runtime/TKernel.h"
#include "runtime/engsect.h"

namespace vx8cli {

namespace {

// `digits` is the minimum width, zero-padded, with an "h" appended. For example, Hex(0x1F, 2)
// gives "1Fh" and Hex(0x1F, 8) gives "0000001Fh".
std::string Hex(std::uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*Xh", digits, v);
  return text;
}

// The device's sectors in words, as one line.
std::string SectorText(const TMemLayout& mem) {
  const std::uint32_t id = mem.sectorTable1;
  if (id == 0) return "none";
  // An id below kFirstSectorTableId is a uniform sector size in words, not a table id. For
  // example, size 65536 with id 4096 gives "16 x 4096 words". A size that is not a multiple shows
  // only the sector size.
  if (id < kFirstSectorTableId) {
    if (mem.size % id == 0) return std::to_string(mem.size / id) + " x " + std::to_string(id) + " words";
    return "sectors of " + std::to_string(id) + " words";
  }
  const TSectorTable* table = findSectorTable(id);
  // An id the library does not know is shown with its number instead of failing the command.
  if (!table) return "table " + Hex(id, 8) + " (unknown)";
  std::string text = "table " + Hex(id, 8) + ":";
  // Table runs are listed in bytes, unlike the uniform case, which is in words.
  for (const TSectorRun& run : table->runs) text += " " + std::to_string(run.count) + " x " + std::to_string(run.size) + " bytes";
  return text;
}

// The device commands the capability mask offers, by the same bits the
// commands check before they run.
std::vector<std::string> Operations(std::uint32_t capabilities) {
  std::vector<std::string> out;
  // The order of this list fixes the order in which the operations are printed.
  for (const Operation op : {Operation::Read, Operation::BlankCheck, Operation::Program, Operation::Verify,
                             Operation::Protect, Operation::Erase, Operation::Test})
    if (capabilities & CapabilityOf(op)) out.emplace_back(OperationName(op));
  return out;
}

// Resolves the device and builds the JSON object and the text lines side by side from the
// main-list row. It then links the family file to add the record, operations, size, sectors and
// POF data. Only one of the two forms is printed at the end.
int RunInfo(const std::string& name) {
  SetUpProgram();
  const bool json = Globals().json;
  DeviceRows rows;
  std::string error;
  if (!rows.Load(engine::InProgramFolder(kMainListName), error)) {
    std::cerr << "vx8: " << error << '\n';
    return kExitSetup;
  }
  const std::optional<DeviceSelection> d = rows.Find(name, error);
  if (!d) {
    std::cerr << "vx8: " << error << '\n';
    return kExitSetup;
  }
  // Both the family file name and the group class name follow from the group code alone.
  const std::string family = std::string(FamilyBaseName(d->groupCode)) + ".rez";
  const std::string className(GroupClassName(d->groupCode));

  nlohmann::json info = {{"event", "info"},
                         {"vendor", d->vendor},
                         {"name", d->device},
                         {"type", DeviceRows::TypeName(d->deviceType)},
                         {"manufacturer_code", d->manufacturerCode},
                         {"device_code", d->deviceCode},
                         {"id_table", d->idTable},
                         {"group", d->groupCode},
                         {"group_class", className},
                         {"family_file", family},
                         {"device_number", d->deviceNumber},
                         {"adapter", d->adapter},
                         {"adapter_name", std::string(devtables::adapterName(static_cast<std::int16_t>(d->adapter)))}};
  // The text lines are kept as label/text pairs so they can be padded in one place when printed.
  std::vector<std::pair<std::string, std::string>> lines = {
      {"Vendor", d->vendor},
      {"Device", d->device},
      {"Type", DeviceRows::TypeName(d->deviceType)},
      {"Codes", "manufacturer " + Hex(d->manufacturerCode, 2) + ", device " + Hex(d->deviceCode, 2) +
                    (d->idTable ? ", ID table " + std::to_string(d->idTable) : std::string())},
      {"Group code", std::to_string(d->groupCode) + (className.empty() ? "" : " (" + className + ")")},
      {"Family file", family},
      {"Adapter", std::string(devtables::adapterName(static_cast<std::int16_t>(d->adapter))) + " (" +
                      std::to_string(static_cast<std::int16_t>(d->adapter)) + ")"},
  };

  // A family that cannot be linked still prints the main-list facts, plus a "Family" line or an
  // "error" field, and the status becomes the setup status.
  int status = kExitPassed;
  try {
    // Linked as the program links it: the capability mask is the first word
    // of the kernel's device parameter record.
    const TLinkedDevice linked = linkFamilyDevice(engine::InProgramFolder(family), d->deviceNumber,
                                                     static_cast<std::int16_t>(d->adapter));
    const auto params = linked.kernel->deviceParams();
    // The mask is read little-endian from the first four bytes. For example, bytes 0F 00 00 00
    // give 0x0F. A record shorter than four bytes gives 0, so Operations prints "none".
    const std::uint32_t capabilities =
        params.size() >= 4 ? static_cast<std::uint32_t>(params[0] | params[1] << 8 | params[2] << 16 | params[3] << 24)
                           : 0;
    lines.emplace_back("Device record", libkeys::device(d->deviceNumber) + " (" + linked.device->streamName() + ")");
    info["record"] = linked.device->streamName();
    info["operations"] = Operations(capabilities);
    if (const auto* mem = dynamic_cast<const TMemDev*>(linked.device.get())) {
      // Each word takes its width rounded up to whole bytes. For example, 65536 words of 12 bits
      // take 2 bytes each, giving 131072 bytes.
      const std::uint64_t bytes = std::uint64_t{mem->mem.size} * ((mem->mem.width + 7u) / 8u);
      lines.emplace_back("Size", std::to_string(mem->mem.size) + " words of " + std::to_string(mem->mem.width) +
                                     " bits (" + std::to_string(bytes) + " bytes)");
      lines.emplace_back("Sectors", SectorText(mem->mem));
      info["words"] = mem->mem.size;
      info["width"] = mem->mem.width;
      info["sectors"] = SectorText(mem->mem);
    }
    if (const auto* pof = dynamic_cast<const TPofDev*>(linked.device.get())) {
      // Only a POF device whose logic device is a TPOFCoreCode gets a DataSize line.
      if (const auto* logic = dynamic_cast<const TPOFCoreCode*>(pof->logicDevice.get())) {
        int blocks = 0;
        // Only units with a positive fuse byte count are counted as blocks.
        for (int i = 0; i < logic->unitCount(); ++i) blocks += PofFuseBytes(*logic->unitAt(i)) > 0 ? 1 : 0;
        lines.emplace_back("DataSize", std::to_string(logic->dataSize) + " bytes in " + std::to_string(blocks) +
                                           " blocks (POF format " + std::to_string(logic->dataFormat) + ", " +
                                           libkeys::logicDevice(pof->logicDeviceNumber) + ")");
        info["data_size"] = logic->dataSize;
        info["data_format"] = logic->dataFormat;
        info["blocks"] = blocks;
      }
    }
    std::string ops;
    // The operation names are joined with single spaces.
    for (const std::string& op : Operations(capabilities)) ops += (ops.empty() ? "" : " ") + op;
    lines.emplace_back("Operations", ops.empty() ? "none" : ops);
  } catch (const std::exception& e) {
    lines.emplace_back("Family", std::string("cannot be read: ") + e.what());
    info["error"] = e.what();
    status = kExitSetup;
  }

  if (json) {
    WriteJsonLine(std::cout, info);
  } else {
    for (const auto& [label, text] : lines) {
      std::string padded = label + ":";
      // Each label with its colon is padded to 15 columns so that the texts line up.
      padded.resize(15, ' ');
      std::cout << padded << text << '\n';
    }
  }
  return OutputWritten(status);
}

}  // namespace

void InstallInfo(CLI::App& sub, Action& action) {
  auto name = std::make_shared<std::string>();
  // The name is required, so a missing DEVICE is a usage error reported by the parser before
  // RunInfo runs.
  sub.add_option("DEVICE", *name, "\"VENDOR NAME\", or NAME when one vendor has it")->required();
  sub.footer("Exit status: 0 shown, 1 the output could not be written, 2 usage error, unknown device or a library "
             "record that cannot be linked.");
  // As with the other commands, parsing only stores the action, and RunInfo runs when the caller
  // invokes it.
  sub.callback([name, &action] { action = [name] { return RunInfo(*name); }; });
}

}  // namespace vx8cli
