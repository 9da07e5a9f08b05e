/*
 * Turns a device chosen from the library into the current operation group and shows it.
 * RunChangeDevice runs the selection dialog and hands the chosen row to ApplyDevice. ApplyDevice
 * resets the system state, builds the group through CreateGroup and then fills the system panel
 * through ShowDeviceInfo. Last it rebuilds the menu from the group's capability mask.
 * ShowDeviceInfo reads the global g_CurrentGroup, so it only shows size, pins and voltages after a
 * group has been built.
 */
#include "shell/ui/DeviceChange.h"

#include <cstdio>
#include <string>

#include "engine/Folders.h"
#include "engine/GroupFactory.h"
#include "engine/TPofGroup.h"
#include "engine/SystemState.h"
#include "library/DeviceTables.h"
#include "library/TFamilyFile.h"
#include "library/ui/CSelDevDialog.h"
#include "platform/Messages.h"
#include "platform/Ui.h"
#include "shell/MenuModel.h"

namespace {

// Output longer than 255 characters is cut short by snprintf, which always ends the buffer with a
// null.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

DeviceSelection SelectionFromLibrary(const ChosenDevice& chosen) {
  return MakeDeviceSelection(chosen.vendor, chosen.device);
}

// Does nothing without a current UI. It starts in display mode 0 and switches to mode 2 only for a
// logic group further down.
void ShowDeviceInfo(const DeviceSelection& device, bool isVirtual) {
  platform::Ui* ui = platform::currentUi();
  if (!ui) return;
  using platform::PanelText;
  ui->setDisplayMode(0);
  ui->setPanelText(PanelText::Device, device.vendor + " " + device.device);
  ui->setPanelText(PanelText::Adapter, devtables::adapterName(static_cast<int>(device.adapter)));
  ui->setPanelText(PanelText::Type, devtables::deviceTypeName(static_cast<int>(device.deviceType)));
  std::string note(devtables::shortNote(device.note));
  // An empty note becomes "VIRTUAL programmer"; a note "X" becomes "VIRTUAL programmer - X".
  if (isVirtual) note = note.empty() ? "VIRTUAL programmer" : "VIRTUAL programmer - " + note;
  ui->setPanelText(PanelText::Note, note);

  // An idTable of 0 means no table. A table is used only when it holds at least two values and two
  // labels; otherwise the selection's own codes appear under fixed labels.
  const devtables::IdTable* table = device.idTable ? devtables::idTable(device.idTable) : nullptr;
  if (table && table->count() >= 2 && table->labels.size() >= 2) {
    // A value of 0x1F is shown as "001Fh".
    ui->setPanelText(PanelText::ManufacturerCode, format("%04Xh", table->values[0]));
    ui->setPanelText(PanelText::DeviceCode, format("%04Xh", table->values[1]));
    ui->setPanelText(PanelText::ManufacturerLabel, format("%s : ", table->labels[0]));
    ui->setPanelText(PanelText::DeviceLabel, format("%s : ", table->labels[1]));
  } else {
    ui->setPanelText(PanelText::ManufacturerCode, format("%04Xh", device.manufacturerCode));
    ui->setPanelText(PanelText::DeviceCode, format("%04Xh", device.deviceCode));
    ui->setPanelText(PanelText::ManufacturerLabel, "Manufacture Code : ");
    ui->setPanelText(PanelText::DeviceLabel, "Device Code : ");
  }

  if (g_CurrentGroup) {
    TFamilyRuntime& rt = g_CurrentGroup->Runtime();
    const MemoryDeviceInfo mem = rt.Memory();
    // Words 0x8000 with width 8 give "8000hX8".
    ui->setPanelText(PanelText::Size, format("%XhX%d", static_cast<unsigned>(mem.words), static_cast<int>(mem.widthBits)));
    ui->setPanelText(PanelText::Pins, format("%d", static_cast<int>(mem.packagePins)));
    const auto [vcc, vpp] = g_CurrentGroup->PanelVoltages();
    ui->setPanelVoltages(vcc, vpp);
    // A logic device shows its fuse data size and its vector count instead.
    if (auto* logic = dynamic_cast<TPofGroup*>(g_CurrentGroup)) {
      // This overwrites the Size text set just above with the fuse data size.
      ui->setDisplayMode(2);
      ui->setPanelText(PanelText::Size, format("%d", static_cast<int>(logic->DataSize())));
      ui->setVectorCount(logic->Vectors().Count());
    }
  }
  ui->refreshPanel();
}

std::uint32_t GroupCapabilities(TProgramableDevGroup& group) { return group.Capabilities(); }

bool ApplyDevice(const DeviceSelection& device, MenuModel& menu, bool isVirtual) {
  // The reset must come before CreateGroup, so that the new group is not built on state left by
  // the old device.
  ResetSystemState();
  // The module choice stays across the change: the panel shows it, not the
  // reset roles (module 0 as master), until the next module scan.
  ShowModuleChoice();
  const bool built = CreateGroup(device);
  if (built && g_CurrentGroup) {
    ShowDeviceInfo(g_CurrentGroup->Device(), isVirtual);
    // The menu offers configuration when the group says so, or when its runtime holds a non-empty
    // configuration block.
    const bool hasConfiguration = g_CurrentGroup->HasConfiguration() || !g_CurrentGroup->Runtime().ConfigBlock().empty();
    menu.RebuildMenu(true, GroupCapabilities(*g_CurrentGroup), hasConfiguration);
  } else {
    // Without a group, the menu is rebuilt with no device and no capabilities.
    menu.RebuildMenu(false, 0, false);
  }
  return built && g_CurrentGroup;
}

std::filesystem::path SelectionStateFile(std::string_view machineId) {
  return engine::InUserFolder(SelectionStateFileName(machineId));
}

bool RunChangeDevice(QWidget* parent, MenuModel& menu, std::string_view machineId, bool isVirtual) {
  const std::optional<ChosenDevice> chosen =
      runDeviceSelection(parent, engine::InProgramFolder(kMainListName), SelectionStateFile(machineId));
  // A cancelled dialog returns false. Any chosen device returns true, even when ApplyDevice could
  // not build a group.
  if (!chosen) return false;
  ApplyDevice(SelectionFromLibrary(*chosen), menu, isVirtual);
  return true;
}

std::optional<DeviceSelection> FindLibraryDevice(std::string_view vendorAndDevice) {
  try {
    std::unique_ptr<DeviceList> list = DeviceList::Open(engine::InProgramFolder(kMainListName));
    // A name that is not in the list gives nullopt. A StreamError while opening or searching is
    // reported in a box and also gives nullopt.
    if (std::optional<ChosenDevice> found = list->Find(vendorAndDevice)) return SelectionFromLibrary(*found);
  } catch (const StreamError& e) {
    ShowError("Damaged device library file: %s", e.what());
  }
  return std::nullopt;
}
