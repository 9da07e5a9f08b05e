#include "emulator/fx2/VirtualUsbBus.h"

#include <algorithm>

namespace emu {

Fx2Bridge& VirtualUsbBus::add(Bus& bus, bool highSpeed) {
  bridges_.push_back(std::make_unique<Fx2Bridge>(bus, highSpeed));
  order_.push_back(bridges_.back().get());
  return *bridges_.back();
}

std::vector<Fx2Bridge*> VirtualUsbBus::attached() const {
  std::vector<Fx2Bridge*> out;
  for (Fx2Bridge* b : order_)
    if (b->present()) out.push_back(b);
  return out;
}

void VirtualUsbBus::unplug(Fx2Bridge& bridge) { bridge.unplug(); }

void VirtualUsbBus::plug(Fx2Bridge& bridge) {
  order_.erase(std::remove(order_.begin(), order_.end(), &bridge), order_.end());
  order_.push_back(&bridge);
  bridge.plug();
}

}  // namespace emu
