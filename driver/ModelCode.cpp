/*
 * Maps model codes to the names that begin identification strings in both directions, by a linear
 * search of one table. The driven programmer's name is held as bytes XOR-enciphered at compile
 * time and decoded once on first use.
 */
#include "driver/ModelCode.h"

#include <array>
#include <cstdint>

namespace {

struct ModelRow {
  ModelCode code;
  std::string_view name;
};
// Longer names first, so "Vextor-1GU" is not taken for "Vextor-1G".
constexpr std::array<ModelRow, 6> kModels{{
    {ModelCode::Vextor1GU, "Vextor-1GU"},
    {ModelCode::Vextor8GX, "Vextor-8GX"},
    {ModelCode::Vextor1S, "Vextor-1S"},
    {ModelCode::Vextor8S, "Vextor-8S"},
    {ModelCode::Vextor1C, "Vextor-1C"},
    {ModelCode::Vextor1G, "Vextor-1G"},
}};

constexpr std::uint8_t kKey = 0xA7;

template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> encipher(const char (&text)[N]) {
  std::array<std::uint8_t, N - 1> out{};
  // Each byte is XORed with the low eight bits of kKey + 13 * i. The literal's terminating NUL is
  // left out, hence N - 1 bytes.
  for (std::size_t i = 0; i + 1 < N; ++i)
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ (kKey + i * 13));
  return out;
}

constexpr auto kEncipheredName = encipher("Vextor-8GX");

}  // namespace

std::string_view ModelName(ModelCode code) {
  for (const ModelRow& row : kModels)
    if (row.code == code) return row.name;
  return {};
}

ModelCode ClassifyModel(std::string_view id) {
  for (const ModelRow& row : kModels)
    if (id.substr(0, row.name.size()) == row.name) return row.code;
  return ModelCode::None;
}

const std::string& ProgrammerModelName() {
  // The function-local static is built once, on the first call, with thread-safe initialisation
  // guaranteed by the language; every later call returns the same string.
  static const std::string name = [] {
    std::string s(kEncipheredName.size(), '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<char>(kEncipheredName[i] ^ static_cast<std::uint8_t>(kKey + i * 13));
    return s;
  }();
  return name;
}
