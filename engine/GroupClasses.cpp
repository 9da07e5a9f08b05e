#include "engine/GroupClasses.h"

#include <array>
#include <cstdint>

#include "engine/GroupFactory.h"
#include "engine/TAddTabMemGroup.h"
#include "engine/TKernelRuntime.h"
#include "engine/TEFPMemGroup.h"
#include "engine/TEncMCUMemGroup.h"
#include "engine/TExtraLoopGroup.h"
#include "engine/TFullPageGroup.h"
#include "engine/TMCUMemGroup.h"
#include "engine/TMCUMemSNGroup.h"
#include "engine/TMemGroup.h"
#include "engine/TNewAddTabGroup.h"
#include "engine/TNewMemGroup.h"
#include "engine/TNewMemTestGroup.h"
#include "engine/TPageMemTestGroup.h"
#include "engine/TPageMemGroup.h"
#include "engine/TPageMemSNGroup.h"
#include "engine/TPofGroup.h"
#include "engine/TSmallPageGroup.h"
#include "engine/TSmallPageSNGroup.h"
#include "engine/TSramTestGroup.h"
#include "engine/TTMMSMemGroup.h"
#include "engine/TTestGroup.h"

namespace {

// The group codes the memory group serves.
constexpr std::array<std::uint16_t, 13> kMemGroupCodes = {2, 102, 112, 202, 302, 402, 412, 502, 512, 522, 532, 542, 802};

std::unique_ptr<TProgramableDevGroup> MakeMemGroup(const DeviceSelection& device,
                                                   const std::filesystem::path& familyFile) {
  auto runtime = TKernelRuntime::Link(familyFile, device, "TMemGroup");
  if (!runtime) return nullptr;
  return std::make_unique<TMemGroup>(device, std::move(runtime));
}

// A group class that binds the names of its own class for its codes.
template <class Group>
GroupMaker MakerOf(const char* className) {
  return [className](const DeviceSelection& device, const std::filesystem::path& familyFile)
             -> std::unique_ptr<TProgramableDevGroup> {
    auto runtime = TKernelRuntime::Link(familyFile, device, className);
    if (!runtime) return nullptr;
    return std::make_unique<Group>(device, std::move(runtime));
  };
}

}  // namespace

void RegisterBuiltGroupClasses() {
  for (std::uint16_t code : kMemGroupCodes) RegisterGroupClass(code, MakeMemGroup);
  // Address-table and new memories (serial memories through their adapters).
  RegisterGroupClass(1002, MakerOf<TAddTabMemGroup>("TAddTabMemGroup"));
  for (std::uint16_t code : {1202, 1212, 1222, 1232, 1242, 1252, 1302, 1312, 1322, 1402, 1412})
    RegisterGroupClass(code, MakerOf<TNewMemGroup>("TNewMemGroup"));
  for (std::uint16_t code : {1502, 1512}) RegisterGroupClass(code, MakerOf<TNewAddTabGroup>("TNewAddTabGroup"));
  // Address-table pages sent one by one, each answered by a status byte.
  RegisterGroupClass(2502, MakerOf<TTMMSMemGroup>("TTMMSMemGroup"));
  // Memories programmed sector by sector in three family steps.
  RegisterGroupClass(3002, MakerOf<TEFPMemGroup>("TEFPMemGroup"));
  // The page groups. 1102, an older code of the small-page family file, is
  // served by no class: the small-page group binds its names for 1112 only.
  for (std::uint16_t code : {602, 612}) RegisterGroupClass(code, MakerOf<TPageMemGroup>("TPageMemGroup"));
  RegisterGroupClass(1112, MakerOf<TSmallPageGroup>("TSmallPageGroup"));
  for (std::uint16_t code : {2102, 2112}) RegisterGroupClass(code, MakerOf<TPageMemSNGroup>("TPageMemSNGroup"));
  for (std::uint16_t code : {2202, 2212}) RegisterGroupClass(code, MakerOf<TSmallPageSNGroup>("TSmallPageSNGroup"));
  RegisterGroupClass(2402, MakerOf<TFullPageGroup>("TFullPageGroup"));
  // Microcontrollers programmed word by word.
  for (std::uint16_t code : {702, 712, 722}) RegisterGroupClass(code, MakerOf<TMCUMemGroup>("TMCUMemGroup"));
  for (std::uint16_t code : {2602, 2612, 2622}) RegisterGroupClass(code, MakerOf<TMCUMemSNGroup>("TMCUMemSNGroup"));
  RegisterGroupClass(902, MakerOf<TEncMCUMemGroup>("TEncMCUMemGroup"));
  // Memories that need extra programming passes after the program sequence.
  RegisterGroupClass(30002, MakerOf<TExtraLoopGroup>("TExtraLoopGroup"));
  // The tested memories: flash and EEPROM test families, static RAMs, page tests.
  for (std::uint16_t code : {30402, 30412, 30502, 30512, 30802, 30812})
    RegisterGroupClass(code, MakerOf<TNewMemTestGroup>("TNewMemTestGroup"));
  RegisterGroupClass(30602, MakerOf<TSramTestGroup>("TSramTestGroup"));
  for (std::uint16_t code : {30702, 30712}) RegisterGroupClass(code, MakerOf<TPageMemTestGroup>("TPageMemTestGroup"));
  RegisterGroupClass(31002, MakerOf<TTestGroup>("TTestGroup"));
  // Logic devices programmed from fuse files.
  RegisterGroupClass(5002, MakerOf<TPofGroup>("TPofGroup"));
}
