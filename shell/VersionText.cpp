/*
 * Builds the whole --version text in one string. The device library line reports whether the
 * library file exists in the chosen program folder. The Qt line takes one of three forms,
 * depending on whether the caller passed qtLine and whether the build recorded a Qt version.
 */
#include "shell/VersionText.h"

#include <sstream>

#include "BuildInfo.h"
#include "driver/usb/LibUsbBackend.h"
#include "library/LibraryKeys.h"

namespace shell {

namespace fs = std::filesystem;

std::string VersionText(std::string_view program, const ProgramFolderChoice& folder, std::string_view qtLine) {
  std::ostringstream out;
  // The first line is "NAME VERSION", as help2man and packagers read it.
  out << program << ' ' << VX8_VERSION << '\n';
  const fs::path library = folder.folder / "dev8gux.rez";
  std::error_code ec;
  out << "Device library: " << library.string();
  if (fs::is_regular_file(library, ec))
    out << " (family files of version " << libkeys::kFamilyVersion << ")\n";
  else
    out << " (missing)\n";
  out << "Built: " << VX8_BUILD_DATE << '\n';
  if (!qtLine.empty())
    out << "Qt: " << qtLine << '\n';
  else if (*VX8_QT_BUILD_VERSION)
    out << "Qt: not used by " << program << " (wvx8gux is built with Qt " << VX8_QT_BUILD_VERSION << ")\n";
  else
    out << "Qt: not used (built without the window program)\n";
  out << "libusb: " << usb::LibUsbVersionText() << '\n';
  out << "Program folder: " << folder.folder.string() << " (" << OriginText(folder.origin) << ")\n";
  return out.str();
}

}  // namespace shell
