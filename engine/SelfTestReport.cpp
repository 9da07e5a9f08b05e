/*
 * Builds the self-test report text from a State and a ReportHeader: the header lines, the three
 * controller items, a block for each of the eight modules with one line per sub-test, and the
 * fault summary between two closing lines. WriteReport passes the text to the atomic file writer.
 * LogReport copies the lines into the message log up to the first closing line, so the summary is
 * not logged. OperatingSystemText gives the distribution name, kernel release and word size for
 * the header.
 */
#include "engine/SelfTestReport.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "driver/ModelCode.h"
#include "platform/AtomicFile.h"
#include "platform/Format.h"
#include "platform/Messages.h"

namespace selftest {

namespace {

constexpr double kSoftwareVersion = 11.9;
constexpr int kSoftwareBuild = 0;
constexpr const char* kIndent = "              ";  // 14 spaces

// " Fail Pin 3,17," for a failed pin sub-test.
std::string failedPins(const State& s, int m, int subTest) {
  std::string out;
  // Pins are numbered from 1 in the text, each followed by a comma; bad pins 2 and 16 give "Pin
  // 3,17,".
  for (int p = 0; p < kPins; ++p)
    if (!s.good(m, subTest, p)) out += std::to_string(p + 1) + ",";
  return out.empty() ? out : "Pin " + out;
}

std::string statusLine(const State& s, int m, int subTest) {
  const int status = s.sub[static_cast<std::size_t>(m)][static_cast<std::size_t>(subTest)];
  std::string line(ReportText(status));
  // Pins are listed only for a Fail, and never for the ID check.
  if (status == kFail && subTest != kIdCheck) line += failedPins(s, m, subTest);
  return line;
}

}  // namespace

std::string ReportText(const State& s, const ReportHeader& h) {
  const std::string& model = ProgrammerModelName();
  std::ostringstream r;
  r << model << " self test report on " << h.time << "\n";
  // 11.9 and 0 through "%1.2f.%02d" give "11.90.00".
  r << model << " software version " << platform::formatMessage("%1.2f.%02d", kSoftwareVersion, kSoftwareBuild)
    << " (For Linux)\n";
  // The firmware text follows the model name with no separator.
  r << model << h.firmware << "\n\n";
  r << "Serial number    > " << h.serial << "\n";
  r << "Production date  > " << h.date << "\n\n";
  r << "Operation System > " << h.system << "\n\n";
  r << "System -----------------------------------------------------------------------//\n\n";
  r << "1>RAM    " << ReportText(s.item[kRam]) << "\n";
  r << "2>BIOS   " << ReportText(s.item[kBios]) << "\n";
  r << "3>EEPROM " << ReportText(s.item[kEeprom]) << "\n\n";
  r << "Module -----------------------------------------------------------------------//\n\n";
  for (int m = 0; m < 8; ++m) {
    // The module number is written as one hex digit.
    r << "Module" << platform::formatMessage("%X", m) << " " << ReportText(s.module(m)) << " IDCheck  "
      << statusLine(s, m, kIdCheck) << "\n";
    r << kIndent << "TTLLevel " << statusLine(s, m, kTtlLevel) << "\n";
    for (int k = 0; k < 4; ++k)
      r << kIndent << "DAC" << platform::formatMessage("%X", k) << " " << statusLine(s, m, kDac0 + k) << "\n";
    r << kIndent << "Ground " << statusLine(s, m, kGround) << "\n";
    r << kIndent << "Diode " << statusLine(s, m, kDiode) << "\n\n";
  }
  r << kClosingLine << "\n";
  r << (s.faultFound() ? "Faults found: see the lines marked Fail or Abort above.\n" : "No fault found.\n");
  r << kClosingLine << "\n";
  return r.str();
}

bool WriteReport(const std::filesystem::path& file, const std::string& text) {
  return platform::WriteFileAtomically(file, text);
}

void LogReport(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // Stops at the first closing line, so the fault summary and the second closing line stay out
    // of the log.
    if (line == kClosingLine) break;
    LogMessage(first ? 3 : 1, "%s", line.c_str());
    first = false;
  }
}

std::string OperatingSystemText() {
  std::string name = "Linux";
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line))
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      // The value after the key with its surrounding quotes stripped; the last such line wins, and
      // "Linux" stays when the file or line is missing.
      name = line.substr(12);
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    }
  struct utsname u {};
  if (::uname(&u) == 0)
    name += std::string(" ") + u.release + ", " + (std::string(u.machine).find("64") != std::string::npos ? "64-bit" : "32-bit");
  return name;
}

}  // namespace selftest
