#pragma once
#include <string>

#include "buffer/formats/Formats.h"

namespace fileio {

// Shared by the MOS Technology and Tektronix readers: records start with a
// lead character and run to the next one.
template <typename Parse>
ReadOutcome ReadLeadRecords(CharReader& in, WorkingImage& image, char lead, bool upper, const char* title, Parse parse) {
  // Up to 516 characters before the first record, blank lines not counted.
  bool found = false;
  for (int i = 0; i < 516 && !found;) {
    const int c = in.Get();
    if (c < 0) break;
    found = c == lead;
    if (!IsLineBlank(c)) ++i;
  }
  if (!found) return Fail(kMsgUnexpectedCode);
  Progress progress(title);
  std::string text;
  std::uint8_t bytes[260];
  for (;;) {
    const int ended = in.ReadUntil(lead, text, kMaxRecordText);
    CleanRecordText(text, upper);
    const auto r = parse(text, bytes);
    if (r.end) {
      // A further record after the end record fails the load, silently.
      return ended == static_cast<unsigned char>(lead) ? ReadOutcome::Failed : ReadOutcome::Ok;
    }
    if (r.error) return Fail(r.error);
    image.StoreAbsolute(r.address, r.data, static_cast<std::size_t>(r.n));
    progress.Update(in.Position(), in.Length());
    if (ended < 0) return ReadOutcome::Ok;
    if (ended == 0) return Fail(kMsgUnexpectedCode);
  }
}

}  // namespace fileio
