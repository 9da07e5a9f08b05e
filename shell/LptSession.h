#pragma once
// The parallel-port program's driver object: the port choice read from
// "LptNum.dat" in the user folder, the driver started on the first port
// that can be claimed, the start-up connection on the chosen port; at the
// end the port handed back and the choice saved.
#include <filesystem>
#include <memory>
#include <string>

#include "driver/lpt/CDrvLPT.h"
#include "driver/lpt/PortBackend.h"
#include "driver/lpt/PortChoice.h"
#include "shell/ProgrammerSession.h"
#include "shell/Startup.h"

namespace shell {

class LptSession : public ProgrammerSession {
 public:
  // `lptNumber` 1-3 fixes the port for this run (the saved choice is left
  // as it is); 0 takes the saved choice. `askRetry` false: a programmer
  // that does not answer is not asked about again (the command line).
  LptSession(std::unique_ptr<lpt::PortBackend> backend, bool isVirtual, std::filesystem::path userFolder,
             int lptNumber, bool askRetry);
  ~LptSession() override;
  LptSession(const LptSession&) = delete;
  LptSession& operator=(const LptSession&) = delete;

  CDrvBase& Base() override { return m_Driver; }
  CDrvLPT& Driver() { return m_Driver; }
  bool IsVirtual() const override { return m_Virtual; }
  int Connect() override;
  const std::string& Serial() const override { return m_Serial; }

  const lpt::PortChoice& Choice() const { return m_Choice; }
  // The Parallel Port command's new choice: used by the next Connect and
  // saved at the end.
  void SetChoice(const lpt::PortChoice& choice) {
    m_Choice = choice;
    m_SaveChoice = true;
  }

 private:
  CDrvLPT m_Driver;
  bool m_Virtual;
  std::filesystem::path m_ChoiceFile;
  lpt::PortChoice m_Choice;
  bool m_SaveChoice = true;
  bool m_AskRetry;
  std::string m_Serial;
};

// The port backend the choice asks for: Linux ppdev, or virtual ports with
// the scenario's machines on LPT1-3. Null with `error` set when the
// scenario cannot be read.
std::unique_ptr<lpt::PortBackend> MakePortBackend(const ConnectionChoice& choice, std::string& error);

// The session the command line asks for (USB or parallel port); null with
// `error` set when its virtual programmer cannot be built.
std::unique_ptr<ProgrammerSession> OpenSession(const ConnectionChoice& choice, const std::filesystem::path& userFolder,
                                               bool askRetry, std::string& error);

}  // namespace shell
