#pragma once
// What every device command does before it reaches the group, in the window
// and on the command line alike.

// The programmer must answer (the connection check, which re-opens a
// machine that went away); then, when `scanModules`, the module scan fixes
// the master and the modules taking part. Logs why and returns false when
// the command must not run: no group, no answer, a failed scan, or no
// module present.
bool PrepareDeviceCommand(bool scanModules = true);
