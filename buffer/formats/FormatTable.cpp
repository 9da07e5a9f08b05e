/*
 * Holds the one table of the seven file formats, built once on first use as a function-local
 * static. Each row says how a format is detected, which record check and reader and writer
 * factories it uses, and where its bytes land in the working image. FindFormat looks a row up by
 * its command-line name, and FormatAt looks one up by position in the table.
 */
#include "buffer/formats/Formats.h"

#include "buffer/FileSettings.h"

namespace fileio {

namespace {

// A plain function that makes a T and returns it as a Base. It fits a row's function-pointer field
// with no capture, and T must derive from Base.
template <typename T, typename Base>
std::unique_ptr<Base> make() {
  return std::make_unique<T>();
}

}  // namespace

// The one registration table: adding a format means one row here and one
// reader/writer pair beside this file.
const std::array<FormatEntry, 7>& FormatTable() {
  static const std::array<FormatEntry, 7> table{{
      {kFormatBinary, "bin", "Binary ", "Binary", Detection::Fallback, 0, nullptr, nullptr, nullptr, Placement::Absolute},
      {kFormatHp64000, "hp64000", "HP64000ABS", "HP64000ABS", Detection::Header, 0, nullptr,
       make<HpAbsReader, FormatReader>, make<HpAbsWriter, FormatWriter>, Placement::Based},
      {kFormatIntelHex, "intel", "Intel HEX", "Intel HEX", Detection::LeadChar, ':', IntelHexValidRecord,
       make<IntelHexReader, FormatReader>, make<IntelHexWriter, FormatWriter>, Placement::Based},
      {kFormatMos, "mos", "MOS Technology", "MOS Technology", Detection::LeadChar, ';', MosValidRecord,
       make<MosReader, FormatReader>, make<MosWriter, FormatWriter>, Placement::Absolute},
      {kFormatMotorola, "motorola", "Motorola S", "Motorola S", Detection::LeadChar, 'S', MotorolaValidRecord,
       make<MotorolaReader, FormatReader>, make<MotorolaWriter, FormatWriter>, Placement::Based},
      {kFormatTektronix, "tektronix", "Tektronic HEX", "Tektronic HEX", Detection::LeadChar, '/',
       TektronixValidRecord, make<TektronixReader, FormatReader>, make<TektronixWriter, FormatWriter>,
       Placement::Absolute},
      {kFormatStraightHex, "straight", "Straight HEX", "Straight HEX", Detection::Never, 0, nullptr,
       make<StraightHexReader, FormatReader>, make<StraightHexWriter, FormatWriter>, Placement::Sequential},
  }};
  return table;
}

// Linear search by exact, case-sensitive match. Returns null when no row has the name.
const FormatEntry* FindFormat(std::string_view cliName) {
  for (const FormatEntry& e : FormatTable())
    if (e.cliName == cliName) return &e;
  return nullptr;
}

const FormatEntry& FormatAt(int index) {
  const auto& t = FormatTable();
  // Any index out of range, for example -1 or 7, gives the first row, which is the binary entry.
  return t[static_cast<std::size_t>(index >= 0 && index < static_cast<int>(t.size()) ? index : 0)];
}

}  // namespace fileio
