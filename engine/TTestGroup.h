#pragma once
// The simple test group: memories that need no programming algorithm of
// their own, the non-volatile (battery-backed) static RAMs and the
// ferroelectric RAMs. Power-on is the family's power-on alone, and a block
// transfer hands each chunk to the module routine in one write with no
// status to read: a RAM write cannot fail on the modules' side.
//
// So the parts are checked by reading them back: the verify step (Verify,
// and Program's verify pass) reads every working module in turn through
// the read routine, that module being the one the modules answer for (the
// master module variable), and compares what it holds with the buffer. A
// module that differs fails alone; the others go on.
#include "engine/TMemGroup.h"

class TTestGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  ~TTestGroup() override;

  // "_FUN_POWERON" and its result, without the module handshake.
  int PowerOn() override;
  // Each chunk (the fill value, overlaid with the buffer when the source is
  // the buffer) in one WriteBlock, watchdog 60 s, no status read;
  // "_BUF_Address" = first; a user break logs the byte position reached; a
  // final command 0 closes the transfer.
  int TransferBlocks(const char* title, ReportMode reportMode, TransferSource source, std::uint8_t fill,
                     std::uint32_t first, std::uint32_t last) override;
  // Read-back verify of every working module against the buffer, at the
  // nominal supply, inside the running operation.
  int VerifyDevice() override;
  // The read-back verify runs at the nominal supply only: "Verify Option"
  // chooses nothing here.
  UnavailableOptions OptionsUnavailable() override {
    UnavailableOptions u = TMemGroup::OptionsUnavailable();
    u.Radio(0);
    return u;
  }
};
