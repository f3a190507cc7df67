// The board's command protocol: every command byte, frame layout and fixed value that goes on the
// wire. The tool and the virtual board both take them from here.
#pragma once

#include <cstdint>

namespace protocol {

// One-character commands and queries.
constexpr std::uint8_t kStop = '0';           // ends a block read; harmless otherwise
constexpr std::uint8_t kCartridgeMode = 'C';  // query: answers 1 or 2 on a board
constexpr std::uint8_t kPcbVersion = 'h';     // query
constexpr std::uint8_t kFirmwareVersion = 'V';  // query
constexpr std::uint8_t kSpeedUp = '>';        // the board moves to kFastRate
constexpr std::uint8_t kWake = '!';           // wakes the LED-array board
constexpr std::uint8_t kPrepare = '3';        // taken before the cartridge power-up
constexpr std::uint8_t kPowerState = ']';     // query: 0 when the cartridge is not powered
constexpr std::uint8_t kPowerOn = '/';
constexpr std::uint8_t kPowerOff = '.';
constexpr std::uint8_t kDoneLed = '=';
constexpr std::uint8_t kErrorLed = '?';
constexpr std::uint8_t kBlink = 'B';          // followed by the LED number as one raw byte

// Number commands: the letter, lower-case hex digits without leading zeros, one 0x00 byte.
constexpr std::uint8_t kUnlock = '#';
constexpr std::uint8_t kLedBitmap = 'L';
constexpr std::uint8_t kAddress = 'A';
constexpr std::uint8_t kNumberEnd = 0x00;
constexpr int kMostNumberDigits = 8;

// The number the LED-array firmware expects after kUnlock before each LED command.
constexpr std::uint32_t kLedUnlockNumber = 0x5e3a7c1;

// WonderSwan cartridge commands and frames.
constexpr std::uint8_t kWonderSwanSetup = 0x80;
constexpr std::uint8_t kBlockRead = 0x81;
constexpr std::uint8_t kBankSelect = 0x82;  // 0x82, register, value
constexpr std::uint8_t kFlashCycle = 0x85;  // 0x85, address 23..16, 15..8, 7..0, data 15..8, 7..0
constexpr std::uint8_t kDataFrame = 0x86;   // 0x86, 64 data bytes; answered with kAck

constexpr int kBankSelectLength = 3;
constexpr int kFlashCycleLength = 6;
constexpr int kDataBytesPerFrame = 64;
constexpr int kDataFrameLength = 1 + kDataBytesPerFrame;
constexpr int kBlockLength = 64;

constexpr std::uint8_t kAck = '1';

// The line: 8 data bits, no parity, 1 stop bit, at one of two rates.
constexpr const char* kLineMode = "8N1";
constexpr int kBaseRate = 1000000;
constexpr int kFastRate = 1700000;

// The cartridge's flash, reached a 64 KiB bank at a time through a window that bank register 2
// maps.
constexpr std::uint8_t kWindowBankRegister = 2;
constexpr std::uint32_t kWindowStart = 0x20000;
constexpr std::uint32_t kWindowEnd = 0x2FFFF;

}  // namespace protocol
