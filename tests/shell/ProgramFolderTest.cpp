// Where the programs find their program folder: set by the environment, beside
// the executable, in the build tree, or installed under <prefix>/share.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/Startup.h"
#include "shell/VersionText.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using shell::ProgramFolderOrigin;

namespace {

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

struct Layout {
  const char* name;
  const char* executable;            // relative to the scratch root
  std::vector<const char*> library;  // folders holding dev8gux.rez
  const char* environment;
  const char* expected;              // relative to the scratch root (or absolute for the environment)
  ProgramFolderOrigin origin;
};

class ProgramFolder : public ::testing::TestWithParam<Layout> {};

TEST_P(ProgramFolder, IsFoundWhereTheLayoutPutsIt) {
  const Layout& l = GetParam();
  testsupport::TempDir root;
  for (const char* folder : l.library) Touch(root / folder / "dev8gux.rez");
  Touch(root / l.executable);
  const shell::ProgramFolderChoice choice = shell::LocateProgramFolder(root / l.executable, l.environment);
  EXPECT_EQ(choice.origin, l.origin);
  const fs::path expected = l.origin == ProgramFolderOrigin::Environment ? fs::path(l.expected) : root / l.expected;
  EXPECT_EQ(fs::weakly_canonical(choice.folder), fs::weakly_canonical(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramFolder,
    ::testing::Values(
        Layout{"Installed", "usr/bin/vx8", {"usr/share/vextor8gx"}, nullptr, "usr/share/vextor8gx",
               ProgramFolderOrigin::Installed},
        Layout{"InstalledUnderLocal", "usr/local/bin/wvx8gux", {"usr/local/share/vextor8gx"}, nullptr,
               "usr/local/share/vextor8gx", ProgramFolderOrigin::Installed},
        Layout{"BuildTree", "build/apps/vx8/vx8", {"build/programdir"}, nullptr, "build/programdir",
               ProgramFolderOrigin::BuildTree},
        // A library beside the executable wins over the others.
        Layout{"BesideExecutable", "opt/vx8/vx8", {"opt/vx8", "opt/share/vextor8gx"}, nullptr, "opt/vx8",
               ProgramFolderOrigin::BesideExecutable},
        Layout{"EnvironmentWins", "usr/bin/vx8", {"usr/share/vextor8gx"}, "/elsewhere/programdir",
               "/elsewhere/programdir", ProgramFolderOrigin::Environment},
        Layout{"EmptyEnvironmentIgnored", "usr/bin/vx8", {"usr/share/vextor8gx"}, "", "usr/share/vextor8gx",
               ProgramFolderOrigin::Installed},
        // share/vextor8gx counts only below a bin/ folder, and only with the library in it.
        Layout{"ShareWithoutBin", "opt/tools/vx8", {"opt/share/vextor8gx"}, nullptr, "opt/tools",
               ProgramFolderOrigin::NotFound},
        Layout{"InstalledFolderWithoutLibrary", "usr/bin/vx8", {}, nullptr, "usr/bin", ProgramFolderOrigin::NotFound}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(VersionText, NamesProgramLibraryAndFolder) {
  testsupport::TempDir root;
  Touch(root / "usr/share/vextor8gx/dev8gux.rez");
  const shell::ProgramFolderChoice installed{root / "usr/share/vextor8gx", ProgramFolderOrigin::Installed};
  const std::string text = shell::VersionText("vx8", installed);
  EXPECT_EQ(text.rfind("vx8 ", 0), 0u) << text;  // "NAME VERSION" first
  EXPECT_NE(text.find("Device library: " + (root / "usr/share/vextor8gx/dev8gux.rez").string() + " (family"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Program folder: " + installed.folder.string() + " (installed)"), std::string::npos) << text;
  EXPECT_NE(text.find("\nlibusb: 1."), std::string::npos) << text;
  EXPECT_NE(text.find("\nQt: not used by vx8"), std::string::npos) << text;
  EXPECT_NE(text.find("\nBuilt: 20"), std::string::npos) << text;

  const std::string window = shell::VersionText("wvx8gux", {root / "nowhere", ProgramFolderOrigin::NotFound}, "6.4.2");
  EXPECT_NE(window.find("dev8gux.rez (missing)"), std::string::npos) << window;
  EXPECT_NE(window.find("\nQt: 6.4.2\n"), std::string::npos) << window;
}

}  // namespace
