#include "driver/usb/UsbStartup.h"

#include "driver/ModelCode.h"
#include "driver/usb/CDrvUSB.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Ui.h"

namespace {

void setLine(int index, const std::string& text) {
  if (platform::Ui* ui = platform::currentUi()) ui->setSystemInfoLine(index, text);
}

void setLogName(const std::string& name) {
  if (platform::Ui* ui = platform::currentUi()) ui->setLogName(name);
}

void beep(int hz, int ms) {
  if (platform::Ui* ui = platform::currentUi()) ui->beep(hz, ms);
}

}  // namespace

int UsbStartupConnection(CDrvUSB& drv) {
  const std::string& model = ProgrammerModelName();
  int code = 0;
  // Connect is tried only when a bridge exists or one can be selected; otherwise code stays 0.
  if (drv.bridge() || drv.SelectBridge()) code = drv.Connect(0);

  if (code == static_cast<int>(kConnectedModel)) {
    setLogName(drv.machineId());
    if (drv.backend().isVirtual()) LogMessage(1, "VIRTUAL programmer on a virtual USB bus: no hardware is used");
    std::uint32_t v = 0;
    // The version is read first so the stored value is current. Fields print in hex, so 0x01001A00
    // shows as "1.00.1a.00".
    drv.bridge()->ReadDriverVersion();
    drv.bridge()->GetDriverVersion(&v);
    const std::string version = platform::formatMessage("USB driver version : %x.%02x.%02x.%02x", v >> 24,
                                                        (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    LogMessage(1, "%s", version.c_str());
    setLine(0, version);
    const std::string speed = drv.link().highSpeed ? "USB communication Spec : USB 2.00"
                                                   : "USB communication Spec : USB 1.10";
    LogMessage(1, "%s", speed.c_str());
    setLine(1, speed);
    LogMessage(1, "Found %s - %s", model.c_str(), drv.machineId().c_str());
    drv.ShowId();
    return code;
  }

  setLogName("Message");
  for (int i = 0; i < 3; ++i) setLine(i, "");
  LogMessage(5, "%s not found !", model.c_str());
  const std::string why = drv.backend().describeNoMachine();
  if (!why.empty()) LogMessage(5, "%s", why.c_str());
  return code;
}

bool ConnectionRecheck(CDrvBase& drv) {
  // USB drivers use their own check; other drivers need both the echo and the identification
  // check, and the second is skipped if the first fails.
  if (auto* usbDriver = dynamic_cast<CDrvUSB*>(&drv)) return usbDriver->CheckConnection();
  return drv.CheckEcho() && drv.CheckId();
}

void PlayPassTone() { beep(4500, 100); }

void PlayFailTone() {
  // The fail tone is two low beeps, 80 ms and 100 ms, with a 60 ms pause between them.
  beep(600, 80);
  platform::sleepMs(60);
  beep(600, 100);
}
