/*
 * Formats the console progress line. Helpers turn seconds and byte rates into short text, draw the
 * bar and list the active modules. FormatProgressLine then fits title, bar, percentage, module
 * list, rate and time into the width by dropping pieces until the line fits.
 */
#include "shell/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string FormatDuration(double seconds) {
  // NaN and negative times fail the first test, and anything above 99:59:59 is also unknown. For
  // example, 42 gives "0:42" and 3725 gives "1:02:05".
  if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string FormatRate(double bytesPerSecond) {
  char text[32];
  // NaN, infinite and negative rates show as unknown.
  if (!(bytesPerSecond >= 0.0) || !std::isfinite(bytesPerSecond)) return "-- B/s";
  // For example, 1536 bytes per second gives "1.5 KiB/s".
  if (bytesPerSecond < 1024.0)
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  else if (bytesPerSecond < 1024.0 * 1024.0)
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.2f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
  return text;
}

namespace {

std::string Bar(int percent, int cells) {
  // For example, 45 % of 20 cells gives 9 '#' and 11 '-'.
  const int full = std::clamp(percent, 0, 100) * cells / 100;
  return "[" + std::string(static_cast<std::size_t>(full), '#') + std::string(static_cast<std::size_t>(cells - full), '-') + "]";
}

// "0:42 1:42 5:fail": the modules taking part, failed ones marked.
std::string Modules(const ProgressModel& p) {
  std::string text;
  for (int i = 0; i < kModules; ++i) {
    const ModuleProgress& m = p.Module(i);
    if (!m.enabled) continue;
    if (!text.empty()) text += ' ';
    // A module coloured red shows "fail" instead of its percentage text.
    text += std::to_string(i) + ':' + (m.colour == kRed ? std::string("fail") : m.text);
  }
  return text;
}

}  // namespace

std::string FormatProgressLine(const ProgressModel& p, const ProgressTiming& timing, int width) {
  // The width is at least 20, so a tiny or negative width still yields a line.
  width = std::max(width, 20);
  const int percent = std::clamp(p.Percent(), 0, 100);
  char pct[8];
  std::snprintf(pct, sizeof pct, "%3d%%", percent);

  std::string tail;
  const double elapsed = timing.elapsedSeconds;
  // The rate is shown only when chunk units are bytes (per-module form with a step above 1) and
  // some time and units have passed.
  if (p.PerModule() && p.StepUnits() > 1 && elapsed > 0.0 && p.Position() > 0) tail += "  " + FormatRate(p.Position() / elapsed);
  if (timing.finished) {
    tail += "  " + FormatDuration(elapsed);
  } else {
    // The time left once there is something to go by.
    const double fraction = p.TotalUnits() ? static_cast<double>(p.Position()) / p.TotalUnits() : percent / 100.0;
    const double left = fraction >= 1.0                   ? 0.0
                        : fraction > 0.0 && elapsed >= 0.2 ? elapsed * (1.0 - fraction) / fraction
                                                           : -1.0;
    tail += "  " + FormatDuration(left) + " left";
  }
  const std::string modules = p.PerModule() ? "  " + Modules(p) : std::string();

  std::string title = p.Title();
  if (title.size() > 32) title.resize(32);
  // The bar takes what is left of the width, between 10 and 30 cells; the
  // module list and then the rate and time give way on narrow terminals.
  auto lineWith = [&](const std::string& mods, const std::string& end) {
    // The fixed part is the title, a space, two brackets, a space, four for the percentage, and
    // the module and tail texts. For example, a 10-character title with no modules and a
    // 20-character tail on 80 columns gives 38, so the bar gets min(30, 42) = 30 cells.
    const int fixed = static_cast<int>(title.size() + 1 + 2 + 1 + 4 + mods.size() + end.size());
    const int cells = std::min(30, width - fixed);
    if (cells < 10) return std::string();
    return title + ' ' + Bar(percent, cells) + ' ' + pct + mods + end;
  };
  // Tries the full line, then without modules, then without rate and time; the first that leaves
  // at least 10 bar cells wins.
  for (const auto& [mods, end] : {std::pair{modules, tail}, std::pair{std::string(), tail}, std::pair{std::string(), std::string()}}) {
    std::string line = lineWith(mods, end);
    if (!line.empty()) return line;
  }
  // When even the bare bar does not fit, only the title and percentage remain, cut to the width.
  std::string line = title + ' ' + pct;
  if (static_cast<int>(line.size()) > width) line.resize(static_cast<std::size_t>(width));
  return line;
}
