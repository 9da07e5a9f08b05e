#include "emulator/Scenario.h"

#include <fstream>
#include <sstream>

namespace emu {
namespace {

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

bool number(const std::string& s, long& v, int base = 0) {
  try {
    std::size_t used = 0;
    v = std::stol(s, &used, base);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

MachineSetup newMachine(std::size_t index) {
  MachineSetup m;
  m.identity.serial[6] = static_cast<std::uint8_t>(index + 1);
  return m;
}

}  // namespace

Scenario defaultScenario() {
  Scenario s;
  s.machines.push_back(newMachine(0));
  return s;
}

bool parseScenario(const std::string& text, Scenario& out, std::string& error) {
  out.machines.clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  MachineSetup* machine = nullptr;
  ModuleSetup* module = nullptr;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  auto currentMachine = [&]() -> MachineSetup& {
    if (!machine) {
      out.machines.push_back(newMachine(out.machines.size()));
      machine = &out.machines.back();
    }
    return *machine;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto w = words(line);
    if (w.empty()) continue;
    const std::string& key = w[0];
    if (key == "machine") {
      out.machines.push_back(newMachine(out.machines.size()));
      machine = &out.machines.back();
      module = nullptr;
      for (std::size_t i = 1; i < w.size(); ++i) machine->name += (i > 1 ? " " : "") + w[i];
      continue;
    }
    MachineSetup& m = currentMachine();
    if (key == "serial") {
      if (w.size() != 3 || w[1].size() != 2 || w[2].size() != 10)
        return fail("serial wants two characters and ten hex digits (serial VX 0000000001)");
      m.identity.serial[0] = static_cast<std::uint8_t>(w[1][0]);
      m.identity.serial[1] = static_cast<std::uint8_t>(w[1][1]);
      for (int k = 0; k < 5; ++k) {
        long v;
        if (!number(w[2].substr(2 * k, 2), v, 16)) return fail("serial: bad hex digits");
        m.identity.serial[2 + k] = static_cast<std::uint8_t>(v);
      }
    } else if (key == "date") {
      if (w.size() != 4) return fail("date wants day month year (date 01 12 26)");
      for (int k = 0; k < 3; ++k) {
        long v;
        if (!number(w[1 + k], v, 16) || v > 0xFF) return fail("date: bad value");
        m.identity.date[k] = static_cast<std::uint8_t>(v);
      }
    } else if (key == "seed") {
      long v;
      if (w.size() != 2 || !number(w[1], v) || v < 0) return fail("seed wants a number");
      m.seed = static_cast<std::uint64_t>(v);
    } else if (key == "firmware") {
      auto at = line.find("firmware") + 8;
      std::string rest = line.substr(at);
      auto q1 = rest.find('"'), q2 = rest.rfind('"');
      if (q1 == std::string::npos || q2 == q1) return fail("firmware wants a quoted text");
      m.identity.firmware = rest.substr(q1 + 1, q2 - q1 - 1);
    } else if (key == "module") {
      long n;
      if (w.size() < 2 || !number(w[1], n) || n < 0 || n > 7) return fail("module wants a number 0-7");
      module = &m.modules[n];
      *module = ModuleSetup{};
      if (w.size() >= 3) {
        if (w[2] == "absent") module->present = false;
        else if (w[2] == "empty") module->chip.reset();
        else if (w[2] == "chip" && w.size() == 4) {
          if (!makeChip(w[3])) return fail("unknown chip model " + w[3]);
          module->chip = ChipSetup{};
          module->chip->model = w[3];
        } else {
          return fail("module N [absent | empty | chip MODEL]");
        }
      }
    } else if (key == "chip") {
      if (!module || w.size() != 2) return fail("chip MODEL belongs under a module line");
      if (!makeChip(w[1])) return fail("unknown chip model " + w[1]);
      module->chip = ChipSetup{};
      module->chip->model = w[1];
    } else if (key == "fill" || key == "data" || key == "protect") {
      if (!module || !module->chip) return fail(key + " needs a module with a chip");
      auto& c = *module->chip;
      long v;
      if (key == "fill") {
        if (w.size() != 2 || !number(w[1], v, 16) || v > 0xFF) return fail("fill wants one hex byte");
        c.fill = static_cast<std::uint8_t>(v);
      } else if (key == "data") {
        long a;
        if (w.size() < 3 || !number(w[1], a, 16)) return fail("data wants a hex address and hex bytes");
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 2; i < w.size(); ++i) {
          if (!number(w[i], v, 16) || v > 0xFF) return fail("data: bad byte " + w[i]);
          bytes.push_back(static_cast<std::uint8_t>(v));
        }
        c.data.emplace_back(static_cast<std::uint32_t>(a), std::move(bytes));
      } else {
        for (std::size_t i = 1; i < w.size(); ++i) {
          if (!number(w[i], v) || v < 0 || v > 7) return fail("protect wants sector numbers 0-7");
          c.protectedSectors.push_back(static_cast<int>(v));
        }
      }
    } else if (key == "fault") {
      if (w.size() < 2) return fail("fault wants a kind");
      const std::string& f = w[1];
      long a, b, c;
      if (!module) {
        if (f == "no-answer") m.faults.noAnswer = true;
        else if (f == "link-drop-after" && w.size() == 3 && number(w[2], a)) m.faults.linkDropAfter = a;
        else if (f == "bios") m.faults.biosFail = true;
        else if (f == "eeprom") m.faults.eepromFail = true;
        else return fail("machine faults: no-answer, link-drop-after N, bios, eeprom");
        continue;
      }
      if (f == "no-answer") module->faults.noAnswer = true;
      else if (f == "over-current-at-power-up") module->faults.overCurrentAtPowerUp = true;
      else if (f == "poor-pins") {
        if (w.size() < 3) return fail("poor-pins wants device pin numbers");
        for (std::size_t i = 2; i < w.size(); ++i) {
          if (!number(w[i], a) || a < 1 || a > 48) return fail("poor-pins: bad pin " + w[i]);
          module->faults.poorPins.insert(static_cast<int>(a));
        }
      } else {
        if (!module->chip) return fail("fault " + f + " needs a chip in the socket");
        auto& ch = *module->chip;
        if (f == "wrong-id" && w.size() == 4 && number(w[2], a, 16) && number(w[3], b, 16))
          ch.ids = std::make_pair(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
        else if (f == "stuck-bit" && w.size() == 5 && number(w[2], a, 16) && number(w[3], b) && number(w[4], c) &&
                 b >= 0 && b < 8 && (c == 0 || c == 1))
          ch.stuck.push_back({static_cast<std::uint32_t>(a), static_cast<int>(b), static_cast<int>(c)});
        else if (f == "program-fail-after" && w.size() == 3 && number(w[2], a) && a >= 0)
          ch.programFailAfter = a;
        else if (f == "pulses-needed" && w.size() == 3 && number(w[2], a) && a >= 1 && a <= 255)
          ch.pulsesNeeded = static_cast<int>(a);
        else
          return fail("module faults: no-answer, over-current-at-power-up, poor-pins P..., wrong-id MM DD, "
                      "stuck-bit ADDR BIT VALUE, program-fail-after N, pulses-needed N");
      }
    } else {
      return fail("unknown key " + key);
    }
  }
  if (out.machines.empty()) out.machines.push_back(newMachine(0));
  return true;
}

bool loadScenarioFile(const std::string& path, Scenario& out, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return parseScenario(ss.str(), out, error);
}

std::unique_ptr<VirtualProgrammer> buildMachine(const MachineSetup& setup) {
  auto vp = std::make_unique<VirtualProgrammer>();
  vp->identity() = setup.identity;
  vp->faults() = setup.faults;
  for (int i = 0; i < 8; ++i) {
    const auto& ms = setup.modules[i];
    if (!ms.present) {
      vp->removeModule(i);
      continue;
    }
    Module& m = *vp->module(i);
    m.faults() = ms.faults;
    if (!ms.chip) continue;
    auto chip = makeChip(ms.chip->model);
    auto cells = chip->cells();
    if (ms.chip->fill) std::fill(cells.begin(), cells.end(), *ms.chip->fill);
    for (const auto& [addr, bytes] : ms.chip->data)
      for (std::size_t k = 0; k < bytes.size(); ++k) cells[(addr + k) % cells.size()] = bytes[k];
    if (ms.chip->ids) chip->setIds(ms.chip->ids->first, ms.chip->ids->second);
    for (const auto& s : ms.chip->stuck) chip->addStuckBit(s.address, s.bit, s.value);
    chip->setProgramFailAfter(ms.chip->programFailAfter);
    if (ms.chip->pulsesNeeded > 0) chip->setPulsesNeeded(ms.chip->pulsesNeeded);
    for (int s : ms.chip->protectedSectors) chip->setSectorProtected(s, true);
    m.insert(std::move(chip));
  }
  // Every module draws the same noise, so identical modules stay identical.
  for (int i = 0; i < 8; ++i)
    if (Module* m = vp->module(i)) m->seed(setup.seed);
  vp->regroup();
  return vp;
}

}  // namespace emu
