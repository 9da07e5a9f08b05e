#pragma once
// The progress dialog drawn as one line of text, for the console: the phase's
// title, the overall bar and percentage, each module's percentage (per-module
// form), the rate and the time left. A terminal redraws it in place; plain
// output prints its final form once per phase.
#include <string>

#include "shell/ProgressModel.h"

struct ProgressTiming {
  double elapsedSeconds = 0.0;  // since the dialog opened
  bool finished = false;        // the dialog closes: time taken instead of time left
};

// At most `width` characters (no control characters). The rate is shown for
// the device's data loops: the per-module form stepping by chunks, whose
// units are the bytes each module moves (loops over sectors step by one).
std::string FormatProgressLine(const ProgressModel& progress, const ProgressTiming& timing, int width);

// "0:07", "1:02:03"; "--:--" for a time not known yet.
std::string FormatDuration(double seconds);
// "512 B/s", "12.5 KiB/s", "1.20 MiB/s".
std::string FormatRate(double bytesPerSecond);
