// Arbitrary board answers to the search for the board, the start-up queries and the cartridge
// reads, over the fake port. The input is a series of chunks: a length byte, a delay byte (in
// milliseconds from the chunk before) and that many answer bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fake_platform.h"
#include "board/protocol.h"
#include "cartridge/erase_poll.h"
#include "board/cartridge_bus.h"
#include "board/commands.h"
#include "board/connection.h"
#include "board/interrupt_guard.h"
#include "board/leds.h"

namespace {

constexpr int kBoardIndex = 2;

void script_answers(const std::uint8_t* data, std::size_t size) {
  std::uint64_t at = 0;
  std::size_t i = 0;
  while (i + 2 <= size) {
    std::size_t length = data[i];
    at += static_cast<std::uint64_t>(data[i + 1]) * 1000;
    i += 2;
    if (length > size - i) length = size - i;
    fake::arrive(kBoardIndex, at, std::vector<std::uint8_t>(data + i, data + i + length));
    i += length;
  }
}


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The driver's and the channel's messages would drown the fuzzer's own.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fake::reset();
  fake::add_device(kBoardIndex);
  script_answers(data, size);
  reset_interrupt_guard();
  BoardLink link;
  link.port = kBoardIndex;
  if (!com_test_port(&link, 1)) return 0;
  com_discard_input(link);
  request_value(link, protocol::kCartridgeMode);
  link.pcb = request_value(link, protocol::kPcbVersion);
  link.firmware = request_value(link, protocol::kFirmwareVersion);
  korvane_cart_power_up(link);
  ReadBuffer buffer;
  struct Silent : CartridgeEvents {
  } events;
  BlockRead first = ws_read_block(link, protocol::kWindowStart, buffer.bytes, kBlockBufferSize);
  ws_flush_rx(link, &buffer, &events);
  BlockRead read = com_read_bytes(link, buffer.bytes, kBlockBufferSize, protocol::kBlockLength);
  if (first.count < 0 || read.count < 0) __builtin_trap();
  if ((read.status == BlockStatus::Whole) != (read.count == protocol::kBlockLength)) __builtin_trap();
  return 0;
}
