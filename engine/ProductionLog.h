#pragma once
// The production log: one CSV row per device that mass production handled
// (passed or failed), for the spreadsheet of a production run. Rows are
// appended the way the message log appends its lines: the file is opened
// for appending, each cycle's rows go out in one write, a cut write is
// reported, and nothing already in the file is ever rewritten. A new (or
// empty) file starts with the header line. Columns are in docs/vx8.md.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ProductionRow {
  std::string time;      // local time, "YYYY-MM-DD HH:MM:SS"
  std::string station;   // the machine's ID text (serial record)
  std::string device;    // "VENDOR NAME"
  std::uint32_t checksum = 0;  // buffer checksum of the data programmed
  int socket = 0;        // module 0-7
  int cycle = 0;         // mass-production cycle, from 1
  std::string result;    // "PASS", "FAIL" or "ABORTED"
  std::string phase;     // failing phase (empty when passed)
  std::optional<std::uint32_t> address;  // failing device address, when known
};

class ProductionLog {
 public:
  static constexpr const char* kHeader =
      "time,station,device,file_checksum,socket,cycle,result,failing_phase,failing_address";

  explicit ProductionLog(std::filesystem::path path) : m_Path(std::move(path)) {}
  const std::filesystem::path& Path() const { return m_Path; }

  // Appends the rows (and the header first when the file is new or empty).
  // False, with `error` set, when the file cannot be opened or the write was
  // cut short.
  bool Append(const std::vector<ProductionRow>& rows, std::string& error) const;

  // One row as a CSV line (with its newline); text fields are quoted when
  // they hold a comma, a quote or a line break.
  static std::string Line(const ProductionRow& row);

 private:
  std::filesystem::path m_Path;
};

// Where mass production writes its log: set by the front end, else
// "Production8gx.csv" in the user folder.
std::filesystem::path ProductionLogPath();
void SetProductionLogPath(std::filesystem::path path);
// The local time in the log's format.
std::string ProductionTimeText();
