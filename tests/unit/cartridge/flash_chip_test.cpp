#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/protocol.h"
#include "board_fixture.h"
#include "cartridge/flash_chip.h"
#include "fake_platform.h"
#include "recorded_events.h"

namespace {

class IdentifyTest : public test::BoardFixture {
 protected:
  sim::Board& powered_board(sim::CartridgeConfig cartridge) {
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge = cartridge;
    return connect(config);
  }
  // The identification and erase of a plain run: the whole chip.
  CartridgeResult identify_and_erase() {
    EraseScope scope;
    return ws_identify_and_erase(link_, &events_, &scope);
  }
  test::RecordedEvents events_;
};

// The erase's events from its beginning on.
std::vector<std::string> from(const std::vector<std::string>& lines, const std::string& first) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == first) return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
  }
  return {};
}

struct IdCase {
  std::uint8_t manufacturer;
  std::uint8_t device;
  bool accepted;
};

// Any one of four comparisons accepts: byte 0 is 0xC2 or 0x01, or byte 2 is 0xA8 or 0x7E.
const IdCase kIdCases[] = {
    {0xC2, 0x7E, true}, {0xC2, 0x00, true}, {0x01, 0x00, true}, {0x01, 0x22, true},
    {0x20, 0xA8, true}, {0x20, 0x7E, true}, {0x00, 0xA8, true}, {0x20, 0x22, false},
    {0xFF, 0xFF, false}, {0x00, 0x00, false}, {0xC1, 0xA9, false}, {0x02, 0x7F, false},
};

TEST_F(IdentifyTest, AcceptsTheChipByEitherCodeAloneAndRetriesOtherwise) {
  for (const IdCase& c : kIdCases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.manufacturer} << " " << int{c.device});
    fake::reset();
    // The case's codes first, then a chip that is accepted, so that a rejection ends.
    sim::Board& board = powered_board({{{c.manufacturer, c.device}, {0xC2, 0xA8}}, {2}, 0x00});
    events_ = {};
    EXPECT_TRUE(is_done(identify_and_erase()));
    EXPECT_EQ(events_.count("ids"), c.accepted ? 1u : 2u);
    EXPECT_EQ(events_.count("rejected"), c.accepted ? 0u : 1u);
    EXPECT_EQ(board.snapshot().chipErases, 1);
    EXPECT_TRUE(board.snapshot().errors.empty());
  }
}

TEST_F(IdentifyTest, AnAttemptShowsTheTopBankThenTheCodesThenErases) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {2}, 0x00});
  std::vector<std::uint8_t> flash = board.flash();
  std::size_t top = 127u * 0x10000u;
  char topBank[64];
  std::snprintf(topBank, sizeof topBank, "top bank %02X %02X %02X %02X %02X %02X", flash[top], flash[top + 1],
                flash[top + 2], flash[top + 3], flash[top + 4], flash[top + 5]);
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(events_.lines, (std::vector<std::string>{topBank, "ids C2 00 A8 00 00 00", "chip erase", "poll 00",
                                                     "poll 00", "poll FF", "erased"}));
  for (std::uint8_t byte : board.flash()) ASSERT_EQ(byte, 0xFF);
}

TEST_F(IdentifyTest, TheAttemptSendsTheStandardCommandCyclesInOrder) {
  sim::Board& board = powered_board({{{0x01, 0x7E}}, {1}, 0x00});
  EXPECT_TRUE(is_done(identify_and_erase()));
  std::vector<std::vector<std::uint8_t>> cycles = test::units_starting(board, 0x85);
  std::vector<std::vector<std::uint8_t>> expected = {
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x90},
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xF0},  // reset
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x80},
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x10},
  };
  EXPECT_EQ(cycles, expected);
  EXPECT_EQ(test::units_starting(board, 0x82),
            (std::vector<std::vector<std::uint8_t>>{{0x82, 0x02, 0x7F}, {0x82, 0x02, 0x00}}));
  EXPECT_EQ(test::units(board).front(), std::vector<std::uint8_t>{0x80});
}

TEST_F(IdentifyTest, AnEraseThatReadsErasedAtOnceIsDoneAgainUntilTheChipIsSeenBusy) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {0, 0, 1}, 0x00});
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(board.snapshot().chipErases, 3);
  EXPECT_EQ(events_.count("chip erase"), 3u);
  EXPECT_EQ(events_.count("poll 00"), 1u) << "seen busy in the third erase alone";
  EXPECT_EQ(events_.count("poll FF"), 3u);
}

TEST_F(IdentifyTest, EraseWaitPassesAfter399BusyReadings) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {399}, 0x00});
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(events_.count("poll 00"), 399u);
  EXPECT_EQ(board.snapshot().flashMode, sim::Cartridge::Mode::Array);
  // 399 pauses of half a second: the chip had over 3 minutes 26 seconds.
  EXPECT_GT(fake::now_us(), 399u * 515000u);
}

TEST_F(IdentifyTest, EraseWaitTimesOutAtThe400thBusyReading) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {400}, 0x00});
  CartridgeResult result = identify_and_erase();
  EXPECT_EQ(events_.count("poll 00"), 400u);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
  EXPECT_FALSE(result.portGone);
  EXPECT_EQ(board.snapshot().frames, 0u);
}

TEST_F(IdentifyTest, AShortReadBeforeTheChipWasSeenBusyStartsANewAttempt) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.oddReadAtErasePoll = 1;
  config.cartridge = {{{0xC2, 0xA8}}, {0, 2}, 0x00};
  sim::Board& board = connect(config);
  EXPECT_TRUE(is_done(identify_and_erase()));
  std::vector<std::string> erase = from(events_.lines, "chip erase");
  ASSERT_GE(erase.size(), 2u);
  EXPECT_EQ(erase[1], "short poll");
  EXPECT_EQ(board.snapshot().chipErases, 2);
  EXPECT_TRUE(board.snapshot().errors.empty());
}

TEST_F(IdentifyTest, AShortReadAfterTheChipWasSeenBusyKeepsWaitingForTheErase) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.oddReadAtErasePoll = 2;
  config.cartridge = {{{0xC2, 0xA8}}, {3}, 0x00};
  sim::Board& board = connect(config);
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(from(events_.lines, "chip erase"),
            (std::vector<std::string>{"chip erase", "poll 00", "short poll", "poll 00", "poll FF", "erased"}));
  EXPECT_EQ(board.snapshot().chipErases, 1) << "no second erase, and no frame before the chip read erased";
  EXPECT_EQ(board.snapshot().flashMode, sim::Cartridge::Mode::Array);
}

TEST_F(IdentifyTest, ShortReadsWithoutEndAfterTheChipWasSeenBusyStillTimeOut) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.oddReadAtErasePoll = 2;
  config.faults.oddReadLength = 0;
  config.cartridge = {{{0xC2, 0xA8}}, {1}, 0x00};
  connect(config);
  // Every read brings nothing: the board has stopped answering.
  fake::reset();
  open_scripted_port();
  ReadBuffer buffer;
  bool eraseSeen = true;
  CartridgeResult result = ws_wait_for_flash_chip_erase_ff(link_, 1, &buffer, &eraseSeen, &events_);
  EXPECT_EQ(events_.count("short poll"), 400u);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
}

// A board unplugged during the identification reads as a chip with wrong IDs; its retries would
// never end. The port says it is gone, and the identification ends on the attempt that saw it,
// with nothing erased. A wrong chip on a board still there keeps retrying (above).
TEST_F(IdentifyTest, APortThatGoesAwayDuringTheIdentificationEndsItWithoutARetry) {
  powered_board({{{0x20, 0x22}}, {2}, 0x00});
  fake::unplug(test::kBoardPort);
  CartridgeResult result = identify_and_erase();
  EXPECT_EQ(result.end, CartridgeEnd::PortGone);
  EXPECT_TRUE(result.portGone);
  EXPECT_EQ(events_.count("ids"), 1u);
  EXPECT_EQ(events_.count("rejected"), 0u);
  EXPECT_EQ(events_.count("chip erase"), 0u);
}

TEST_F(IdentifyTest, APortThatGoesAwayDuringTheEraseEndsTheWaitSayingSo) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge = {{{0xC2, 0xA8}}, {5}, 0x00};
  connect(config);
  fake::unplug(test::kBoardPort);
  ReadBuffer buffer;
  bool eraseSeen = true;
  CartridgeResult result = ws_wait_for_flash_chip_erase_ff(link_, 1, &buffer, &eraseSeen, &events_);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
  EXPECT_TRUE(result.portGone);
  EXPECT_LT(fake::now_us(), 20000u) << "no busy reading waited out";
}

}  // namespace

namespace {

// ---- The sector map, from CFI query bytes made here (word w's byte at offset 2w).
struct TableRegion {
  std::uint32_t sectors;
  std::uint32_t bytes;
};

std::vector<std::uint8_t> query_of(const std::vector<TableRegion>& regions, std::uint8_t boot, bool signed_qry = true) {
  std::vector<std::uint8_t> query(2 * protocol::cfi::kQueryWords, 0x00);
  auto word = [&](std::uint32_t w, std::uint32_t value) { query[2 * w] = static_cast<std::uint8_t>(value); };
  if (signed_qry) word(0x10, 'Q'), word(0x11, 'R'), word(0x12, 'Y');
  word(0x15, 0x40);
  word(0x21, 10), word(0x22, 16), word(0x25, 4);
  word(0x2C, static_cast<std::uint32_t>(regions.size()));
  for (std::size_t i = 0; i < regions.size(); ++i) {
    std::uint32_t at = 0x2D + 4 * static_cast<std::uint32_t>(i);
    word(at, (regions[i].sectors - 1) & 0xFF), word(at + 1, (regions[i].sectors - 1) >> 8);
    word(at + 2, (regions[i].bytes / 256) & 0xFF), word(at + 3, (regions[i].bytes / 256) >> 8);
  }
  word(0x40, 'P'), word(0x41, 'R'), word(0x42, 'I'), word(0x4F, boot);
  return query;
}

// Each sector's start and size, bottom up.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sectors_of(const SectorMap& map) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
  std::uint32_t start = 0;
  std::uint32_t bytes = 0;
  for (std::uint32_t offset = 0; sector_holding(map, offset, &start, &bytes); offset = start + bytes) {
    list.push_back({start, bytes});
  }
  return list;
}

constexpr TableRegion kBoot8k{8, 8192};
constexpr TableRegion kMain64k{127, 65536};

struct MapCase {
  const char* name;
  std::vector<TableRegion> regions;
  std::uint8_t boot;
  bool signedQry;
  MapFrom from;
  std::uint32_t topSectorBytes;     // the last sector's size, where the footer lives
  std::uint32_t bottomSectorBytes;  // the first one's
};

TEST(SectorMapTest, TheTableGivesTheSectorsInAddressOrderOrIsRefused) {
  const MapCase cases[] = {
      {"uniform", {{128, 65536}}, 0, true, MapFrom::Table, 65536, 65536},
      {"top boot, boot region listed first", {kBoot8k, kMain64k}, 3, true, MapFrom::Table, 8192, 65536},
      {"top boot, in address order", {kMain64k, kBoot8k}, 3, true, MapFrom::Table, 8192, 65536},
      {"bottom boot", {kBoot8k, kMain64k}, 2, true, MapFrom::Table, 65536, 8192},
      {"no signature", {{128, 65536}}, 0, false, MapFrom::NoTable, 0, 0},
      {"4 MiB in all", {{64, 65536}}, 0, true, MapFrom::NoSense, 0, 0},
      {"16 MiB in all", {{256, 65536}}, 0, true, MapFrom::NoSense, 0, 0},
      {"a region of 0 bytes", {{128, 65536}, {8, 0}}, 0, true, MapFrom::NoSense, 0, 0},
      {"no regions", {}, 0, true, MapFrom::NoSense, 0, 0},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> query = query_of(c.regions, c.boot, c.signedQry);
    SectorMap map;
    ASSERT_EQ(sector_map_from_query(query.data(), query.size(), &map), c.from);
    if (c.from != MapFrom::Table) continue;
    auto sectors = sectors_of(map);
    ASSERT_FALSE(sectors.empty());
    EXPECT_EQ(sectors.front().first, 0u);
    EXPECT_EQ(sectors.back().first + sectors.back().second, protocol::kFlashSize) << "the map covers 8 MiB";
    EXPECT_EQ(sectors.back().second, c.topSectorBytes);
    EXPECT_EQ(sectors.front().second, c.bottomSectorBytes);
    EXPECT_EQ(map.typicalSectorMs, 1024u);
    EXPECT_EQ(map.mostSectorMs, 16384u);
    EXPECT_EQ(map.typicalChipMs, 65536u);
  }
}

TEST(SectorMapTest, TheSectorsUnderAnImageStartAtTheSectorHoldingItsFirstByte) {
  const std::vector<std::uint8_t> topBoot = query_of({kBoot8k, kMain64k}, 3);
  const std::vector<std::uint8_t> bottomBoot = query_of({kBoot8k, kMain64k}, 2);
  const std::vector<std::uint8_t> bigSectors = query_of({{64, 131072}}, 0);
  struct Case {
    const std::vector<std::uint8_t>* query;
    std::uint32_t from;
    SectorSpan span;
  };
  const Case cases[] = {
      {&topBoot, 127 * 65536u, {127 * 65536u, 8, 65536}},
      {&topBoot, 124 * 65536u, {124 * 65536u, 3 + 8, 4 * 65536}},
      {&bottomBoot, 124 * 65536u, {124 * 65536u, 4, 4 * 65536}},
      {&bottomBoot, 0, {0, 8 + 127, protocol::kFlashSize}},
      // A sector larger than a bank takes the bank below the image with it.
      {&bigSectors, 125 * 65536u, {124 * 65536u, 2, 4 * 65536}},
  };
  for (const Case& c : cases) {
    SectorMap map;
    ASSERT_EQ(sector_map_from_query(c.query->data(), c.query->size(), &map), MapFrom::Table);
    SectorSpan span = sectors_from(map, c.from);
    EXPECT_EQ(span.start, c.span.start) << c.from;
    EXPECT_EQ(span.count, c.span.count) << c.from;
    EXPECT_EQ(span.bytes, c.span.bytes) << c.from;
  }
}

// ---- The quick erase on the virtual board.
class QuickEraseTest : public test::BoardFixture {
 protected:
  sim::Board& board_with(sim::SectorLayout layout, std::uint32_t never_ends_at = 0) {
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge.sectors = layout;
    config.cartridge.sectorNeverEndsAt = never_ends_at;
    return connect(config);
  }
  CartridgeResult quick_erase(std::uint32_t image_banks, EraseScope* scope) {
    *scope = EraseScope{true, (128 - image_banks) * 65536u, 0};
    return ws_identify_and_erase(link_, &events_, scope);
  }
  test::RecordedEvents events_;
};

struct QuickCase {
  const char* name;
  sim::SectorLayout layout;
  std::uint32_t banks;
  std::uint32_t sectors;  // 0: the whole chip
  const char* wholeChip;  // why, when the whole chip is erased
};

TEST_F(QuickEraseTest, ErasesTheSectorsUnderTheImageAndNothingBelow) {
  const QuickCase cases[] = {
      {"uniform", sim::SectorLayout::Uniform, 4, 4, nullptr},
      {"top boot listed first", sim::SectorLayout::TopBoot, 2, 1 + 8, nullptr},
      {"top boot in order", sim::SectorLayout::TopBootInOrder, 2, 1 + 8, nullptr},
      {"bottom boot", sim::SectorLayout::BottomBoot, 3, 3, nullptr},
      {"no table", sim::SectorLayout::None, 4, 0, "whole chip no table"},
      {"a table of 4 MiB", sim::SectorLayout::NoSense, 4, 0, "whole chip no sense"},
      {"near 8 MiB", sim::SectorLayout::Uniform, 100, 0, "whole chip quicker"},
      // Tables that lie: the image's range reads back unerased, and the whole chip follows.
      {"top boot with boot location 0", sim::SectorLayout::TopBootUnmarked, 4, 0, "whole chip not erased"},
      {"a table twice as wide as the chip", sim::SectorLayout::TableWiderThanChip, 4, 0, "whole chip not erased"},
  };
  for (const QuickCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    events_ = {};
    sim::Board& board = board_with(c.layout);
    const std::vector<std::uint8_t> before = board.flash();
    EraseScope scope;
    ASSERT_TRUE(is_done(quick_erase(c.banks, &scope)));
    const std::vector<std::uint8_t> after = board.flash();
    const std::size_t imageStart = (128 - c.banks) * 65536u;
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
    EXPECT_EQ(board.snapshot().queries, 1);
    if (c.sectors == 0) {
      EXPECT_EQ(events_.count(c.wholeChip), 1u);
      EXPECT_EQ(board.snapshot().chipErases, 1);
      EXPECT_EQ(scope.erasedFrom, 0u);
      continue;
    }
    EXPECT_EQ(board.snapshot().chipErases, 0);
    EXPECT_EQ(board.snapshot().sectorErases, static_cast<int>(c.sectors));
    EXPECT_EQ(events_.count("sectors " + std::to_string(c.sectors) + " " + std::to_string(c.banks * 65536u)), 1u);
    EXPECT_EQ(events_.count("sector"), c.sectors);
    EXPECT_EQ(scope.erasedFrom, imageStart);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(imageStart), after.begin()))
        << "the banks below keep their bytes";
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<std::ptrdiff_t>(imageStart), after.end(),
                            [](std::uint8_t b) { return b == 0xFF; }))
        << "every byte under the image reads erased";
    // The query and its reset come after the identification, before any erase cycle.
    std::vector<std::vector<std::uint8_t>> cycles = test::units_starting(board, 0x85);
    ASSERT_GE(cycles.size(), 6u);
    EXPECT_EQ(cycles[4], (std::vector<std::uint8_t>{0x85, 0x02, 0x00, 0xAA, 0x00, 0x98}));
    EXPECT_EQ(cycles[5], (std::vector<std::uint8_t>{0x85, 0x02, 0x0A, 0xAA, 0x00, 0xF0}));
  }
}

// A chip that erases 128 KiB where its table says 64 KiB: the erase of an image's first sector at
// an odd bank takes the bank below, which comes back as it was, told once; an image from an even
// bank reaches nothing below, and nothing more is read.
TEST_F(QuickEraseTest, WhatAWideEraseTakesBelowTheImageIsWrittenBack) {
  struct WideCase {
    std::uint32_t banks;
    std::size_t tookBelow;
  };
  for (const WideCase& c : {WideCase{3, 1}, WideCase{1, 1}, WideCase{4, 0}}) {
    SCOPED_TRACE(c.banks);
    fake::reset();
    events_ = {};
    sim::Board& board = board_with(sim::SectorLayout::ChipWiderThanTable);
    const std::vector<std::uint8_t> before = board.flash();
    EraseScope scope;
    ASSERT_TRUE(is_done(quick_erase(c.banks, &scope)));
    const std::size_t imageStart = (128 - c.banks) * 65536u;
    EXPECT_EQ(events_.count("took below 65536"), c.tookBelow);
    EXPECT_EQ(scope.erasedFrom, imageStart);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(imageStart),
                           board.flash().begin()))
        << "the banks below keep their bytes";
    EXPECT_EQ(board.snapshot().frames, c.tookBelow * 1024u) << "the bank below, frame by frame";
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  }
}

// Behind an adapter whose latency timer holds each answer, the read-backs around a quick erase
// (the bank kept below the image, the check of the erased range) take seconds with no bar: each
// tells, once it has run 2 s, what its rest takes, and the adapter's pace is told as for any
// other answers. A board at the line's pace is told nothing.
TEST_F(QuickEraseTest, ASlowReadBackAroundTheEraseSaysWhatItsRestTakes) {
  for (std::uint64_t latencyUs : {std::uint64_t{0}, std::uint64_t{16000}}) {
    SCOPED_TRACE(latencyUs);
    fake::reset();
    events_ = {};
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
    config.line.latencyTimerUs = latencyUs;
    connect(config);
    EraseScope scope;
    const std::uint64_t start = fake::now_us();
    ASSERT_TRUE(is_done(quick_erase(33, &scope)));
    const std::uint64_t took = fake::now_us() - start;
    if (latencyUs == 0) {
      EXPECT_EQ(events_.count("read back slow"), 0u);
      EXPECT_EQ(events_.count("held answers"), 0u);
      continue;
    }
    // The bank below (1024 blocks) before the erase and after its writing back, and 2 blocks of
    // every 4 KiB of 33 banks (1056): each its own step, each told. The bank below's samples after
    // the erase (32 blocks) take under 2 s.
    EXPECT_EQ(events_.count("read back slow"), 3u);
    EXPECT_EQ(events_.count("held answers"), 3u) << "the program tells the adapter once, each step its cost";
    EXPECT_GT(events_.slowRestUs, 10000000u) << "the check's rest at 16 ms an answer";
    EXPECT_LT(events_.slowRestUs, took);
  }
}

// A bank below that the erase took and whose cells no longer all program cannot be written back
// as it was: the read after the writing back finds it, and the erase ends with BelowNotKept, never
// as done.
TEST_F(QuickEraseTest, ABankBelowThatDoesNotTakeItsBytesBackFailsTheErase) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
  config.cartridge.stuckFrom = 124 * 65536u + 100;
  config.cartridge.stuckLength = 64;
  config.cartridge.stuckMask = 0xFF;
  connect(config);
  EraseScope scope;
  EXPECT_EQ(quick_erase(3, &scope).end, CartridgeEnd::BelowNotKept);
  EXPECT_EQ(events_.count("took below 65536"), 1u);
}

// The flash below that cannot be read whole before the erase cannot be kept: nothing is erased.
TEST_F(QuickEraseTest, FlashBelowThatCannotBeReadIsNotErased) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
  config.faults.shortBlockReadAt = 2 + 4 + 1;  // after the identification's 2 reads and the table's 4
  config.faults.shortBlockReads = 1000000;
  sim::Board& board = connect(config);
  EraseScope scope;
  EXPECT_EQ(quick_erase(3, &scope).end, CartridgeEnd::BelowUnreadable);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

// A sector that never reads erased ends the erase as the chip erase's time-out does, within the
// table's longest sector time and its margin, and no frame is sent.
TEST_F(QuickEraseTest, ASectorThatNeverFinishesTimesOut) {
  sim::Board& board = board_with(sim::SectorLayout::Uniform, 2);
  EraseScope scope;
  std::uint64_t start = fake::now_us();
  CartridgeResult result = quick_erase(4, &scope);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
  EXPECT_FALSE(result.portGone);
  EXPECT_EQ(board.snapshot().sectorErases, 2);
  EXPECT_EQ(events_.count("sector"), 1u);
  std::uint64_t waited = fake::now_us() - start;
  EXPECT_GE(waited, 2u * 16384000u) << "twice the table's longest sector erase";
  EXPECT_LT(waited, 2u * 16384000u + 10000000u);
  EXPECT_EQ(board.snapshot().frames, 0u);
}

// The read-back after the sector erases costs the first and last block of every 4 KiB of the
// image's range, no more.
TEST_F(QuickEraseTest, TheReadBackReadsTwoBlocksOfEvery4KiB) {
  sim::Board& board = board_with(sim::SectorLayout::Uniform);
  EraseScope scope;
  ASSERT_TRUE(is_done(quick_erase(4, &scope)));
  const std::size_t reads = test::count_units(board, protocol::kBlockRead);
  // The identification's two, the table's, each sector's polls, and the read-back's 2 x 64.
  EXPECT_GE(reads, 128u);
  EXPECT_LE(reads, 128u + 2u + 4u + 4u * 4u);
}

// A table whose sector times reach past the chip erase's own limit is planned by no more.
TEST_F(QuickEraseTest, SectorTimesPastTheChipEraseLimitAreNoTable) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.tableSectorLog2Ms = 19;
  config.cartridge.tableSectorMostLog2 = 7;
  sim::Board& board = connect(config);
  EraseScope scope;
  ASSERT_TRUE(is_done(quick_erase(2, &scope)));
  EXPECT_EQ(events_.count("whole chip times"), 1u);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
  EXPECT_EQ(board.snapshot().chipErases, 1);
}

// An empty image has no sector under it: nothing is erased.
TEST_F(QuickEraseTest, AnEmptyImageErasesNothing) {
  sim::Board& board = board_with(sim::SectorLayout::Uniform);
  EraseScope scope;
  ASSERT_TRUE(is_done(quick_erase(0, &scope)));
  EXPECT_EQ(events_.count("nothing to erase"), 1u);
  EXPECT_EQ(events_.count("sectors"), 0u);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

// The plain run asks no table: its wire stays as it was.
TEST_F(QuickEraseTest, ThePlainRunAsksNoTable) {
  sim::Board& board = board_with(sim::SectorLayout::TopBoot);
  EraseScope scope;
  ASSERT_TRUE(is_done(ws_identify_and_erase(link_, &events_, &scope)));
  EXPECT_EQ(board.snapshot().queries, 0);
  EXPECT_EQ(board.snapshot().chipErases, 1);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
}

// The flush before the identification's reads, over a scripted port.
class FlushTest : public test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    link_.pcb = 5;
  }
};

TEST_F(FlushTest, FlushWithNothingWaitingTellsNothingAndClearsTheBlock) {
  open_scripted_port();
  ReadBuffer buffer;
  std::memset(buffer.bytes, 0x77, sizeof buffer.bytes);
  test::RecordedEvents events;
  ws_flush_rx(link_, &buffer, &events);
  EXPECT_TRUE(events.lines.empty());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer.bytes[i], 0) << i;
  EXPECT_EQ(buffer.bytes[64], 0x77) << "only the first 64 bytes are cleared";
}

TEST_F(FlushTest, FlushTellsEveryReadThatBroughtBytes) {
  open_scripted_port();
  // Each read waits out its 0.2 s idle limit; these land in three reads in a row.
  fake::arrive(test::kBoardPort, 0, {1, 2, 3});
  fake::arrive(test::kBoardPort, 300000, {4});
  fake::arrive(test::kBoardPort, 600000, {5, 6});
  ReadBuffer buffer;
  test::RecordedEvents events;
  ws_flush_rx(link_, &buffer, &events);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"flushed", "flushed", "flushed"}));
  EXPECT_EQ(buffer.bytes[0], 0);
}

}  // namespace
