#pragma once
// The port plug-in, in the program's own process: it performs the plug-in
// messages as register transfers on the claimed port. Two flavours per
// port: E does EPP cycles (the port chip does the hand-shake), B does the
// byte-mode cycles (four transfers per byte, strobed by the control lines).
//
// E tries each EPP cycle at most `transfer parameter` times (a cycle the
// programmer does not answer ends as an EPP time-out and counts as not
// done); B polls the programmer's ready line (status bit 5) as many times
// before each byte. When the programmer keeps it waiting that long, the
// plug-in answers with the status of what is left, so the transport can
// resume.
#include <vector>

#include "driver/lpt/PlugIn.h"
#include "driver/lpt/PortBackend.h"

namespace lpt {

enum class PlugInFlavour { Epp, Byte };

class CPortPlugIn : public PlugIn {
 public:
  static constexpr std::uint32_t kVersion = 163;

  CPortPlugIn(PlugInFlavour flavour, PortBackend& port, const OpenData& open);

  int Call(Msg message, PlugInParams& params) override;
  const std::string& name() const override { return name_; }
  // "VXKPE1", "VXKPB3" ... by the port base.
  static std::string NameFor(PlugInFlavour flavour, int portBase);

 private:
  enum class Step { Cmd, Data, Read };
  int Run(const std::vector<std::pair<Step, std::uint8_t>>& steps, PlugInParams& params);
  int Block(Msg message, PlugInParams& params, bool resume);
  static int LeftStatus(int writesLeft, bool readLeft);

  bool Ready();
  bool Epp(std::uint16_t reg, bool write, std::uint8_t& b);
  bool Command(std::uint8_t b);
  bool Data(std::uint8_t b);
  bool ReadByte(std::uint8_t& b);
  bool SetDirection(bool in);

  PlugInFlavour flavour_;
  PortBackend& port_;
  std::string name_;
  std::uint32_t param_;
  int direction_ = -1;  // EPP: control last written (0 out, 1 in)
  // Block progress, kept between a block message and its resumes.
  std::int32_t blockDone_ = 0;   // bytes (44, 46) or blocks (45) finished
  std::int32_t inBlock_ = 0;     // 45: bytes of the current block sent
};

}  // namespace lpt
