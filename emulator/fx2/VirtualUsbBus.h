#pragma once
// Several emulated bridges on one virtual USB bus, in enumeration order:
// a bridge plugged in again goes to the end, as a fresh enumeration would
// put it.
#include <memory>
#include <vector>

#include "emulator/fx2/Fx2Bridge.h"

namespace emu {

class VirtualUsbBus {
 public:
  Fx2Bridge& add(Bus& bus, bool highSpeed = true);
  // The bridges attached now, in enumeration order.
  std::vector<Fx2Bridge*> attached() const;
  void unplug(Fx2Bridge& bridge);
  void plug(Fx2Bridge& bridge);

 private:
  std::vector<std::unique_ptr<Fx2Bridge>> bridges_;
  std::vector<Fx2Bridge*> order_;
};

}  // namespace emu
