#pragma once
// The message log: the most recent lines in memory, written in batches to a
// plain-text log file in the user folder. The Qt view draws `Lines()`; the
// console front end keeps one too, so the log file exists either way.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct CMsgLine {
  CMsgLine() = default;
  CMsgLine(int level, std::string text) : m_Level(static_cast<std::int16_t>(level)), m_Text(std::move(text)) {}
  std::int16_t m_Level = 0;
  std::string m_Text = std::string(32, '-');
};

// Colour and weight of a line by level.
struct MsgLineStyle {
  int red, green, blue;
  bool bold;
};
MsgLineStyle StyleForLevel(int level);

class CMsgLog {
 public:
  // More than kHoldLimit lines send all but the newest kKeepLines to the file.
  static constexpr std::size_t kHoldLimit = 100;
  static constexpr std::size_t kKeepLines = 50;
  static constexpr std::size_t kMaxLineLength = 511;

  // The log path starts as the user folder followed by "Message8gx".
  explicit CMsgLog(std::filesystem::path userFolder);
  // Flushes every held line to the file.
  ~CMsgLog();
  CMsgLog(const CMsgLog&) = delete;
  CMsgLog& operator=(const CMsgLog&) = delete;

  void AddLine(int level, std::string_view text);
  [[gnu::format(printf, 3, 4)]] void AddLineF(int level, const char* fmt, ...);

  // The file becomes user folder + name + "_" + local time + ".log", created
  // empty and exclusively: when that name is taken (another run started in
  // the same second), "_2", "_3" … up to kMaxSameSecondLogs come before
  // ".log". `when` defaults to now.
  static constexpr int kMaxSameSecondLogs = 999;
  void SetLogName(std::string_view name);
  void SetLogName(std::string_view name, const std::tm& when);
  static std::string LogFileName(std::string_view name, const std::tm& when);

  // Appends every held line to the file and clears them.
  void FlushAll();
  // The closing statistics lines (level 0).
  void AppendSummary(std::int32_t currentCount, std::int32_t currentFailure, std::int32_t targetCount,
                     std::int32_t maxFailure);

  const std::vector<CMsgLine>& Lines() const { return m_Lines; }
  const std::filesystem::path& LogPath() const { return m_LogPath; }
  // The text drawn for line i: ">>" before the last line, two blanks before
  // the others.
  std::string DisplayText(std::size_t i) const;

  // Vertical scroll position that keeps the last line visible: unchanged
  // when every line fits below `current`, else lines × lineHeight −
  // clientHeight, never below 0.
  static int ScrollForLastLine(std::size_t lines, int lineHeight, int clientHeight, int current);

  // Makes this log the one whose held lines reach the file when the
  // program exits normally, is ended by SIGTERM/SIGINT/SIGHUP or dies of a
  // fatal signal or an uncaught exception. One log at a time; the
  // destructor releases it.
  void GuardAgainstLoss();

 private:
  void writeLines(std::size_t count);
  void setPath(std::filesystem::path p);

  std::vector<CMsgLine> m_Lines;
  std::filesystem::path m_UserFolder;
  std::filesystem::path m_LogPath;
  // The path as a fixed C string, for the signal handler.
  char m_LogPathC[1025] = {};

  friend struct MsgLogGuard;
};
