#include "engine/GroupFactory.h"

#include <array>
#include <map>
#include <utility>

#include "engine/Folders.h"
#include "library/TResourceFile.h"
#include "library/TVersion.h"
#include "platform/Messages.h"
#include "platform/Ui.h"

namespace {

struct FamilyRow {
  std::uint16_t code;
  const char* base;
};

constexpr std::array<FamilyRow, 70> kFamilies = {{
    {2, "GA_____"},     {102, "GAA____"},   {112, "GAAA___"},   {202, "GAB____"},   {302, "GAC____"},
    {402, "GAD____"},   {412, "GADA___"},   {502, "GAE____"},   {512, "GAEA___"},   {522, "GAEB___"},
    {532, "GAEC___"},   {542, "GAED___"},   {602, "GAF____"},   {612, "GAFA___"},   {702, "GAG____"},
    {712, "GAGA___"},   {722, "GAGB___"},   {802, "GAH____"},   {902, "GAI____"},   {1002, "GAJ____"},
    {1102, "GAK____"},  {1112, "GAKA___"},  {1202, "GAL____"},  {1212, "GALA___"},  {1222, "GALB___"},
    {1232, "GALC___"},  {1242, "GALD___"},  {1252, "GALE___"},  {1302, "GAM____"},  {1312, "GAMA___"},
    {1322, "GAMB___"},  {1402, "GAN____"},  {1412, "GANA___"},  {1502, "GAO____"},  {1512, "GAOA___"},
    {1602, "GAP____"},  {1702, "GAQ____"},  {1712, "GAQA___"},  {1722, "GAQB___"},  {1802, "GAR____"},
    {1812, "GARA___"},  {1902, "GAS____"},  {1912, "GASA___"},  {2002, "GAT____"},  {2012, "GATA___"},
    {2102, "GAU____"},  {2112, "GAUA___"},  {2202, "GAV____"},  {2212, "GAVA___"},  {2302, "GAW____"},
    {2312, "GAWA___"},  {2402, "GAX____"},  {2502, "GAY____"},  {2602, "GAZ____"},  {2612, "GAZA___"},
    {2622, "GAZB___"},  {3002, "GB_____"},  {5002, "GC_____"},  {30002, "GTA____"}, {30302, "GTD____"},
    {30402, "GTE____"}, {30412, "GTEA___"}, {30502, "GTF____"}, {30512, "GTFA___"}, {30602, "GTG____"},
    {30702, "GTH____"}, {30712, "GTHA___"}, {30802, "GTI____"}, {30812, "GTIA___"}, {31002, "GTEST__"},
}};

struct ClassRow {
  std::initializer_list<std::uint16_t> codes;
  const char* name;
};

const ClassRow kClasses[] = {
    {{2, 102, 112, 202, 302, 402, 412, 502, 512, 522, 532, 542, 802}, "TMemGroup"},
    {{602, 612}, "TPageMemGroup"},
    {{702, 712, 722}, "TMCUMemGroup"},
    {{902}, "TEncMCUMemGroup"},
    {{1002}, "TAddTabMemGroup"},
    // 1102 keeps its family file but has no class: the small-page group
    // binds its names only for 1112 (docs/page-groups.md).
    {{1112}, "TSmallPageGroup"},
    {{1202, 1212, 1222, 1232, 1242, 1252, 1302, 1312, 1322, 1402, 1412}, "TNewMemGroup"},
    {{1502, 1512}, "TNewAddTabGroup"},
    {{2102, 2112}, "TPageMemSNGroup"},
    {{2202, 2212}, "TSmallPageSNGroup"},
    {{2402}, "TFullPageGroup"},
    {{2502}, "TTMMSMemGroup"},
    {{2602, 2612, 2622}, "TMCUMemSNGroup"},
    {{3002}, "TEFPMemGroup"},
    {{5002}, "TPofGroup"},
    {{30002}, "TExtraLoopGroup"},
    {{30402, 30412, 30502, 30512, 30802, 30812}, "TNewMemTestGroup"},
    {{30602}, "TSramTestGroup"},
    {{30702, 30712}, "TPageMemTestGroup"},
    {{31002}, "TTestGroup"},
};

std::map<std::uint16_t, GroupMaker>& makers() {
  static std::map<std::uint16_t, GroupMaker> m;
  return m;
}

constexpr std::uint16_t kAcceptedVersion = 1190;

}  // namespace

std::string_view FamilyBaseName(std::uint16_t groupCode) {
  for (const FamilyRow& r : kFamilies)
    if (r.code == groupCode) return r.base;
  return "Dummy__";
}

std::size_t FamilyTableSize() { return kFamilies.size(); }

std::string_view GroupClassName(std::uint16_t groupCode) {
  for (const ClassRow& r : kClasses)
    for (std::uint16_t c : r.codes)
      if (c == groupCode) return r.name;
  return {};
}

void RegisterGroupClass(std::uint16_t groupCode, GroupMaker maker) { makers()[groupCode] = std::move(maker); }
void UnregisterGroupClasses() { makers().clear(); }
bool GroupClassBuilt(std::uint16_t groupCode) {
  return makers().count(groupCode) != 0 && !GroupClassName(groupCode).empty();
}

std::optional<int> ReadFamilyVersion(const std::filesystem::path& familyFile) {
  try {
    auto file = TResourceFile::openForReading(familyFile);
    if (!file) return std::nullopt;
    auto version = file->fetchAs<TVersion>("Version");
    if (!version) return std::nullopt;
    return version->version;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void DestroyCurrentGroup() {
  if (!g_CurrentGroup) return;
  g_CurrentGroup->Close();
  delete g_CurrentGroup;
  g_CurrentGroup = nullptr;
}

bool CreateGroup(const DeviceSelection& device) {
  std::filesystem::path base(std::string(FamilyBaseName(device.groupCode)) + ".rez");
  const std::filesystem::path path = engine::InProgramFolder(base);
  if (!std::filesystem::exists(path)) {
    ShowError("Cannot not open file : %s !", path.string().c_str());
    return g_CurrentGroup != nullptr;
  }
  if (ReadFamilyVersion(path) != std::optional<int>(kAcceptedVersion)) {
    ShowError("Data file version unmatched !");
    return g_CurrentGroup != nullptr;
  }
  DestroyCurrentGroup();
  // The buffer goes with the old group: the panel must no longer name the
  // file that was loaded into it, or the operator programs a blank buffer
  // believing the file is there.
  if (platform::Ui* ui = platform::currentUi()) ui->setFileText("No File");
  auto it = makers().find(device.groupCode);
  const std::string_view className = GroupClassName(device.groupCode);
  if (it != makers().end() && !className.empty()) {
    std::unique_ptr<TProgramableDevGroup> group = it->second(device, path);
    g_CurrentGroup = group.release();
  } else if (className.empty()) {
    LogMessage(3, "%s: group code %u has no group class in this version.", device.device.c_str(),
               static_cast<unsigned>(device.groupCode));
  } else {
    LogMessage(3, "%s: the group class %s is not available in this version.", device.device.c_str(),
               std::string(className).c_str());
  }
  if (device.note > 0 && !device.noteText.empty()) ShowMessage(0x0402, "%s", device.noteText.c_str());
  return g_CurrentGroup != nullptr;
}
