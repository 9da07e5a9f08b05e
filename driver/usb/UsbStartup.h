#pragma once
// The connection made at start-up when hardware use is enabled: choose the
// bridge controller, connect, name the log file after the machine and fill
// the system panel's information lines.
class CDrvBase;
class CDrvUSB;

// The model code Connect found (6 = the programmer is connected, 0 = none).
int UsbStartupConnection(CDrvUSB& drv);

// Before an operation: is the programmer still there? Over USB the bridge
// must still answer (a machine that went away is looked for by its serial
// record and re-opened); then the echo and identification checks.
bool ConnectionRecheck(CDrvBase& drv);

// The operation end sounds where there is no wave output: a generated tone
// through the operator interface.
void PlayPassTone();
void PlayFailTone();
