#pragma once
// The one driver object of a running program, whichever way it reaches the
// programmer (USB or the parallel port, real or virtual): it is installed
// as g_Driver for the session's lifetime and connects on request.
#include <string>

class CDrvBase;

namespace shell {

class ProgrammerSession {
 public:
  virtual ~ProgrammerSession() = default;

  virtual CDrvBase& Base() = 0;
  virtual bool IsVirtual() const = 0;
  // Get connection: logs the virtual mark first when virtual, connects,
  // stores the connection state in g_SystemState and returns the model code
  // (6 = connected).
  virtual int Connect() = 0;
  // The connected machine's ID text (empty when none answered).
  virtual const std::string& Serial() const = 0;
};

}  // namespace shell
