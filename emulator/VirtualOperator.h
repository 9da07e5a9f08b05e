#pragma once
// The virtual operator of a production run: it feeds the machine's sockets
// the way a person at the bench does, on its own virtual clock. It takes a
// finished chip out when the front panel shows the module's result (into
// the good or the reject tray), puts a fresh chip from its batch in, socket
// by socket, each with its handling time; now and then it leaves a socket
// empty for a round or seats a chip badly and pushes it home a little later.
// The batch says which chips carry faults (stuck bits, a wrong ID, program
// failure after N writes, over-current).
//
// Its clock follows the machine's while the machine works; while the
// program waits for devices (it measures the contacts, command 0x2D) each
// measurement gives the operator `lookNs` more. So a run is deterministic
// and needs no host time. docs/emulator.md describes the scenario lines.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/MachineObserver.h"

namespace emu {

class VirtualProgrammer;
class Chip;

// The fault a chip of the batch carries.
struct BatchFault {
  enum Kind { None, StuckBit, WrongId, ProgramFailAfter, OverCurrent } kind = None;
  std::uint32_t address = 0;  // stuck bit
  int bit = 0, value = 0;     // stuck bit
  std::uint8_t manufacturer = 0, device = 0;  // wrong ID
  long writes = 0;            // program failure after this many program operations
};
const char* batchFaultName(BatchFault::Kind kind);

struct OperatorSetup {
  std::string model;          // chip model of the batch
  long count = 0;             // chips in the batch (0: no batch)
  std::uint64_t seed = 1;
  int faultyPercent = 0;      // share of chips drawn with a random fault
  std::vector<BatchFault::Kind> kinds;  // the kinds random faults are drawn from
  std::uint32_t faultRange = 0;         // random addresses below this (0: the whole chip)
  std::vector<std::pair<long, BatchFault>> chipFaults;  // chip number (from 1) → fault
  std::uint64_t pickNs = 300'000'000;    // take a finished chip out
  std::uint64_t reloadNs = 700'000'000;  // put a new one in
  std::uint64_t reseatNs = 1'000'000'000;  // push a badly seated chip home
  std::uint64_t lookNs = 2'000'000;      // operator time per contact measurement
  int emptyPercent = 0;       // insertions left out for a round
  int poorPercent = 0;        // insertions seated badly
  bool preload = true;        // the sockets are loaded before the run starts
};

// One statement of an operator section ("batch", "faulty", …); false with
// `error` set for a mistake.
bool parseOperatorStatement(const std::vector<std::string>& words, OperatorSetup& setup, std::string& error);

class VirtualOperator final : public MachineObserver {
 public:
  struct Handled {
    long chip = 0;    // batch number, from 1
    int socket = 0;
    bool passed = false;  // the tray it went to: the front panel showed pass
    BatchFault fault;
  };

  VirtualOperator(const OperatorSetup& setup, VirtualProgrammer& machine);
  ~VirtualOperator() override;

  // MachineObserver
  void busTransfer(std::uint64_t now) override;
  void contactTest() override;
  void frontPanel(const std::array<std::uint8_t, 8>& leds) override;

  std::uint64_t now() const { return now_; }
  // Nothing left to do until the machine shows another result.
  bool idle() const { return actions_.empty(); }
  const OperatorSetup& setup() const { return setup_; }
  // The batch as drawn so far and the chips it still holds.
  const std::vector<BatchFault>& batch() const { return batch_; }
  long drawn() const { return drawn_; }
  // The chips taken out, in order, with the tray each went to.
  const std::vector<Handled>& handled() const { return handled_; }
  // The batch number of the chip in a socket (0: empty or not from the batch).
  long chipIn(int socket) const { return inSocket_[static_cast<std::size_t>(socket & 7)]; }
  // Time spent waiting for the program to measure the sockets.
  std::uint64_t lookedNs() const { return looked_; }

 private:
  struct Action {
    std::uint64_t at;
    enum What { Remove, Insert, Reseat } what;
    int socket;
    bool passed;
  };
  void schedule(Action::What what, int socket, std::uint64_t duration, bool passed = false);
  void runDue();
  void remove(int socket, bool passed);
  void insert(int socket);
  void reseat(int socket);
  std::uint64_t random();
  BatchFault drawFault(long number);

  OperatorSetup setup_;
  VirtualProgrammer& machine_;
  std::uint64_t now_ = 0;
  std::uint64_t lastMachine_ = 0;
  std::uint64_t cursor_ = 0;  // when the operator's hands are free
  std::uint64_t looked_ = 0;
  std::uint64_t rng_;
  std::deque<Action> actions_;
  std::vector<BatchFault> batch_;
  long drawn_ = 0;
  std::array<long, 8> inSocket_{};
  std::array<BatchFault, 8> faultIn_{};
  std::vector<Handled> handled_;
  bool busy_ = false;  // acting on the sockets (no re-entry)
};

}  // namespace emu
