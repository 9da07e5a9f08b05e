#pragma once
// The number fields of the buffer editor and its range tools ("Buffer
// Fill", "Buffer Copy", "Word Swap"): read in the editor's radix, checked
// against their ranges, refused with the editor's messages.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ui.h"

class CMemEditData;

// A number in `radix` (blanks around it allowed); false, without a
// message, when other characters are found.
bool ParseEditorNumber(std::string_view text, int radix, long& value);
// Reads a number field in `radix` (blanks around it allowed). Characters
// that do not belong to a number give "Invalid characters found: ", a
// value past `max` "Value must be in the range %lXh(%ld) to %lXh(%ld).";
// both return false.
bool ReadEditorNumber(std::string_view text, int radix, long max, long& value);

// A range tool: labelled number fields, each with its upper bound (the
// lower one is 0). The editor fills the fields from its request and reads
// the values back after OK.
class MemEditToolModel : public platform::ModalDialog {
 public:
  static constexpr int kFillId = 115;
  static constexpr int kCopyId = 116;
  static constexpr int kSwapId = 117;

  struct Field {
    std::string label;
    std::string text;
    long max = 0;
  };

  // The three tools over the editor's requests, in the editor's radix.
  static MemEditToolModel Fill(const CMemEditData& data);
  static MemEditToolModel Copy(const CMemEditData& data);
  static MemEditToolModel Swap(const CMemEditData& data);

  int id() const override { return id_; }
  std::string_view caption() const override { return caption_; }
  // Reads every field in order; the first bad one keeps the focus.
  bool accept() override;

  std::vector<Field> fields;
  int radix = 16;
  int focus = -1;  // index of the field that keeps the focus after a refused OK
  // The values read by the last accept().
  long Value(std::size_t index) const { return values_.at(index); }

 private:
  MemEditToolModel(int id, std::string caption, int radix) : radix(radix), id_(id), caption_(std::move(caption)) {}
  void Add(std::string label, long value, long max);

  int id_;
  std::string caption_;
  std::vector<long> values_;
};
