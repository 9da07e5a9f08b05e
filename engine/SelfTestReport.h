#pragma once
// The self-test report: its text, the file it goes to, and its copy in the
// message log.
#include <filesystem>
#include <string>

#include "driver/SelfTestState.h"

namespace selftest {

struct ReportHeader {
  std::string time;        // asctime form, with its line break
  std::string firmware;    // the identification string after the model name
  std::string serial;      // machine ID text
  std::string date;        // production date "dd/mm/20yy"
  std::string system;      // operating-system text
};

inline constexpr const char* kClosingLine =
    ":==============================================================================:";

std::string ReportText(const State& state, const ReportHeader& header);
// Written through a temporary file; false when it could not be.
bool WriteReport(const std::filesystem::path& file, const std::string& text);
// The report's lines into the log: the first at level 3, the others at
// level 1, up to the closing line.
void LogReport(const std::string& text);
// The operating system in words, for the report.
std::string OperatingSystemText();

}  // namespace selftest
