#include "emulator/VirtualOperator.h"

#include <algorithm>
#include <charconv>

#include "emulator/VirtualProgrammer.h"
#include "emulator/chips/Chip.h"

namespace emu {

namespace {

bool number(const std::string& w, long& out, int base = 10) {
  const char* b = w.data();
  const char* e = b + w.size();
  if (base == 16 && w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) b += 2;
  auto [p, ec] = std::from_chars(b, e, out, base);
  return ec == std::errc() && p == e;
}

bool kindOf(const std::string& w, BatchFault::Kind& k) {
  if (w == "stuck-bit") k = BatchFault::StuckBit;
  else if (w == "wrong-id") k = BatchFault::WrongId;
  else if (w == "program-fail-after") k = BatchFault::ProgramFailAfter;
  else if (w == "over-current") k = BatchFault::OverCurrent;
  else return false;
  return true;
}

constexpr long kMaxBatch = 10'000'000;
constexpr std::uint64_t kMs = 1'000'000;

}  // namespace

const char* batchFaultName(BatchFault::Kind kind) {
  switch (kind) {
    case BatchFault::None: return "none";
    case BatchFault::StuckBit: return "stuck-bit";
    case BatchFault::WrongId: return "wrong-id";
    case BatchFault::ProgramFailAfter: return "program-fail-after";
    case BatchFault::OverCurrent: return "over-current";
  }
  return "";
}

bool parseOperatorStatement(const std::vector<std::string>& w, OperatorSetup& s, std::string& error) {
  const std::string& key = w[0];
  long a = 0, b = 0, c = 0;
  auto ms = [&](std::uint64_t& out) {
    if (w.size() != 2 || !number(w[1], a) || a < 0 || a > 3'600'000) {
      error = key + " wants milliseconds (0-3600000)";
      return false;
    }
    out = static_cast<std::uint64_t>(a) * kMs;
    return true;
  };
  auto percent = [&](int& out) {
    if (w.size() != 2 || !number(w[1], a) || a < 0 || a > 100) {
      error = key + " wants a per cent (0-100)";
      return false;
    }
    out = static_cast<int>(a);
    return true;
  };
  if (key == "batch") {
    // batch MODEL COUNT [seed S]
    if ((w.size() != 3 && w.size() != 5) || !makeChip(w[1]) || !number(w[2], a) || a < 1 || a > kMaxBatch ||
        (w.size() == 5 && (w[3] != "seed" || !number(w[4], b) || b < 0))) {
      error = "batch wants a known chip model, a count (1-10000000) and optionally seed N";
      return false;
    }
    s.model = w[1];
    s.count = a;
    if (w.size() == 5) s.seed = static_cast<std::uint64_t>(b);
    return true;
  }
  if (key == "faulty") {
    // faulty PERCENT KIND...
    if (w.size() < 3 || !number(w[1], a) || a < 0 || a > 100) {
      error = "faulty wants a per cent and the fault kinds (stuck-bit, wrong-id, program-fail-after, over-current)";
      return false;
    }
    s.faultyPercent = static_cast<int>(a);
    s.kinds.clear();
    for (std::size_t i = 2; i < w.size(); ++i) {
      BatchFault::Kind k;
      if (!kindOf(w[i], k)) {
        error = "faulty: unknown fault kind " + w[i];
        return false;
      }
      s.kinds.push_back(k);
    }
    return true;
  }
  if (key == "fault-range") {
    if (w.size() != 2 || !number(w[1], a, 16) || a < 64) {
      error = "fault-range wants a hex byte count (at least 40)";
      return false;
    }
    s.faultRange = static_cast<std::uint32_t>(a);
    return true;
  }
  if (key == "chip") {
    // chip N KIND ARGS
    BatchFault f;
    if (w.size() < 3 || !number(w[1], a) || a < 1 || a > kMaxBatch || !kindOf(w[2], f.kind)) {
      error = "chip wants a batch number and a fault (stuck-bit ADDR BIT V, wrong-id MM DD, program-fail-after N, "
              "over-current)";
      return false;
    }
    bool ok = true;
    switch (f.kind) {
      case BatchFault::StuckBit:
        ok = w.size() == 6 && number(w[3], b, 16) && number(w[4], c) && c >= 0 && c < 8 && (w[5] == "0" || w[5] == "1");
        f.address = static_cast<std::uint32_t>(b);
        f.bit = static_cast<int>(c);
        f.value = w.size() == 6 && w[5] == "1";
        break;
      case BatchFault::WrongId:
        ok = w.size() == 5 && number(w[3], b, 16) && number(w[4], c, 16) && b <= 0xFF && c <= 0xFF;
        f.manufacturer = static_cast<std::uint8_t>(b);
        f.device = static_cast<std::uint8_t>(c);
        break;
      case BatchFault::ProgramFailAfter:
        ok = w.size() == 4 && number(w[3], b) && b >= 0;
        f.writes = b;
        break;
      case BatchFault::OverCurrent: ok = w.size() == 3; break;
      case BatchFault::None: break;
    }
    if (!ok) {
      error = std::string("chip: bad arguments for ") + batchFaultName(f.kind);
      return false;
    }
    s.chipFaults.emplace_back(a, f);
    return true;
  }
  if (key == "pick") return ms(s.pickNs);
  if (key == "reload") return ms(s.reloadNs);
  if (key == "reseat") return ms(s.reseatNs);
  if (key == "look") {
    if (!ms(s.lookNs)) return false;
    if (s.lookNs == 0) {
      error = "look wants at least 1 ms";
      return false;
    }
    return true;
  }
  if (key == "empty") return percent(s.emptyPercent);
  if (key == "poor") return percent(s.poorPercent);
  if (key == "preload") {
    if (w.size() != 2 || (w[1] != "yes" && w[1] != "no")) {
      error = "preload wants yes or no";
      return false;
    }
    s.preload = w[1] == "yes";
    return true;
  }
  error = "operator statements: batch, faulty, fault-range, chip, pick, reload, reseat, look, empty, poor, preload";
  return false;
}

VirtualOperator::VirtualOperator(const OperatorSetup& setup, VirtualProgrammer& machine)
    : setup_(setup), machine_(machine), rng_(setup.seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
  if (setup_.model.empty()) return;
  if (setup_.preload) {
    // The run starts with every socket loaded and seated properly.
    const int empty = setup_.emptyPercent, poor = setup_.poorPercent;
    setup_.emptyPercent = setup_.poorPercent = 0;
    for (int s = 0; s < 8; ++s) insert(s);
    setup_.emptyPercent = empty;
    setup_.poorPercent = poor;
  }
}

VirtualOperator::~VirtualOperator() = default;

std::uint64_t VirtualOperator::random() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  return rng_;
}

BatchFault VirtualOperator::drawFault(long number) {
  // The batch has its own stream, so the faults do not depend on how the
  // run went: chip n always carries the same fault.
  std::uint64_t x = setup_.seed * 0xD1B54A32D192ED03ull + static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ull;
  auto next = [&x] {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
  };
  for (const auto& [n, f] : setup_.chipFaults)
    if (n == number) return f;
  BatchFault f;
  if (setup_.kinds.empty() || static_cast<int>(next() % 100) >= setup_.faultyPercent) return f;
  f.kind = setup_.kinds[next() % setup_.kinds.size()];
  std::uint32_t range = setup_.faultRange;
  if (range == 0) {
    auto probe = makeChip(setup_.model);
    range = probe ? static_cast<std::uint32_t>(probe->cells().size()) : 0x1000;
  }
  switch (f.kind) {
    case BatchFault::StuckBit:
      f.address = static_cast<std::uint32_t>(next() % range);
      f.bit = static_cast<int>(next() % 8);
      f.value = static_cast<int>(next() % 2);
      break;
    case BatchFault::WrongId:
      f.manufacturer = 0x12;
      f.device = static_cast<std::uint8_t>(0x40 + next() % 0x40);
      break;
    case BatchFault::ProgramFailAfter: f.writes = static_cast<long>(next() % std::max<std::uint32_t>(1, range / 64)); break;
    default: break;
  }
  return f;
}

void VirtualOperator::busTransfer(std::uint64_t machineNow) {
  if (machineNow > lastMachine_) {
    now_ += machineNow - lastMachine_;
    lastMachine_ = machineNow;
  }
  runDue();
}

void VirtualOperator::contactTest() {
  now_ += setup_.lookNs;
  looked_ += setup_.lookNs;
  runDue();
}

void VirtualOperator::frontPanel(const std::array<std::uint8_t, 8>& leds) {
  if (setup_.model.empty()) return;
  auto pending = [&](int s) {
    return std::any_of(actions_.begin(), actions_.end(), [s](const Action& a) { return a.socket == s; });
  };
  for (int s = 0; s < 8; ++s) {
    Module* m = machine_.module(s);
    if (!m || pending(s)) continue;
    const std::uint8_t led = leds[static_cast<std::size_t>(s)];
    if ((led & 0x18) && m->chip()) {
      schedule(Action::Remove, s, setup_.pickNs, (led & 0x10) != 0);
      schedule(Action::Insert, s, setup_.reloadNs);
    } else if (!m->chip()) {
      schedule(Action::Insert, s, setup_.reloadNs);
    }
  }
}

void VirtualOperator::schedule(Action::What what, int socket, std::uint64_t duration, bool passed) {
  cursor_ = std::max(cursor_, now_) + duration;
  actions_.push_back({cursor_, what, socket, passed});
}

void VirtualOperator::runDue() {
  if (busy_) return;
  busy_ = true;
  while (!actions_.empty() && actions_.front().at <= now_) {
    const Action a = actions_.front();
    actions_.pop_front();
    switch (a.what) {
      case Action::Remove: remove(a.socket, a.passed); break;
      case Action::Insert: insert(a.socket); break;
      case Action::Reseat: reseat(a.socket); break;
    }
  }
  busy_ = false;
}

void VirtualOperator::remove(int s, bool passed) {
  Module* m = machine_.module(s);
  if (!m || !m->chip()) return;
  m->take();
  const std::size_t k = static_cast<std::size_t>(s);
  handled_.push_back({inSocket_[k], s, passed, faultIn_[k]});
  inSocket_[k] = 0;
  faultIn_[k] = {};
  m->faults().overCurrentAtPowerUp = false;
  m->faults().poorPins.clear();
}

void VirtualOperator::insert(int s) {
  Module* m = machine_.module(s);
  if (!m || m->chip()) return;
  if (setup_.count > 0 && drawn_ >= setup_.count) return;  // the batch is used up
  if (setup_.emptyPercent && static_cast<int>(random() % 100) < setup_.emptyPercent) return;
  const long number = ++drawn_;
  const BatchFault f = drawFault(number);
  batch_.push_back(f);
  std::unique_ptr<Chip> chip = makeChip(setup_.model);
  switch (f.kind) {
    case BatchFault::StuckBit: chip->addStuckBit(f.address, f.bit, f.value); break;
    case BatchFault::WrongId: chip->setIds(f.manufacturer, f.device); break;
    case BatchFault::ProgramFailAfter: chip->setProgramFailAfter(f.writes); break;
    default: break;
  }
  m->faults().overCurrentAtPowerUp = f.kind == BatchFault::OverCurrent;
  m->faults().poorPins.clear();
  const bool badlySeated = setup_.poorPercent && static_cast<int>(random() % 100) < setup_.poorPercent;
  if (badlySeated) {
    // One to three pins at the pin-1 corner miss their contacts.
    const int open = 1 + static_cast<int>(random() % 3);
    for (int p = 1; p <= open; ++p) m->faults().poorPins.insert(p);
  }
  m->insert(std::move(chip));
  const std::size_t k = static_cast<std::size_t>(s);
  inSocket_[k] = number;
  faultIn_[k] = f;
  if (badlySeated) schedule(Action::Reseat, s, setup_.reseatNs);
}

void VirtualOperator::reseat(int s) {
  Module* m = machine_.module(s);
  if (!m || !m->chip()) return;
  m->faults().poorPins.clear();
  m->insert(m->take());
}

}  // namespace emu
