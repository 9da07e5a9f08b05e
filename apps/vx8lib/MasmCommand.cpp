// vx8lib masm SOURCE [-o OUT] [--raw]: module assembly. Assembles module VM
// source (docs/module-firmware.md, "Module assembly") into a module-code
// function: module address (16-bit), length (16-bit), code; --raw writes the
// code bytes alone.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/vx8lib/Commands.h"
#include "emulator/vm/Assembler.h"

namespace vx8lib {

namespace {

struct MasmOptions {
  std::string source;
  std::string output;
  bool raw = false;
};

void runMasm(const MasmOptions& options) {
  std::ifstream in(options.source);
  if (!in) fail("cannot open " + options.source);
  std::stringstream text;
  text << in.rdbuf();
  emu::vm::AsmResult r = emu::vm::assemble(text.str());
  if (!r.ok) fail(options.source + ": " + r.error);
  std::string out = options.output;
  if (out.empty()) out = options.source.substr(0, options.source.rfind('.')) + ".bin";
  std::vector<std::uint8_t> bytes = r.functionBlob();
  if (options.raw) bytes.erase(bytes.begin(), bytes.begin() + 4);
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!o) fail("cannot write " + out);
  std::cout << out << ": " << r.code.size() << " bytes of module code at 0x" << std::hex << r.origin << std::dec
            << '\n';
}

}  // namespace

void setupMasm(CLI::App& app) {
  auto options = std::make_shared<MasmOptions>();
  CLI::App* sub = app.add_subcommand("masm", "assemble module VM code into a module-code function");
  sub->add_option("SOURCE", options->source, "module assembly source")->required();
  sub->add_option("-o,--output", options->output, "output file (default: SOURCE with .bin)");
  sub->add_flag("--raw", options->raw, "write the code bytes without the address and length");
  sub->callback([options] { runMasm(*options); });
}

}  // namespace vx8lib
