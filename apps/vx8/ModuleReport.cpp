/*
 * Collects failure reasons for the eight modules from the operation's message lines and prints one
 * result line per module plus a total. Observe is fed the message texts in order and keeps state
 * between calls. That state is a flag after an ID mismatch for the "Module N ManCode" lines that
 * follow, and the last "Device Address" line seen for later data-mismatch lines. Report then
 * combines each module's state with the present, silent and cut masks. It counts every module in
 * exactly one bucket and adds a detail for failed modules. Summary prints the counts Report
 * returned, as one JSON event or one text line.
 */
#include "apps/vx8/ModuleReport.h"

#include <ostream>

#include "apps/vx8/JsonLines.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Format.h"

namespace vx8cli {

namespace {

// The module number a line ends with or names after "Module " (hex digit).
int ModuleDigit(char c) {
  // Only '0' to '7' are accepted, one per module. Anything else gives -1, and callers then ignore
  // the line.
  if (c >= '0' && c <= '7') return c - '0';
  return -1;
}

std::string Trim(std::string_view s) {
  // Leading spaces and colons are skipped, but only trailing spaces are cut. For example, ": 1234h
  // " gives "1234h". A text made only of spaces and colons gives an empty string.
  const auto first = s.find_first_not_of(" :");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

const char* ResultName(std::uint8_t state) {
  switch (state) {
    case kStateWorking: return "passed";
    case kStateFailed: return "failed";
    case kStateOverCurrent: return "over-current";
    case kStateIdle: return "idle";
    case kStateNotUsed: return "not used";
    case kStateNoDevice: return "no device";
    default: return "unknown";
  }
}

}  // namespace

void ModuleReport::Observe(std::string_view text) {
  constexpr std::string_view kDeviceAddress = "Device Address";
  constexpr std::string_view kErrorOn = " error on Module ";
  constexpr std::string_view kModule = "Module ";
  // "Device ID Code unmatched !", then "Module 2 ManCode 0001 DevCode 0020"
  // per module: the codes the module read are its reason.
  if (text.starts_with("Device ID Code unmatched")) {
    // While this flag is set, "Module N ManCode" lines are read as mismatch reasons. Any other
    // kind of line clears it further down.
    m_IdMismatch = true;
    return;
  }
  if (m_IdMismatch && text.starts_with(kModule) && text.find("ManCode") != std::string_view::npos) {
    const int m = text.size() > kModule.size() ? ModuleDigit(text[kModule.size()]) : -1;
    if (m >= 0 && m_Phase[static_cast<std::size_t>(m)].empty())
      m_Phase[static_cast<std::size_t>(m)] = "Device ID Code unmatched: " + Trim(text.substr(kModule.size() + 1));
    return;
  }
  // Any line that is neither the mismatch header nor a ManCode line ends the mismatch run.
  m_IdMismatch = false;
  if (text.starts_with(kDeviceAddress)) {
    // The address is remembered so that a later "Module N … Data" line can be tied to it.
    m_LastAddress = Trim(text.substr(kDeviceAddress.size()));
    return;
  }
  // The check on the size makes sure a module digit follows " error on Module " before it is read.
  if (const auto at = text.find(kErrorOn); at != std::string_view::npos && at + kErrorOn.size() < text.size()) {
    const int m = ModuleDigit(text[at + kErrorOn.size()]);
    if (m < 0 || !m_Phase[static_cast<std::size_t>(m)].empty()) return;
    // The phase is the text before " error on Module ". For example, "Verify error on Module 5 …"
    // gives "Verify". A module that already has a reason keeps its first one.
    m_Phase[static_cast<std::size_t>(m)] = std::string(text.substr(0, at));
    // "… error on Module 5 Device Address 1234h": the address in the line.
    const std::string_view rest = text.substr(at + kErrorOn.size() + 1);
    if (const auto a = rest.find(kDeviceAddress); a != std::string_view::npos && m_Address[static_cast<std::size_t>(m)].empty())
      m_Address[static_cast<std::size_t>(m)] = Trim(rest.substr(a + kDeviceAddress.size()));
    return;
  }
  // "Module 5 Device Data …": the mismatch belongs to the last address.
  if (text.starts_with(kModule) && text.size() > kModule.size() && !m_LastAddress.empty() &&
      text.find("Data") != std::string_view::npos) {
    const int m = ModuleDigit(text[kModule.size()]);
    // An address already taken from an error line is not replaced by the last address seen.
    if (m >= 0 && m_Address[static_cast<std::size_t>(m)].empty()) m_Address[static_cast<std::size_t>(m)] = m_LastAddress;
  }
}

std::string ModuleReport::Detail(int module) const {
  const ModuleFailure& recorded = m_Recorded[static_cast<std::size_t>(module)];
  std::string phase = m_Phase[static_cast<std::size_t>(module)];
  std::string address = m_Address[static_cast<std::size_t>(module)];
  // Texts seen by Observe take precedence. The recorded failure fills only what is still empty,
  // with its address formatted as hex plus "h", e.g. 0x1234 gives "1234h".
  if (recorded.failed && phase.empty()) phase = recorded.phase;
  if (recorded.failed && address.empty() && recorded.address) address = platform::formatMessage("%Xh", *recorded.address);
  if (address.empty()) return phase;
  // For example, phase "Verify" with address "1234h" gives "Verify, Device Address 1234h". An
  // address alone gives "Device Address 1234h".
  return phase.empty() ? "Device Address " + address : phase + ", Device Address " + address;
}

ModuleCounts ModuleReport::Report(const std::array<std::uint8_t, 8>& states, std::uint8_t present,
                                  std::uint8_t silent, const OperationOutcome& outcome) {
  ModuleCounts counts;
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t state = states[static_cast<std::size_t>(i)];
    const bool here = (present >> i) & 1;
    const bool cut = (outcome.cutMask >> i) & 1;
    const char* result = ResultName(state);
    // The checks run in priority order: not answering, then absent, then cut, then the module's
    // state. Each module is counted in one bucket only.
    if ((silent >> i) & 1) {
      result = "does not answer";
      ++counts.noAnswer;
    } else if (!here) {
      result = "absent";
      ++counts.absent;
    } else if (cut) {
      result = outcome.aborted ? "aborted" : "not run";
      // Cut modules count as aborted when the operation was aborted, and as not run otherwise.
      ++(outcome.aborted ? counts.aborted : counts.notRun);
    } else {
      switch (state) {
        case kStateWorking: ++counts.passed; break;
        case kStateFailed:
        case kStateOverCurrent: ++counts.failed; break;
        case kStateIdle: ++counts.idle; break;
        case kStateNotUsed: ++counts.notUsed; break;
        // Any state not listed counts as no device, matching ResultName's "unknown" text.
        default: ++counts.noDevice; break;
      }
    }
    // Only present, uncut modules that failed or hit over-current get a detail.
    const bool failed = here && !cut && (state == kStateFailed || state == kStateOverCurrent);
    const std::string detail = failed ? Detail(i) : std::string();
    if (m_Json) {
      nlohmann::json event = {{"event", "module"}, {"module", i}, {"result", result}};
      if (!detail.empty()) event["detail"] = detail;
      WriteJsonLine(m_Out, event);
    } else {
      m_Out << "Module " << i << ": " << result;
      if (!detail.empty()) m_Out << " (" << detail << ")";
      m_Out << '\n';
    }
  }
  return counts;
}

void ModuleReport::Summary(const char* operation, const ModuleCounts& c, bool completed, int status) {
  if (m_Json) {
    WriteJsonLine(m_Out, {{"event", "summary"},
                          {"operation", operation},
                          {"passed", c.passed},
                          {"failed", c.failed},
                          {"idle", c.idle},
                          {"not_used", c.notUsed},
                          {"no_device", c.noDevice},
                          {"absent", c.absent},
                          {"no_answer", c.noAnswer},
                          {"not_run", c.notRun},
                          {"aborted", c.aborted},
                          {"completed", completed},
                          {"status", status}});
    return;
  }
  // Passed and failed are always printed; the other counts appear only when nonzero.
  m_Out << "Total: " << c.passed << " passed, " << c.failed << " failed";
  if (c.idle) m_Out << ", " << c.idle << " idle";
  if (c.notUsed) m_Out << ", " << c.notUsed << " not used";
  if (c.noDevice) m_Out << ", " << c.noDevice << " no device";
  if (c.absent) m_Out << ", " << c.absent << " absent";
  if (c.noAnswer) m_Out << ", " << c.noAnswer << " not answering";
  if (c.notRun) m_Out << ", " << c.notRun << " not run";
  if (c.aborted) m_Out << ", " << c.aborted << " aborted";
  // For example, "Total: 3 passed, 1 failed, 4 absent (program)". A run that did not complete adds
  // " did not complete" inside the parentheses.
  m_Out << " (" << operation << (completed ? "" : " did not complete") << ")\n" << std::flush;
}

}  // namespace vx8cli
