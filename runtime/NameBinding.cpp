#include "runtime/NameBinding.h"

#include <algorithm>
#include <map>

#include "platform/Messages.h"
#include "runtime/TDN.h"

std::uint16_t lookupDefinedName(const TDNCol& table, std::string_view name) {
  std::string key(name);
  if (const TDN* entry = table.find(key)) return entry->number;
  ShowError("The internal defined name '%s' doesn't exist !", key.c_str());
  return kUnboundName;
}

std::uint8_t* TNameBinder::bindBuffer(std::string_view name) const {
  std::uint16_t n = lookupDefinedName(names_, name);
  return n == kUnboundName ? nullptr : cells_.bufferCell(n);
}

std::uint32_t* TNameBinder::bindVariable(std::string_view name) const {
  std::uint16_t n = lookupDefinedName(names_, name);
  return n == kUnboundName ? nullptr : cells_.parameterValue(n);
}

void TNameBinder::bindVariableInto(std::string_view name, std::uint32_t*& slot) const {
  std::uint32_t* value = bindVariable(name);
  if (value != nullptr || name != "_VAR_VPP") slot = value;
}

DefinedNameKind definedNameKind(std::string_view name) {
  if (name.starts_with("_FUN_")) return DefinedNameKind::Function;
  if (name.starts_with("_BUF_")) return DefinedNameKind::Buffer;
  if (name.starts_with("_VAR_")) return DefinedNameKind::Variable;
  return DefinedNameKind::Unknown;
}

namespace {

constexpr const char* kAllNames[] = {
    "_BUF_Address", "_BUF_ChipSize", "_BUF_Mode", "_BUF_DataIn", "_BUF_DataOut", "_BUF_IDCnt", "_BUF_IDNum",
    "_BUF_ManCode", "_BUF_DevCode", "_BUF_ExtCode", "_BUF_ManDev", "_BUF_DevDev", "_BUF_ExtDev", "_BUF_System",
    "_BUF_BufAddress", "_BUF_PageNum", "_BUF_ProgVer", "_BUF_EFPMode", "_BUF_ExitAddress", "_BUF_ExtraLoop",
    "_BUF_ExtraLoopOrder", "_BUF_BlankState", "_BUF_TestLoop", "_BUF_TestData", "_BUF_Row", "_BUF_Col", "_BUF_Mask",
    "_BUF_FuseType", "_VAR_VCC", "_VAR_VPP", "_VAR_VerVCC0", "_VAR_VerVCC1", "_VAR_Page", "_VAR_EndAddr",
    "_VAR_EndErase", "_FUN_POWERON", "_FUN_POWEROFF", "_FUN_DEVINIT", "_FUN_DEVRESET", "_FUN_GETID", "_FUN_READ",
    "_FUN_READCFG", "_FUN_BLKCHK", "_FUN_BLKCHKCFG", "_FUN_PROG", "_FUN_PROGVERIFY", "_FUN_PROGENCRYP", "_FUN_VERIFY",
    "_FUN_VERIFYCFG", "_FUN_ERASE", "_FUN_PROTECT", "_FUN_PREUNPROTECT", "_FUN_UNPROTECT", "_FUN_UNLOCK",
    "_FUN_ENGINEER", "_FUN_TEST", "_FUN_PRECONFIG", "_FUN_POSTCONFIG", "_FUN_PREEDITBUF", "_FUN_POSTEDITBUF",
    "_FUN_DNLDGETID", "_FUN_DNLDREAD", "_FUN_DNLDREADCFG", "_FUN_DNLDBLKCHK", "_FUN_DNLDBLKCHKCFG", "_FUN_DNLDPROG",
    "_FUN_DNLDPROGVER", "_FUN_DNLDVERIFY", "_FUN_DNLDVERIFYCFG", "_FUN_DNLDPREERASE", "_FUN_DNLDERASE",
    "_FUN_DNLDPROTECT", "_FUN_DNLDUNPROTECT", "_FUN_DNLDENGINEER", "_FUN_DNLDEXTRALOOP", "_FUN_DNLDTEST",
    "_FUN_XC5204Data", "_FUN_SECXC5204Data",
};

// The memory group's 53 names, in binding order.
const std::vector<std::string> kMemorySet = {
    "_BUF_Address", "_BUF_DataIn", "_BUF_DataOut", "_BUF_Mode", "_BUF_ChipSize", "_BUF_IDCnt", "_BUF_IDNum",
    "_VAR_VCC", "_VAR_VPP", "_BUF_ManCode", "_BUF_DevCode", "_BUF_ExtCode", "_BUF_ManDev", "_BUF_DevDev",
    "_BUF_ExtDev", "_BUF_System", "_FUN_POWERON", "_FUN_POWEROFF", "_FUN_DEVINIT", "_FUN_DEVRESET", "_FUN_GETID",
    "_FUN_READ", "_FUN_READCFG", "_FUN_BLKCHK", "_FUN_BLKCHKCFG", "_FUN_PROG", "_FUN_VERIFY", "_FUN_VERIFYCFG",
    "_FUN_ERASE", "_FUN_PROTECT", "_FUN_PREUNPROTECT", "_FUN_UNPROTECT", "_FUN_UNLOCK", "_FUN_ENGINEER",
    "_FUN_PRECONFIG", "_FUN_POSTCONFIG", "_FUN_PREEDITBUF", "_FUN_POSTEDITBUF", "_FUN_DNLDGETID", "_FUN_DNLDREAD",
    "_FUN_DNLDREADCFG", "_FUN_DNLDBLKCHK", "_FUN_DNLDBLKCHKCFG", "_FUN_DNLDPROG", "_FUN_DNLDPROGVER",
    "_FUN_DNLDVERIFY", "_FUN_DNLDVERIFYCFG", "_FUN_DNLDPREERASE", "_FUN_DNLDERASE", "_FUN_DNLDPROTECT",
    "_FUN_DNLDUNPROTECT", "_FUN_DNLDENGINEER", "_FUN_XC5204Data",
};

struct Difference {
  std::vector<std::string> adds;
  std::vector<std::string> leavesOut;
};

const std::map<std::string, Difference, std::less<>>& differences() {
  static const Difference page{{"_VAR_Page"}, {"_FUN_DNLDPROGVER"}};
  static const Difference addTab2{{"_BUF_BufAddress", "_VAR_Page", "_VAR_EndAddr", "_VAR_EndErase"}, {"_FUN_DNLDPROGVER"}};
  static const Difference memTest{
      {"_BUF_BlankState", "_BUF_TestLoop", "_BUF_TestData", "_VAR_Page", "_FUN_TEST", "_FUN_DNLDTEST"},
      {"_BUF_IDCnt", "_BUF_IDNum", "_FUN_BLKCHKCFG", "_FUN_PROG", "_FUN_VERIFYCFG", "_FUN_DNLDBLKCHKCFG",
       "_FUN_DNLDPROG", "_FUN_DNLDPROGVER", "_FUN_DNLDVERIFYCFG"}};
  static const Difference mcuSN{{}, {"_FUN_PREUNPROTECT", "_FUN_UNLOCK", "_FUN_DNLDPROGVER"}};
  static const std::map<std::string, Difference, std::less<>> table = {
      {"TPageMemGroup", page},
      {"TSmallPageGroup", page},
      {"TPageMemSNGroup", page},
      {"TSmallPageSNGroup", page},
      {"TNewMemGroup", {{"_VAR_Page"}, {}}},
      {"TFullPageGroup", {{"_BUF_PageNum", "_VAR_Page"}, {"_FUN_DNLDPROGVER"}}},
      {"TAddTabMemGroup",
       {{"_BUF_BufAddress", "_VAR_EndAddr", "_VAR_EndErase", "_FUN_PROGVERIFY"}, {"_FUN_DNLDPROGVER"}}},
      {"TNewAddTabGroup", addTab2},
      {"TTMMSMemGroup", addTab2},
      {"TMCUMemGroup", {{"_FUN_PROGVERIFY"}, {"_FUN_PREUNPROTECT", "_FUN_UNLOCK", "_FUN_DNLDPROGVER"}}},
      {"TMCUMemSNGroup", mcuSN},
      {"TEncMCUMemGroup",
       {{"_BUF_ProgVer", "_FUN_PROGENCRYP"}, {"_FUN_PREUNPROTECT", "_FUN_UNLOCK", "_FUN_DNLDPROGVER"}}},
      {"TEFPMemGroup", {{"_BUF_EFPMode", "_BUF_ExitAddress"}, {"_FUN_DNLDPROGVER"}}},
      {"TExtraLoopGroup",
       {{"_BUF_ExtraLoop", "_BUF_ExtraLoopOrder", "_FUN_DNLDEXTRALOOP", "_FUN_SECXC5204Data"},
        {"_FUN_BLKCHKCFG", "_FUN_VERIFYCFG", "_FUN_PREUNPROTECT", "_FUN_UNLOCK", "_FUN_DNLDBLKCHKCFG",
         "_FUN_DNLDPROGVER", "_FUN_DNLDVERIFYCFG"}}},
      {"TNewMemTestGroup", memTest},
      {"TSramTestGroup", memTest},
      {"TPageMemTestGroup", memTest},
      {"TPofGroup",
       {{"_BUF_Row", "_BUF_Col", "_BUF_Mask", "_BUF_FuseType", "_VAR_VerVCC0", "_VAR_VerVCC1"},
        {"_BUF_IDCnt", "_BUF_IDNum", "_BUF_ManCode", "_BUF_DevCode", "_BUF_ExtCode", "_BUF_ManDev", "_BUF_DevDev",
         "_BUF_ExtDev", "_BUF_ChipSize", "_BUF_System", "_VAR_VPP", "_FUN_BLKCHKCFG", "_FUN_VERIFYCFG",
         "_FUN_PREUNPROTECT", "_FUN_UNLOCK", "_FUN_DNLDBLKCHKCFG", "_FUN_DNLDPROGVER", "_FUN_DNLDVERIFYCFG",
         "_FUN_DNLDPREERASE"}}},
  };
  return table;
}

}  // namespace

std::span<const char* const> allDefinedNames() { return kAllNames; }

std::vector<std::string> bindingSetFor(std::string_view groupClass) {
  std::vector<std::string> names = kMemorySet;
  if (groupClass == "TTestGroup") {
    // Every function name goes except the framing and the plain block reads
    // and writes.
    static const std::vector<std::string> keep = {"_FUN_POWERON", "_FUN_POWEROFF", "_FUN_DEVINIT", "_FUN_DEVRESET",
                                                  "_FUN_DNLDREAD", "_FUN_DNLDPROG", "_FUN_XC5204Data"};
    std::erase_if(names, [](const std::string& n) {
      return n.starts_with("_FUN_") && std::find(keep.begin(), keep.end(), n) == keep.end();
    });
    return names;
  }
  auto it = differences().find(groupClass);
  if (it == differences().end()) return names;
  const Difference& d = it->second;
  std::erase_if(names, [&](const std::string& n) {
    return std::find(d.leavesOut.begin(), d.leavesOut.end(), n) != d.leavesOut.end();
  });
  names.insert(names.end(), d.adds.begin(), d.adds.end());
  return names;
}
