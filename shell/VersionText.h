#pragma once
// What `--version` prints for every program: its version, the device
// library it reads, the build date, the Qt and libusb versions and the
// program folder it uses (and how that folder was found).
#include <string>
#include <string_view>

#include "shell/Startup.h"

namespace shell {

// `qtLine`: the window program passes its run-time and build-time Qt; the
// others pass nothing and the text says they do not use Qt.
std::string VersionText(std::string_view program, const ProgramFolderChoice& folder, std::string_view qtLine = {});

}  // namespace shell
