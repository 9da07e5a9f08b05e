#pragma once
// "Buffer Search" (dialog 118): the pattern edited in two grids over the
// same bytes (text and hex) and the direction. It works on a copy of the
// editor's search request; OK hands it back, so the pattern and direction
// stay from one search to the next while the editor is open.
#include <cstdint>
#include <string>
#include <vector>

#include "buffer/CMemEditData.h"
#include "platform/Ui.h"

class MemEditSearchModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 118;
  // Bytes each grid shows from the scroll offset.
  static constexpr int kShownBytes = 28;

  explicit MemEditSearchModel(const CMemEditData::SearchRequest& request) : request(request) {}

  int id() const override { return kId; }
  std::string_view caption() const override { return "Buffer Search"; }

  const std::vector<std::uint8_t>& Pattern() const { return request.pattern; }
  int Cursor() const { return request.editCursor; }
  int Scroll() const { return request.editScroll; }
  bool LowNibble() const { return lowNibble_; }
  bool Forward() const { return request.forward; }
  void SetForward(bool forward) { request.forward = forward; }

  // A character typed in the text grid: written at the cursor (appended at
  // the end while the pattern has room); the cursor moves right.
  bool TypeText(unsigned char c);
  // A hex digit typed in the hex grid: the nibble under the cursor, high
  // then low; a digit at the end starts a new byte.
  bool TypeHex(unsigned char c);
  void Delete();     // removes the byte at the cursor
  void Backspace();  // removes the byte before it
  void Home();
  void End();        // after the last byte, where typing appends
  void Left();
  void Right();
  void Place(int index);  // a click on a byte (or past the end)

  // The two grids' texts from the scroll offset: two cells per byte.
  std::string TextGrid() const;
  std::string HexGrid() const;

  CMemEditData::SearchRequest request;

 private:
  void Settle();  // keeps the cursor inside the pattern and in view

  bool lowNibble_ = false;
};
