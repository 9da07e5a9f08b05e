// The seven data-file readers, through the load path the window and vx8
// use: format detection (or a chosen format), the split modes of the file
// and the buffer, the clear choice and the address mapping.
//
// Input: 4 control bytes, then the file.
//   byte 0: bits 0-2 format (7: detected), bit 3 blank is 0x00
//   byte 1: low nibble file split mode, high nibble buffer split mode
//   byte 2: clear choice (0-3), bits 4-7 the from-file address in KiB
//   byte 3: the buffer address in KiB
#include <cstdint>
#include <span>

#include "buffer/FileDialogs.h"
#include "buffer/FileIO.h"
#include "buffer/TBuffer.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static fuzzsupport::QuietUi ui;
  platform::ScopedUi installed(ui);
  const int format = data[0] & 7;
  const bool blankIsOnes = !(data[0] & 8);
  const std::filesystem::path file = fuzzsupport::writeScratch("input", std::span(data + 4, size - 4));

  FileSettings settings;
  settings.SetFileName(file.string());
  settings.fromFileAddress = static_cast<std::uint32_t>(data[2] >> 4) * 1024;
  settings.bufferAddress = static_cast<std::uint32_t>(data[3]) * 1024;
  settings.count = 0x40000000;
  ui.fill = [&](platform::ModalDialog& dialog) {
    if (dialog.id() != LoadFileDialogModel::kId) return;
    auto& load = static_cast<LoadFileDialogModel&>(dialog);
    if (format < 7) load.format = format;
    load.fromFileMode = (data[1] & 0x0F) % 7;
    load.bufferMode = (data[1] >> 4) % 7;
    load.clearMode = data[2] & 3;
  };
  TBuffer buffer(0x40000, 64);
  RecentFileIn io(file.string(), settings, buffer, blankIsOnes, 8);
  io.Load(true);
  ui.fill = nullptr;
  return 0;
}
