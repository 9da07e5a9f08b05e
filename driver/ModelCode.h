#pragma once
#include <string>
#include <string_view>

// What answers on the other end, as told by its identification string.
enum class ModelCode : int {
  None = 0,
  Vextor1S = 1,   // older single-socket model, standard port mode only
  Vextor8S = 2,   // older 8-module model, standard port mode
  Vextor1C = 3,   // older model, standard port mode
  Vextor1G = 4,   // current family, EPP or byte mode
  Vextor1GU = 5,  // current family, EPP or byte mode
  Vextor8GX = 6,  // the programmer this program drives
};

// Only this model counts as connected.
inline constexpr ModelCode kConnectedModel = ModelCode::Vextor8GX;

// The model name that starts the identification string ("" for None).
std::string_view ModelName(ModelCode code);

// Classifies an identification string by the model name it starts with.
ModelCode ClassifyModel(std::string_view id);

// The name of the programmer this program drives, as used in messages.
// It is kept enciphered in the binary and decoded here.
const std::string& ProgrammerModelName();
