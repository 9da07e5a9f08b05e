#pragma once
// Mass production as the front ends see it: the statistic alarm and the
// report of each cycle (one line per socket in vx8, the counters in the
// window). The loop itself, the insertion test and the half switching are
// members of TProgramableDevGroup (MassProduction.cpp).
#include <functional>
#include <vector>

#include "engine/ModuleFailures.h"

// The statistic alarm after an operation (only when it is enabled): the
// failure limit, the target reached, or 8 or fewer devices left.
void CheckStatistics();

struct SocketOutcome {
  int module = 0;
  enum Result { Passed, Failed, Aborted } result = Passed;
  ModuleFailure failure;  // where it failed (Failed only)
};

struct CycleReport {
  int cycle = 0;
  bool concurrent = false;
  int workHalf = 1;  // concurrent mode: 1 = modules 0-3, 0 = modules 4-7
  std::vector<SocketOutcome> sockets;  // the devices handled, by module
};

// Called after every cycle that handled devices; empty to stop reporting.
void SetCycleObserver(std::function<void(const CycleReport&)> observer);
