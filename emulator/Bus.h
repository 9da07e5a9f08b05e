#pragma once
#include <cstdint>
#include <span>

namespace emu {

// The programmer's internal bus of EPP-style cycles: the one boundary
// between the program's transports and the virtual programmer. The USB
// bridge and the parallel port both end here.
//
// Every cycle returns false when the machine does not answer (absent,
// powered off, link dropped); the transport turns that into its failure.
class Bus {
 public:
  struct ProgramResult {
    bool failed = false;       // some block's (status OR option) was not 0xFF
    int blocksLeft = 0;        // blocks that follow the failing one
    std::uint8_t failByte = 0; // the status that stopped the run
  };

  virtual ~Bus() = default;

  virtual bool writeCommand(std::uint8_t cmd) = 0;
  virtual bool writeData(std::uint8_t d) = 0;
  virtual bool readData(std::uint8_t& d) = 0;
  virtual bool writeBlock(std::span<const std::uint8_t> data) = 0;
  virtual bool readBlock(std::span<std::uint8_t> data) = 0;
  // `count` blocks of `blockSize` bytes; after each block a status byte is
  // read and the run stops at the first block where (status OR option) is
  // not 0xFF.
  virtual bool programBlocks(std::span<const std::uint8_t> data, std::uint16_t blockSize, int count,
                             std::uint8_t option, ProgramResult& result) = 0;
  virtual bool reset() = 0;
};

}  // namespace emu
