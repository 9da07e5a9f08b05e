#pragma once
// The address-table page group (group code 2502) whose module routine takes
// one page at a time and answers each with a status byte: per segment the
// segment function runs, then the segment's pages go out each by itself
// (the page as a block, then one status byte read back). A module that
// fails a page is named by the page's word range between commands 15
// (routines paused) and 14 (resumed), and the loop goes on with the next
// page. The buffer holds the packed image: the buffer offset runs on from
// the first segment through all the others.
#include "engine/TNewAddTabGroup.h"

class TTMMSMemGroup : public TNewAddTabGroup {
 public:
  TTMMSMemGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);

  // Program and verify send the operation range page by page; false when
  // the driver failed, a segment function could not run, a segment is not
  // a whole number of pages or a closing command was refused.
  int PageLoop(const char* title) override;
};
