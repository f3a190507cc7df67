// Arbitrary board answers to the search for the board, the start-up queries and the cartridge
// reads, over the fake port. The input is a series of chunks: a length byte, a delay byte (in
// milliseconds from the chunk before) and that many answer bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fake_platform.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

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
  reset_setup_state();
  cport_nr = kBoardIndex;
  if (!com_test_port()) return 0;
  RS232_flushRX(cport_nr);
  cartridgeMode = request_value(protocol::kCartridgeMode);
  korvanePcbVersion = request_value(protocol::kPcbVersion);
  korvaneFirmwareVersion = request_value(protocol::kFirmwareVersion);
  korvane_cart_power_up();
  ws_read_block(protocol::kWindowStart);
  ws_flush_rx();
  std::int32_t count = com_read_bytes(nullptr, protocol::kBlockLength);
  if (count < 0) __builtin_trap();
  return 0;
}
