#include "engine/ProductionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/Folders.h"
#include "platform/Format.h"

namespace {

std::filesystem::path g_LogPath;

std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string ProductionLog::Line(const ProductionRow& r) {
  std::string line = Field(r.time) + "," + Field(r.station) + "," + Field(r.device) + "," +
                     platform::formatMessage("%08X", r.checksum) + "," + std::to_string(r.socket) + "," +
                     std::to_string(r.cycle) + "," + Field(r.result) + "," + Field(r.phase) + ",";
  if (r.address) line += platform::formatMessage("%X", *r.address);
  return line + "\n";
}

bool ProductionLog::Append(const std::vector<ProductionRow>& rows, std::string& error) const {
  if (rows.empty()) return true;
  const int fd = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + m_Path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size == 0) text = std::string(kHeader) + "\n";
  for (const ProductionRow& r : rows) text += Line(r);
  // One write for the whole cycle, so that rows never interleave with
  // another writer's and a cut write is seen as such.
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "write to " + m_Path.string() + " failed: " + (n < 0 ? std::strerror(errno) : "nothing written");
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && ok) {
    error = "closing " + m_Path.string() + " failed: " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

std::filesystem::path ProductionLogPath() {
  return g_LogPath.empty() ? engine::InUserFolder("Production8gx.csv") : g_LogPath;
}

void SetProductionLogPath(std::filesystem::path path) { g_LogPath = std::move(path); }

std::string ProductionTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}
