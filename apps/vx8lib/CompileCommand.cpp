// vx8lib compile --pins PIN_CODE_TEXT SOURCE_BYTES: the kernel words of one
// function's compact source, for checking a function in isolation.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/vx8lib/Commands.h"
#include "apps/vx8lib/StderrUi.h"
#include "platform/Ui.h"
#include "runtime/TKernel.h"
#include "runtime/WaveCompiler.h"
#include "runtime/asm/FamilyAsm.h"

namespace vx8lib {

namespace {

struct CompileOptions {
  std::string pins = "48";
  std::string source;
  std::vector<std::string> params;  // SLOT:CHANNEL
  bool listing = false;
};


std::vector<std::uint8_t> parseBytes(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::string cleaned = text;
  for (char& c : cleaned)
    if (c == ',') c = ' ';
  std::istringstream in(cleaned);
  std::string item;
  while (in >> item) {
    std::size_t used = 0;
    unsigned long v = 0;
    try {
      v = std::stoul(item, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != item.size() || v > 0xFF) fail("bad source byte '" + item + "' (bytes are hexadecimal)");
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

void runCompile(const CompileOptions& o) {
  std::string error;
  const auto pins = PinPlacement::parse(o.pins, &error);
  if (!pins) fail("--pins: " + error);
  StderrUi ui;
  platform::ScopedUi installed(ui);
  // Tables large enough for any one function: every pin variable and group,
  // 256 parameters (channel 0 unless given), 256 cells, 256 functions.
  TKernel kernel(256, 256, 256, 256, 256);
  if (!kernel.placePins(*pins)) fail("--pins: the pin code does not fit the socket");
  for (int slot = 0; slot < 256; ++slot) {
    TParamDesc d;
    d.slot = static_cast<std::uint16_t>(slot);
    kernel.setParameter(d);
  }
  for (const std::string& p : o.params) {
    const auto colon = p.find(':');
    if (colon == std::string::npos) fail("--param takes SLOT:CHANNEL");
    TParamDesc d;
    try {
      d.slot = static_cast<std::uint16_t>(std::stoul(p.substr(0, colon), nullptr, 0));
      d.channel = static_cast<std::uint16_t>(std::stoul(p.substr(colon + 1), nullptr, 0));
    } catch (const std::exception&) {
      fail("--param takes SLOT:CHANNEL");
    }
    if (d.slot > 255 || d.channel > 3) fail("--param: slot 0-255, channel 0-3");
    kernel.setParameter(d);
  }
  const std::vector<std::uint8_t> source = parseBytes(o.source);
  const CompileResult r = compileWaveCode(kernel, source);
  if (!r.ok) fail("offset " + std::to_string(r.errorOffset) + ": " + r.error);
  std::vector<std::uint16_t> words = r.words;
  words.insert(words.begin(), static_cast<std::uint16_t>(words.size()));
  if (o.listing) {
    std::cout << familyasm::listKernelWords(words, {});
    return;
  }
  char buf[8];
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%04X", i ? " " : "", words[i]);
    std::cout << buf;
  }
  std::cout << '\n';
}

}  // namespace

void setupCompile(CLI::App& app) {
  auto options = std::make_shared<CompileOptions>();
  CLI::App* sub = app.add_subcommand("compile", "print the kernel words of one function's compact source");
  sub->add_option("--pins", options->pins,
                  "pin code: socket pin count, then ;gN=pins and ;vN=pin,... (e.g. \"28;g0=13;v0=19,1=21\")");
  sub->add_option("--param", options->params, "parameter channel, SLOT:CHANNEL (repeatable)");
  sub->add_flag("-l,--list", options->listing, "print instructions instead of words");
  sub->add_option("SOURCE_BYTES", options->source, "the source bytes in hexadecimal, e.g. \"01 00 34\"")->required();
  sub->callback([options] { runCompile(*options); });
}

}  // namespace vx8lib
