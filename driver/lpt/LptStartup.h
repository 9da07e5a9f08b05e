#pragma once
// The connection made at start-up over the parallel port: try the chosen
// port, search LPT1-3 when the choice is not fixed, ask whether to retry,
// and report what answered.
#include <string>

#include "driver/lpt/PortChoice.h"

class CDrvLPT;

struct LptConnection {
  int code = 0;            // the model code (6 = the programmer is connected)
  std::string machineId;   // the serial record's text, when connected
};

// `askRetry` false: a programmer that does not answer is not asked about
// again (the command line has no one to ask).
LptConnection LptStartupConnection(CDrvLPT& drv, lpt::PortChoice& choice, bool askRetry);
