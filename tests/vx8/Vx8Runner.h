/*
 * Runs the vx8 executable the way an operator would, as a shell child process with its own
 * documents folder, and hands back what it printed. Run quotes each argument, sends stdout and
 * stderr into files under dir_ and reads them back into an Outcome along with the exit status.
 * Bench writes the text of a virtual programmer scenario, and GoodBench and StuckBench save one
 * and return the --virtual= argument that points at it. Image writes a device-sized pattern file
 * whose byte 100h has bit 0 set, so the stuck-bit fault in StuckBench shows up on it.
 */
#pragma once
// vx8 run as the operator runs it: a child process with its own user
// folder, over the built device library and a scenario's virtual programmer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace vx8test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  // Splits the captured stdout on newlines; getline also yields a last line that has no newline
  // after it.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
};

// Wraps the text in POSIX single quotes and turns each embedded quote into the sequence that
// closes, escapes and reopens, so a'b becomes 'a'\''b'.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One SST39SF010A (128 KiB) in every socket, optional extra lines.
inline std::string Bench(const std::string& extra = {}) {
  std::string s = "machine Test bench\n";
  // The extra lines are added only after module 3's line, so any fault given in them belongs to
  // module 3.
  for (int i = 0; i < 8; ++i) s += "  module " + std::to_string(i) + " chip 39SF010A\n" + (i == 3 ? extra : "");
  return s;
}

class Vx8Command : public ::testing::Test {
 protected:
  static constexpr const char* kDevice = "SST SST39SF010A";
  static constexpr std::size_t kDeviceBytes = 128 * 1024;

  Outcome Run(const std::vector<std::string>& args) {
    // XDG_DOCUMENTS_DIR points at a folder inside dir_, so each test gets a user folder of its
    // own.
    std::string cmd = "XDG_DOCUMENTS_DIR=" + Quote((dir_ / "docs").string()) + " VX8_PROGRAM_DIR=" +
                      Quote(std::getenv("VX8_PROGRAM_DIR")) + " " + Quote(VX8_EXECUTABLE);
    for (const std::string& a : args) cmd += " " + Quote(a);
    // Stdin comes from /dev/null, so a prompt cannot wait for input and hang the test.
    cmd += " >" + Quote((dir_ / "out.txt").string()) + " 2>" + Quote((dir_ / "err.txt").string()) + " </dev/null";
    const int raw = std::system(cmd.c_str());
    Outcome o;
    // A child ended by a signal rather than an exit is reported as status -1.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = ReadAll(dir_ / "out.txt");
    o.err = ReadAll(dir_ / "err.txt");
    return o;
  }

  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  // A pattern whose byte 100h has bit 0 set (the stuck bit of StuckBench).
  fs::path Image() {
    std::string bytes(kDeviceBytes, '\0');
    // At byte 100h (256): 256*7+3 = 1795, and 1795 & FFh = 3, so bit 0 is set; the check on the
    // next line keeps this true if the formula changes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0x100]) & 1, 1);
    return Write("image.bin", bytes);
  }
  // The stuck-bit fault sits under module 3, because Bench inserts the extra text there.
  std::string StuckBench() { return "--virtual=" + Write("stuck.scn", Bench("    fault stuck-bit 100 0 0\n")).string(); }
  std::string GoodBench() { return "--virtual=" + Write("good.scn", Bench()).string(); }

  testsupport::TempDir dir_;
};

}  // namespace vx8test
