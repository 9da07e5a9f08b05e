#pragma once
// The memory group (group code 3002) of devices programmed sector by
// sector, each sector in three steps of one family function steered by
// "_BUF_EFPMode": 0 before the sector's data (the family opens the sector,
// pass mask reported), the sector's data as plain blocks, 2 after the data,
// 4 to finish the sector (pass mask reported). "_BUF_Address" holds the
// sector's first word and "_BUF_ExitAddress" the word after its last.
// Sectors come from the device's sector table, or are all the record's
// sector size in words. Everything but the programming step is TMemGroup's.
#include <cstdint>

#include "engine/TMemGroup.h"

class TEFPMemGroup : public TMemGroup {
 public:
  TEFPMemGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);

  // The TMemGroup checks, and start, end + 1, erase start and erase end + 1
  // all on sector boundaries.
  bool ValidateAddressOptions() override;

  // Programs the operation range sector by sector with `function`. A module
  // failing step 0 or 4 is named and dropped, the loop goes on with the
  // others. False when the device has no sectors, the function is unbound
  // or could not run, a write failed, the closing command was refused or
  // the operator aborted.
  virtual int SectorLoop(const char* title, const char* function);

 protected:
  // "_FUN_PROG" and "_FUN_DNLDPROG" must both exist.
  bool RequireProgram() override;
  // Unlock, then "Programming ....." with the sector loop; no second pass.
  bool ProgramStep(bool programFlag) override;

 private:
  // The device's sectors are usable: a sector size, and for a sector-table
  // number a table this program has. Logs why not.
  bool HasSectors();
  // Runs `function` in step `mode` (watchdog 20 s); with `reportModules`
  // the modules the pass mask leaves out are named and dropped.
  bool RunStep(const char* title, const char* function, std::uint32_t mode, bool reportModules);
};
