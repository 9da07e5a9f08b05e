#pragma once
// The port plug-in protocol: numbered messages with a parameter block, and
// the status codes that tell the transport how far a message got. The
// plug-in does the programmer's byte, block and hand-shake cycles; when the
// programmer keeps it waiting it answers "busy" (nothing done) or the
// status of what is left, and the transport sends the message that resumes
// from there.
#include <cstdint>
#include <string>

namespace lpt {

enum class Msg : int {
  WriteCmd = 29,
  WriteCmd1 = 30,
  WriteCmd2 = 31,
  WriteCmd3 = 32,
  WriteCmdRead = 33,
  WriteCmdXfer = 34,
  WriteCmd1Xfer = 35,
  WriteCmd2Xfer = 36,
  WriteData = 37,      // d1
  XferData = 38,       // d1, then a read
  WaitReady = 39,
  ReadData = 41,
  SetXferParam = 43,
  WriteBlock = 44,
  ProgramBlocks = 45,
  ReadBlock = 46,
  Version = 47,
  WriteData2 = 57,     // d1, d2
  WriteData3 = 58,     // d1, d2, d3
  WriteDataXfer = 59,  // d1, then d2 and a read
  WriteData2Xfer = 60, // d1, d2, then d3 and a read
  WriteBlockMore = 62,
  ProgramBlocksMore = 63,
  ReadBlockMore = 64,
};

// Status codes. Busy: nothing was done, send the same message again.
// 3-5: one to three data writes are left; 6: a read is left; 7-9: one to
// three data writes followed by a read are left; 10-12: the block message
// is under way. Anything else: done.
inline constexpr int kStatusDone = 1;
inline constexpr int kStatusBusy = 2;
inline constexpr int kStatusBlockWriteMore = 10;
inline constexpr int kStatusProgramMore = 11;
inline constexpr int kStatusBlockReadMore = 12;

struct VersionRecord {
  std::uint32_t version = 0;
  std::string text;
};

// The parameter block: arguments in, results out.
struct PlugInParams {
  std::uint32_t value = 0;            // message 43
  VersionRecord* version = nullptr;   // message 47
  std::uint8_t result = 0;            // the byte of read messages
  std::uint8_t cmd = 0, d1 = 0, d2 = 0, d3 = 0;
  std::uint8_t* buffer = nullptr;     // block messages
  std::uint16_t blockSize = 0;        // message 45
  std::int32_t length = 0;            // messages 44, 46: length; 45: block count in, blocks after the failing one out
  std::int32_t failed = 0;            // message 45, out
  std::uint8_t failByte = 0;          // message 45, out
  std::uint8_t option = 0;            // message 45
};

// What the plug-ins are handed when they open.
struct OpenData {
  int portBase = 0;
  std::uint32_t transferParam = 20000;
};

class PlugIn {
 public:
  virtual ~PlugIn() = default;
  // One call: the message with the parameter block; returns the status.
  virtual int Call(Msg message, PlugInParams& params) = 0;
  virtual const std::string& name() const = 0;
};

}  // namespace lpt
