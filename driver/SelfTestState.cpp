/*
 * Translates a self-test status into the dialog's short label, the report's text and the dialog's
 * colour. Any value outside the four active statuses, kNotTested included, gets an empty label,
 * "Not tested" and colour 0.
 */
#include "driver/SelfTestState.h"

namespace selftest {

std::string_view DialogText(int status) {
  switch (status) {
    case kTesting: return "Test";
    case kPass: return "Pass";
    case kFail: return "Fail";
    case kAbort: return "Abort";
    default: return "";
  }
}

std::string_view ReportText(int status) {
  switch (status) {
    case kTesting: return "Still testing";
    case kPass: return "Pass ";
    case kFail: return "Fail ";
    case kAbort: return "Abort";
    default: return "Not tested";
  }
}

std::uint32_t DialogColour(int status) {
  switch (status) {
    // In the 0x00BBGGRR layout 0xFFFF is full red and green, 0x8000 half green, 0xFF full red, and
    // 0x80FFFF adds half blue to red and green.
    case kTesting: return 0xFFFF;
    case kPass: return 0x8000;
    case kFail: return 0xFF;
    case kAbort: return 0x80FFFF;
    default: return 0;
  }
}

}  // namespace selftest
