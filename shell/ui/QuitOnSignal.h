#pragma once
// SIGTERM and SIGINT close the window the way the operator would: the
// running command is asked to stop, the state files are saved and the
// programmer is released on the normal way out. A second signal ends the
// program at once (the message log's guard still saves its lines).
#include <functional>

void QuitOnSignals(std::function<void()> quit);
