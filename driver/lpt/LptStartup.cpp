/*
 * Makes the parallel-port connection at start-up. tryChoice tests the saved port or user address
 * through Connect. When nothing answers and the port is not fixed, LPT1 to LPT3 are tried in turn,
 * and the operator may be asked to retry. On a connection, the driver's info lines, the machine
 * record's serial text and the ID text go to the UI. Otherwise the returned code picks the message
 * logged.
 */
#include "driver/lpt/LptStartup.h"

#include "driver/DriverAlgorithms.h"
#include "driver/DriverGlobals.h"
#include "driver/MachineRecord.h"
#include "driver/ModelCode.h"
#include "driver/lpt/CDrvLPT.h"
#include "platform/Messages.h"
#include "platform/Ui.h"

namespace {

void setLine(int index, const std::string& text) {
  if (platform::Ui* ui = platform::currentUi()) ui->setSystemInfoLine(index, text);
}

int tryChoice(CDrvLPT& drv, const lpt::PortChoice& choice, const std::string& model) {
  if (choice.lptIndex == lpt::PortChoice::kUserAddress) {
    LogMessage(1, "Test %s On I/O Port %Xh .....", model.c_str(), static_cast<unsigned>(choice.userAddress));
    return drv.Connect(static_cast<int>(choice.userAddress));
  }
  LogMessage(1, "Test %s On LPT %d .....", model.c_str(), choice.lptIndex + 1);
  return drv.Connect(choice.base());
}

}  // namespace

LptConnection LptStartupConnection(CDrvLPT& drv, lpt::PortChoice& choice, bool askRetry) {
  const std::string& model = ProgrammerModelName();
  LptConnection result;
  int code = 0;
  std::string firstProblem;
  for (;;) {
    code = tryChoice(drv, choice, model);
    // Only the first problem is kept, because the search and the retries that follow would replace
    // it with the problems of other ports.
    if (firstProblem.empty()) firstProblem = drv.portProblem();
    if (code == 0 && choice.fixedPort == 0) {
      // The search stops at the first base that answers non-zero. It records that index in the
      // caller's choice, so the next connection uses the port that answered.
      for (int i = 0; i < 3 && code == 0; ++i) {
        LogMessage(1, "Now test %s On LPT %d ...!", model.c_str(), i + 1);
        code = drv.Connect(lpt::kLptBases[i]);
        if (code != 0) choice.lptIndex = i;
      }
    }
    // The retry question is asked only when nothing answered and someone can be asked.
    if (code != 0 || !askRetry) break;
    if (!AskOkCancel("%s not found, do you want to retry ?", model.c_str())) break;
  }
  result.code = code;

  if (code == static_cast<int>(kConnectedModel)) {
    if (choice.lptIndex == lpt::PortChoice::kUserAddress)
      LogMessage(1, "%s at I/O Port %Xh", model.c_str(), static_cast<unsigned>(choice.userAddress));
    else
      LogMessage(1, "%s at LPT %d", model.c_str(), choice.lptIndex + 1);
    setLine(0, drv.infoLine(0));
    setLine(1, drv.infoLine(1));
    MachineRecord record;
    if (ReadMachineRecord(drv, record)) result.machineId = record.serialText();
    // When the record cannot be read or its serial text is empty, the log keeps the name
    // "Message".
    if (platform::Ui* ui = platform::currentUi()) ui->setLogName(result.machineId.empty() ? "Message" : result.machineId);
    setLine(2, ShowIdText(drv));
    return result;
  }
  if (platform::Ui* ui = platform::currentUi()) ui->setLogName("Message");
  // Code 0 means nothing answered. The Vextor8S code gets the upgrade notice, and any other
  // non-zero code is reported as an unmatched device.
  if (code == 0) {
    LogMessage(5, "%s not found !", model.c_str());
    if (!firstProblem.empty()) LogMessage(5, "%s", firstProblem.c_str());
  } else if (code == static_cast<int>(ModelCode::Vextor8S)) {
    LogMessage(5, "Hardware incompatible error!");
    ShowInfo("You need to upgrade the hardware to Vextor-8GX. Please contact your local distributor to purchase upgrade kit.");
  } else {
    LogMessage(5, "Found an unmatch Device!");
  }
  return result;
}
