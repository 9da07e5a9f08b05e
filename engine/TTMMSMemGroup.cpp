#include "engine/TTMMSMemGroup.h"

#include <algorithm>
#include <vector>

#include "buffer/TBuffer.h"
#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/LoopProgress.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TNewMemGroup.h"
#include "platform/Format.h"
#include "platform/Messages.h"

namespace {

constexpr std::uint32_t kSegmentWatch = 20000, kPageWatch = 60000;  // ms
constexpr std::uint8_t kCmdResume = 14, kCmdPause = 15;

std::string upperHex(std::uint64_t v) { return platform::formatMessage("%llX", static_cast<unsigned long long>(v)); }

}  // namespace

TTMMSMemGroup::TTMMSMemGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime)
    : TNewAddTabGroup(device, std::move(runtime)) {}

int TTMMSMemGroup::PageLoop(const char* title) {
  if (!HasMap()) return 0;
  const std::uint32_t pageWords = PageWords();
  const std::uint32_t start = StartAddr(), end = EndAddr();
  if (pageWords == 0 || end < start) {
    LogMessage(5, "%s: the page size of the device is not set", title);
    return 0;
  }
  const std::uint64_t pageBytes64 = static_cast<std::uint64_t>(pageWords) * m_WordBytes;
  if (pageBytes64 > 0x10000) {
    LogMessage(5, "%s: a page of %s bytes is more than the modules take", title, upperHex(pageBytes64).c_str());
    return 0;
  }
  const auto pageBytes = static_cast<std::uint32_t>(pageBytes64);
  const auto pageCount = static_cast<std::uint32_t>((static_cast<std::uint64_t>(end) - start + 1) / pageWords);
  const std::uint32_t batch = TNewMemGroup::BatchPages(pageCount, pageBytes);
  std::uint32_t page = start / pageWords;
  std::uint32_t pagesLeft = pageCount;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(batch) * pageBytes + m_WordBytes);

  std::uint32_t segment = m_Walker->Start(start, end);
  // The buffer holds the packed image: the offset is taken once and runs on
  // through every segment.
  std::uint64_t offset = m_Walker->BufferAddress();
  LoopProgress progress(title, m_ProgressStyle, pageCount, 1);
  bool ok = true;
  while (segment > 0 && pagesLeft > 0 && ok && Going()) {
    if (segment % pageBytes != 0) {
      // A remainder would shift every later page against the buffer.
      LogMessage(5, "%s: the segment at device address %sh holds %sh bytes, not whole pages of %sh bytes", title,
                 upperHex(m_Walker->DeviceWord()).c_str(), upperHex(segment).c_str(), upperHex(pageBytes).c_str());
      ok = false;
      break;
    }
    SetCellWord("_BUF_Address", m_Walker->DeviceWord());
    SetCellWord("_BUF_BufAddress", m_Walker->BufferAddress());
    if (!Runtime().IsBound(m_SegmentFunction)) {
      LogMessage(2, "Funtion not initialed yet !");
      ok = false;
      break;
    }
    g_XferTimeout.Arm(kSegmentWatch);
    if (!Runtime().CallFunction(m_SegmentFunction, 0, nullptr) || g_XferTimeout.Expired()) {
      ok = false;
      break;
    }
    std::uint32_t segmentLeft = segment;
    while (segmentLeft >= pageBytes && pagesLeft > 0 && ok && Going()) {
      const std::uint32_t n = std::min({batch, pagesLeft, segmentLeft / pageBytes});
      std::fill(scratch.begin(), scratch.end(), m_BlankValue);
      g_MainBuffer->CopyOut(scratch.data(), static_cast<int>(std::min<std::uint64_t>(offset, kMaxBufferSize)),
                            static_cast<int>(n * pageBytes));
      // Every page by itself, each answered by its status byte; a batch
      // whose last module has failed sends no further page.
      std::uint32_t sent = 0;
      for (; sent < n && ok && Going(); ++sent, ++page) {
        std::uint8_t status = 0;
        g_XferTimeout.Arm(kPageWatch);
        ok = g_Driver && g_Driver->WriteBlock(scratch.data() + static_cast<std::size_t>(sent) * pageBytes,
                                              static_cast<int>(pageBytes)) &&
             g_Driver->ReadData(&status) && !g_XferTimeout.Expired();
        if (ok && (status | g_SystemState.FailMask) != 0xFF) {
          ok = g_Driver->WriteCmd(kCmdPause);
          if (ok) ReportPageRangeError(title, status, page);
          ok = ok && g_Driver->WriteCmd(kCmdResume);
        }
      }
      if (!ok) break;
      pagesLeft -= sent;
      segmentLeft -= sent * pageBytes;
      offset += static_cast<std::uint64_t>(sent) * pageBytes;
      progress.Step(sent);
    }
    if (!ok) break;
    ok = g_Driver && g_Driver->WriteCmd(0);
    if (!ok) break;
    segment = m_Walker->Next();
  }
  progress.Close();
  if (g_UserAbort) {
    LogMessage(1, "%s%sh", "User Break On Buffer Address ", upperHex(offset).c_str());
    return 0;
  }
  return ok ? 1 : 0;
}
