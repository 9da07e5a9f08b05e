/*
 * Supplies the default body of every virtual operation of the driver interface. Each int operation
 * answers 1 and each void one does nothing, except that CheckEcho and CheckId answer false,
 * WaitStatusAck and WaitStatusBusy answer true, and ReservedD answers 0. None of these bodies
 * writes through its out pointers, so callers see exactly the values they put there before the
 * call. A transport overrides the operations it carries, and any it leaves alone report success
 * without an exchange.
 */
#include "driver/CDrvBase.h"

int CDrvBase::WriteCmd(int) { return 1; }
int CDrvBase::WriteCmd1(int, int) { return 1; }
int CDrvBase::WriteCmd2(int, int, int) { return 1; }
int CDrvBase::WriteCmd3(int, int, int, int) { return 1; }
// The out byte keeps the caller's value. EchoTest pre-fills the inverse of each pattern, so with
// this body every round mismatches and the test fails even though the call reported success.
int CDrvBase::WriteCmdRead(int, std::uint8_t*) { return 1; }
int CDrvBase::WriteCmdXfer(int, int, std::uint8_t*) { return 1; }
int CDrvBase::WriteCmd1Xfer(int, int, int, std::uint8_t*) { return 1; }
int CDrvBase::WriteCmd2Xfer(int, int, int, int, std::uint8_t*) { return 1; }
int CDrvBase::WriteData(int) { return 1; }
int CDrvBase::XferData(int, std::uint8_t*) { return 1; }
int CDrvBase::WaitReady() { return 1; }
int CDrvBase::ReadData(std::uint8_t*) { return 1; }
int CDrvBase::SetXferParam(int) { return 1; }
int CDrvBase::WriteBlock(const void*, int) { return 1; }
// None of *count, *failed or *failByte is written here, so a caller that has not set *failed reads
// whatever was there before.
int CDrvBase::ProgramBlocks(const void*, std::uint16_t, int*, int*, std::uint8_t*, std::uint8_t) { return 1; }
int CDrvBase::ReadBlock(void*, int) { return 1; }
int CDrvBase::OpenPort(int) { return 1; }
void CDrvBase::ReservedA() {}
// 1 is the interface's "version too old" answer, not "ready", which is 2.
int CDrvBase::OpenDriver() { return 1; }
int CDrvBase::OpenPlugIns(int, int) { return 1; }
int CDrvBase::InitPortResource(PortResource*, int) { return 1; }
int CDrvBase::RegisterPort() { return 1; }
int CDrvBase::ReservedB() { return 1; }
void CDrvBase::Startup() {}
void CDrvBase::Shutdown() {}
void CDrvBase::ReservedC() {}
void CDrvBase::ResetHardware() {}
void CDrvBase::ResetHardwareByte() {}
void CDrvBase::ResetHardwareSpp() {}
bool CDrvBase::CheckEcho() { return false; }
int CDrvBase::DetectPortMode(int*) { return 1; }
bool CDrvBase::CheckId() { return false; }
// 1 read as a ModelCode is Vextor1S, so an unoverridden driver never identifies as
// kConnectedModel. The same holds for Connect below.
int CDrvBase::IdentifyModel(int) { return 1; }
int CDrvBase::ReservedD(int) { return 0; }
int CDrvBase::Connect(int) { return 1; }
bool CDrvBase::WaitStatusAck(int) { return true; }
bool CDrvBase::WaitStatusBusy(int) { return true; }
int CDrvBase::EppWriteCmd(int) { return 1; }
int CDrvBase::EppWriteData(int) { return 1; }
int CDrvBase::EppReadData(std::uint8_t*) { return 1; }
int CDrvBase::BytWriteCmd(int) { return 1; }
int CDrvBase::BytWriteData(int) { return 1; }
int CDrvBase::BytReadData(std::uint8_t*) { return 1; }
int CDrvBase::SppWriteCmd(int) { return 1; }
int CDrvBase::SppWriteData(int) { return 1; }
int CDrvBase::SppReadData(std::uint8_t*) { return 1; }
int CDrvBase::ShowId() { return 1; }
int CDrvBase::Flush() { return 1; }
