// Family-file loading and device linking: the kernel record, the name
// lists, the device record with its family code, pin code and parameter
// descriptors, compiled into the kernel's tables; then the first linked
// functions run on a driver that answers from the input.
//
// Input: byte 0 the device number, then the family file.
#include <cstdint>
#include <span>

#include "driver/DriverGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "library/pstream.h"
#include "runtime/FamilyLink.h"
#include "runtime/KernelContext.h"
#include "runtime/RuntimeStreams.h"
#include "runtime/TKernel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const bool setUp = [] {
    registerRuntimeStreams();
    fuzzsupport::useVirtualTicks();
    return true;
  }();
  (void)setUp;
  static fuzzsupport::QuietUi ui;
  platform::ScopedUi installed(ui);
  const std::filesystem::path file = fuzzsupport::writeScratch("family.rez", std::span(data + 1, size - 1));
  try {
    TLinkedDevice linked = linkFamilyDevice(file, data[0]);
    if (!linked.kernel) return 0;
    fuzzsupport::ScriptDriver driver;
    driver.answers = std::span(data, size);
    driver.budget = 1000;
    KernelContext ctx;
    linked.kernel->setContext(&ctx);
    linked.kernel->setQuietInstructionLimit(2000);
    CDrvBase* previous = g_Driver;
    g_Driver = &driver;
    for (int n = 0; n < linked.kernel->functionCount() && n < 8; ++n) {
      g_XferTimeout.Clear();
      linked.kernel->callFunction(static_cast<std::uint16_t>(n));
    }
    g_Driver = previous;
    g_XferTimeout.Clear();
  } catch (const StreamError&) {
  }
  return 0;
}
