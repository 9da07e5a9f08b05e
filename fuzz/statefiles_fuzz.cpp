// The state files the programs read at start: the folder file
// ("FileDir.dat"), the recent-file lists ("RecentFile.dat") and the device
// selection state ("SelDev.dat" / ".sdev").
//
// Input: byte 0 % 3 chooses the file; the rest is its content.
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "library/DeviceList.h"
#include "shell/MenuModel.h"
#include "shell/StateFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static fuzzsupport::QuietUi ui;
  platform::ScopedUi installed(ui);
  const std::span<const std::uint8_t> content(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: (void)ReadFileDir(fuzzsupport::writeScratch("FileDir.dat", content)); break;
    case 1: {
      MenuModel menu;
      (void)ReadRecentFiles(fuzzsupport::writeScratch("RecentFile.dat", content), menu);
      break;
    }
    default:
      (void)DecodeSelectionState(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
      (void)ReadSelectionState(fuzzsupport::writeScratch("SelDev.dat", content));
      break;
  }
  return 0;
}
