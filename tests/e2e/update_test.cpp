// --update end to end: the cartridge compared with the image sector by sector, and only the
// sectors that differ erased and written; and the writing after an erase that sends no frame of
// only 0xFF.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "board/protocol.h"
#include "board_log.h"
#include "cartridge/geometry.h"
#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

// Offsets below are built from this, so 7 * kBank + 12345 is a byte inside the eighth bank. The
// expected texts depend on its being 64 KiB: an image of 1 << 20 bytes is 16 banks, reported as
// 1024 KiB.
constexpr std::size_t kBank = cart::kBankSize;

// Works on its own copy, so the caller keeps the unchanged image to load into the cartridge. XOR
// with a value that is not zero makes each listed byte differ whatever it held, but an offset
// listed twice would be put back. Offsets must lie inside the image, since nothing checks them.
std::vector<std::uint8_t> changed(std::vector<std::uint8_t> image, std::initializer_list<std::size_t> at) {
  for (std::size_t offset : at) image[offset] ^= 0x5A;
  return image;
}


// The cartridge starts out with this image already in its flash. The layout decides what one
// difference costs: a 64 KiB sector by default, an 8 KiB one in the top bank of TopBoot, or the
// whole chip with None.
sim::BoardConfig holding(const std::vector<std::uint8_t>& image, sim::SectorLayout layout = sim::SectorLayout::Uniform) {
  sim::BoardConfig config;
  config.cartridge.startImage = image;
  config.cartridge.sectors = layout;
  return config;
}

// Cartridge and file are equal, so the run has to end after the comparison, successfully and with
// the done LED lit. The output and the board's own counters are both checked, as a message alone
// would not prove that the flash was left untouched.
TEST(UpdateTest, TheSameImageIsNeitherErasedNorWritten) {
  Rig rig;
  const std::vector<std::uint8_t> image = sim::sample_rom(1 << 20);
  sim::Board& board = rig.add_board(3, holding(image));
  RunResult result = rig.flash(image, {{"--update"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\n\nComparing the cartridge with game.ws, each sector up to its first difference\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nAlready holding the image: 16 sectors, 1024 KiB.\nTo erase and write: 0 sectors, 0 KiB.\n"
                            "\nThe cartridge already holds the image: nothing is erased or written.\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nCompleted.\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Writing to ROM"), 0u);
  EXPECT_EQ(count_of(result.out, "Erasing"), 0u);
  const sim::BoardSnapshot after = board.snapshot();
  // No frame at all may reach the board, which is stricter than finding the right bytes at the
  // end: rewriting identical data would pass the flash check below.
  EXPECT_EQ(after.frames, 0u);
  EXPECT_EQ(after.sectorErases + after.chipErases, 0);
  EXPECT_TRUE(after.doneLed);
  EXPECT_FALSE(after.powered);
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
}

// A single changed byte in bank 7 makes one sector differ, so the counts split 16 sectors into 15
// held (960 KiB) and 1 to write (64 KiB).
TEST(UpdateTest, OneDifferingSectorIsAllThatIsErasedAndWritten) {
  Rig rig;
  const std::vector<std::uint8_t> previous = sim::sample_rom(1 << 20);
  const std::vector<std::uint8_t> image = changed(previous, {7 * kBank + 12345});
  sim::Board& board = rig.add_board(3, holding(previous));
  RunResult result = rig.flash(image, {{"--update"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nAlready holding the image: 15 sectors, 960 KiB.\nTo erase and write: 1 sector, 64 KiB.\n"
                            "\nErasing the sector under the image (64 KiB)\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("]\n\nCompleted.\n"), std::string::npos) << result.out;
  const sim::BoardSnapshot after = board.snapshot();
  EXPECT_EQ(after.sectorErases, 1);
  EXPECT_EQ(after.chipErases, 0);
  // One 64 KiB sector is 1024 frames of 64 bytes. This is an upper bound and not an equality
  // because frames of only 0xFF are left out after an erase.
  EXPECT_LE(after.frames, 1024u);
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
  // The message after << is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(after.errors.empty()) << after.errors.front();
}

// The image runs 5000 bytes into a fourth bank, so four banks are compared: three sectors of 64
// KiB and a top bank of eight 8 KiB sectors, 11 in all. One of each size differs, giving 64 + 8 =
// 72 KiB to write and 2 * 64 + 7 * 8 = 184 KiB already held.
TEST(UpdateTest, ATopBootChipLosesOnlyThe64KiBAndThe8KiBSectorThatDiffer) {
  Rig rig;
  const std::vector<std::uint8_t> previous = sim::sample_rom(3 * kBank + 5000);
  const std::vector<std::uint8_t> image = changed(previous, {kBank + 7, 3 * kBank + 100});
  sim::Board& board = rig.add_board(3, holding(previous, sim::SectorLayout::TopBoot));
  RunResult result = rig.flash(image, {{"--update"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("To erase and write: 2 sectors, 72 KiB.\n\nErasing the 2 sectors under the image (72 KiB)\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Already holding the image: 9 sectors, 184 KiB.\n"), std::string::npos) << result.out;
  EXPECT_EQ(board.snapshot().sectorErases, 2);
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
}

// Without a sector table the run cannot erase part of the chip, so one differing byte, here at
// offset 100, costs a chip erase. The whole image must then be written again, because the erase
// also takes the bank that matched.
TEST(UpdateTest, WithNoTableADifferenceErasesTheWholeChipAndWritesTheWholeImage) {
  Rig rig;
  const std::vector<std::uint8_t> previous = sim::sample_rom(2 * kBank);
  const std::vector<std::uint8_t> image = changed(previous, {100});
  sim::Board& board = rig.add_board(3, holding(previous, sim::SectorLayout::None));
  RunResult result = rig.flash(image, {{"--update"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(count_of(result.out, "the whole chip is erased and the whole image written."), 1u) << result.out;
  EXPECT_EQ(count_of(result.out, "CFI table"), 1u) << "one line says so";
  // Sector counts would be made up on this chip, so both count lines must be missing, not merely
  // show zero.
  EXPECT_EQ(count_of(result.out, "To erase and write"), 0u) << "no sectors are counted where none are known";
  EXPECT_EQ(count_of(result.out, "Already holding the image"), 0u);
  EXPECT_EQ(board.snapshot().chipErases, 1);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

TEST(UpdateTest, VerifyAfterAnUpdateChecksTheImageAndTheBanksBelow) {
  Rig rig;
  const std::vector<std::uint8_t> previous = sim::sample_rom(4 * kBank);
  // The changed byte is the first of the third bank, right on a sector boundary. Exactly one
  // sector must be counted; a boundary off by one would pick the wrong sector or a second one.
  const std::vector<std::uint8_t> image = changed(previous, {2 * kBank});
  sim::Board& board = rig.add_board(3, holding(previous));
  RunResult result = rig.flash(image, {{"--update", "--verify"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Reading the first block of every bank below the image"), std::string::npos);
  EXPECT_NE(result.out.find("To erase and write: 1 sector, 64 KiB."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Verifying the cartridge against game.ws"), std::string::npos);
  EXPECT_NE(result.out.find("\nCompleted.\n"), std::string::npos) << result.out;
  EXPECT_EQ(board.snapshot().sectorErases, 1);
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
}

// Three cartridges pass through one run, needing 0, 1 and 2 sectors: the first holds the image,
// the second differs in one byte of its second bank, and the third holds other data throughout.
// Each expected count appears once, so a result carried over from the previous cartridge would
// show.
TEST(UpdateTest, RepeatComparesEachCartridgeWithTheImage) {
  Rig rig;
  const std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank);
  sim::BoardConfig config = holding(image);
  sim::CartridgeConfig previousBuild;
  previousBuild.startImage = changed(image, {kBank + 3});
  sim::CartridgeConfig anotherGame;
  anotherGame.startImage = sim::sample_rom(2 * kBank, 9);
  config.swappedIn = {previousBuild, anotherGame};
  sim::Board& board = rig.add_board(3, config);
  RunOptions options{{"--update", "--repeat"}};
  // Each empty line goes on to the next cartridge, and q ends the run after the third.
  options.input = "\n\nq\n";
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(count_of(result.out, "The cartridge already holds the image"), 1u) << result.out;
  EXPECT_EQ(count_of(result.out, "To erase and write: 1 sector, 64 KiB."), 1u) << result.out;
  EXPECT_EQ(count_of(result.out, "To erase and write: 2 sectors, 128 KiB."), 1u) << result.out;
  EXPECT_NE(result.out.find("\n3 cartridges written, 0 failed.\n"), std::string::npos) << result.out;
  const std::vector<std::vector<std::uint8_t>> removed = board.removed_flashes();
  // Fatal on purpose: the loop below would pass without checking anything if no cartridge had been
  // swapped out.
  ASSERT_EQ(removed.size(), 2u);
  for (const std::vector<std::uint8_t>& flash : removed) EXPECT_EQ(sim::top_banks_problem(flash, image), "");
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "") << "the third, still in";
  // The counter belongs to the cartridge now inserted; a total over the run would be 0 + 1 + 2 =
  // 3.
  EXPECT_EQ(board.snapshot().sectorErases, 2) << "the third cartridge's";
  EXPECT_EQ(count_of(result.out, "\nErasing the sector under the image (64 KiB)\n"), 1u);
  EXPECT_EQ(count_of(result.out, "\nErasing the 2 sectors under the image (128 KiB)\n"), 1u);
}

// The cartridge holds the same 4 MiB as the file, so the comparison has to read all of it. That
// length keeps it busy when the interrupt comes 300 ms after its heading; on a short image the run
// could finish first and print Completed.
TEST(UpdateTest, CtrlCDuringTheComparisonWritesNothingAndPowersDown) {
  Rig rig;
  const std::vector<std::uint8_t> image = sim::sample_rom(4 << 20);
  sim::Board& board = rig.add_board(3, holding(sim::sample_rom(4 << 20)));
  RunOptions options{{"--update"}};
  options.interruptWhen = "each sector up to its first difference";
  options.interruptAfterMs = 300;
  RunResult result = rig.flash(image, options);
  // 130 is the shell convention for a run ended by Ctrl-C: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(result.exitCode, 130) << result.out;
  EXPECT_NE(result.out.find("\nInterrupted: nothing was erased or written.\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  const sim::BoardSnapshot after = board.snapshot();
  EXPECT_EQ(after.frames, 0u);
  EXPECT_EQ(after.sectorErases + after.chipErases, 0);
  EXPECT_FALSE(after.powered);
  EXPECT_EQ(sim::top_banks_problem(board.flash(), sim::sample_rom(4 << 20)), "") << "the cartridge keeps what it held";
}

// Ctrl-C once the erase has begun, with and without --verify: the sectors were erased, and the
// words say so (not "not verified", which would hide it).
TEST(UpdateTest, CtrlCOnceTheEraseHasBegunSaysTheCartridgeIsNotWhole) {
  // Each pass builds its own Rig and board, so the second starts with an unerased cartridge. The
  // last argument labels the trace, which tells the two passes apart.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--update"},
                                               std::vector<std::string>{"--update", "--verify"}}) {
    SCOPED_TRACE(args.back());
    Rig rig;
    const std::vector<std::uint8_t> image = sim::sample_rom(1 << 20);
    // Another seed gives the cartridge different contents, so there is plenty left to write when
    // the interrupt arrives 200 ms after the writing is announced.
    sim::Board& board = rig.add_board(3, holding(sim::sample_rom(1 << 20, 5)));
    RunOptions options{args};
    options.interruptWhen = "Writing to ROM";
    options.interruptAfterMs = 200;
    RunResult result = rig.flash(image, options);
    EXPECT_EQ(result.exitCode, 130) << result.out;
    EXPECT_NE(result.out.find("\nInterrupted: sectors were erased, and the cartridge does not hold the whole image. "
                              "Run the update again to finish it.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(count_of(result.out, "was not verified"), 0u);
    EXPECT_FALSE(board.snapshot().powered);
  }
}

// A new build copied over the file while the old one is compared and written: the sectors were
// judged against bytes that are no longer the file's, and the run fails.
TEST(UpdateTest, ARomFileChangedDuringTheUpdateFailsTheRun) {
  Rig rig;
  const std::vector<std::uint8_t> previous = sim::sample_rom(2 * kBank);
  const std::vector<std::uint8_t> image = changed(previous, {5});
  sim::Board& board = rig.add_board(3, holding(previous));
  bool copied = false;
  RunOptions options{{"--update"}};
  // Called repeatedly with the output so far; the flag makes the swap happen once. It waits for
  // the count line, so the comparison is over and the write is still to finish. The new build
  // differs in the second bank, which the comparison had judged as already held.
  options.whileRunning = [&](const std::string& out) {
    if (copied || out.find("To erase and write") == std::string::npos) return;
    const std::string fresh = rig.write_file("new.ws", changed(image, {kBank + 9}));
    // The new file is complete before the rename puts it in place, so game.ws is not seen half
    // written. A reader that already has the old file open keeps the old bytes. A failed rename
    // leaves the flag false, and the expectation after the run reports it.
    copied = std::rename(fresh.c_str(), rig.dir().file("game.ws").c_str()) == 0;
  };
  RunResult result = rig.flash(image, options);
  EXPECT_TRUE(copied);
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("The ROM file changed while the cartridge was compared and written: the sectors that "
                            "differed were erased and written"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  EXPECT_FALSE(board.snapshot().powered) << "the cartridge is powered down";
  EXPECT_TRUE(board.snapshot().errorLed);
}

// What an update's endings say is what was done: a ROM cut short or replaced while it is compared
// leaves the cartridge as it was, and says so; every one of them powers the cartridge down.
TEST(UpdateTest, AFileThatChangesDuringTheComparisonSaysNothingWasErased) {
  struct Case {
    const char* name;
    bool cutShort;  // else replaced by a new build
    // Text that must appear in the output. The cartridge already holds the image in both cases, so
    // only the file's change can make the run fail.
    const char* says;
  };
  const Case cases[] = {
      {"cut short", true,
       "The ROM file could not be read to its end while the cartridge was compared with it: nothing was erased or "
       "written. Please try again.\n"},
      {"replaced", false,
       "\nThe ROM file changed while the cartridge was compared with it: nothing was erased or written, and the "
       "cartridge holds what it held. Run the update again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const std::vector<std::uint8_t> image = sim::sample_rom(8 * kBank);
    sim::Board& board = rig.add_board(3, holding(image));
    bool changedFile = false;
    RunOptions options{{"--update"}};
    options.whileRunning = [&](const std::string& out) {
      if (changedFile || out.find("each sector up to its first difference") == std::string::npos) return;
      if (c.cutShort) {
        // truncate shortens the very file being read, so a reader meets its end at 3 of 8 banks.
        // The rename in the other branch leaves an open file whole and changes only what the name
        // refers to.
        changedFile = ::truncate(rig.dir().file("game.ws").c_str(), 3 * kBank) == 0;
      } else {
        const std::string fresh = rig.write_file("new.ws", sim::sample_rom(8 * kBank, 3));
        changedFile = std::rename(fresh.c_str(), rig.dir().file("game.ws").c_str()) == 0;
      }
    };
    RunResult result = rig.flash(image, options);
    // Without the change the expectations below would be judging an ordinary successful update, so
    // the test stops here.
    ASSERT_TRUE(changedFile);
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    EXPECT_EQ(count_of(result.out, "incomplete"), 0u) << result.out;
    EXPECT_EQ(count_of(result.out, "Completed."), 0u);
    const sim::BoardSnapshot after = board.snapshot();
    EXPECT_EQ(after.sectorErases + after.chipErases, 0);
    EXPECT_EQ(after.frames, 0u);
    EXPECT_FALSE(after.powered);
    EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
  }
}

// The two options contradict each other, so the command line is refused with exit code 2. The
// empty board log shows that this happens before anything is sent to the board.
TEST(UpdateTest, QuickAndUpdateTogetherAreRefused) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  rig.write_file("game.ws", sim::sample_rom(kBank));
  RunResult result = rig.run({{"--quick", "--update", "game.ws"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "ws-flasher: --update: --quick and --update erase differently; give one of them. See ws-flasher --help.\n");
  EXPECT_TRUE(board.log().empty());
}

// The cartridge does hold the image, so every sector read before the unplugging matches. A
// comparison cut short must still not be reported as a match, hence the check that the message is
// absent.
TEST(UpdateTest, ABoardUnpluggedDuringTheComparisonEndsTheRunWithNothingWritten) {
  Rig rig;
  const std::vector<std::uint8_t> image = sim::sample_rom(4 << 20);
  sim::Board& board = rig.add_board(3, holding(image));
  RunOptions options{{"--update"}};
  bool unplugged = false;
  options.whileRunning = [&](const std::string& out) {
    if (unplugged || out.find("each sector up to its first difference") == std::string::npos) return;
    rig.unplug(3);
    unplugged = true;
  };
  RunResult result = rig.flash(image, options);
  EXPECT_TRUE(unplugged);
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("went away"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  EXPECT_EQ(count_of(result.out, "already holds the image"), 0u);
  EXPECT_EQ(board.snapshot().frames, 0u);
  EXPECT_EQ(board.snapshot().sectorErases + board.snapshot().chipErases, 0);
}

// The bar is looked for only between the comparison's heading and its counts, so a bar drawn
// elsewhere cannot satisfy the check. It must be there, filled, at a terminal and absent in a
// pipe.
TEST(UpdateTest, TheComparisonHasABarAtATerminalOnly) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    Rig rig;
    const std::vector<std::uint8_t> image = sim::sample_rom(kBank);
    rig.add_board(3, holding(image));
    RunOptions options{{"--update"}};
    options.outputIsTerminal = terminal;
    RunResult result = rig.flash(image, options);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::size_t comparing = result.out.find("each sector up to its first difference");
    const std::size_t counts = result.out.find("Already holding the image");
    ASSERT_NE(comparing, std::string::npos);
    ASSERT_NE(counts, std::string::npos);
    const std::string between = result.out.substr(comparing, counts - comparing);
    EXPECT_EQ(between.find("################################################################]") != std::string::npos,
              terminal)
        << between;
  }
}

// No board is added: the refusal comes from the arguments alone, as --compare does not write.
TEST(UpdateTest, ItAppliesOnlyToARunThatWrites) {
  Rig rig;
  rig.write_file("game.ws", sim::sample_rom(kBank));
  RunResult result = rig.run({{"--update", "--compare", "game.ws"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--update applies to a run that writes the cartridge"), std::string::npos) << result.err;
}

// After an erase, frames of only 0xFF are not sent: the padding after a build's code costs nothing.
TEST(QuickWriteTest, ThePaddingAfterTheCodeIsNotSentAndLandsErased) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(4 * kBank);
  // Everything after the first bank becomes 0xFF except the last 16 bytes, the footer, which still
  // has to be written.
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(kBank), image.end() - 16, 0xFF);
  RunResult result = rig.flash(image, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // The first bank is 65536 / 64 = 1024 frames. The footer shares its frame with 48 bytes of 0xFF,
  // and that frame is sent whole. The other 3071 of the image's 4096 frames are skipped.
  EXPECT_EQ(board.snapshot().frames, 1024u + 1u) << "the code's bank and the footer's frame";
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
  // The bar must still fill up, so skipped frames have to count as progress.
  EXPECT_NE(result.out.find("[################################################################]\n\nCompleted."),
            std::string::npos)
      << result.out;
}

// The LED-array board's LEDs reach their end whether or not the last frames are sent.
TEST(QuickWriteTest, TheLedArrayReachesItsEndOverFramesNotSent) {
  for (bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick" : "plain");
    Rig rig;
    sim::Board& board = rig.add_board(3, e2e::with_pcb(90));
    std::vector<std::uint8_t> image = sim::sample_rom(200000);
    // Here the 0xFF runs to the very end, footer included, so the quick run has no late frame that
    // could bring the LEDs to their end.
    std::fill(image.begin() + 70000, image.end(), 0xFF);
    RunResult result = rig.flash(image, quick ? RunOptions{{"--quick"}} : RunOptions{});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // The LED expectations are the same for both passes; only the frame count below depends on
    // quick.
    EXPECT_EQ(board.snapshot().ledBitmap, 0xFFFFFFFu);
    EXPECT_EQ(board.snapshot().blinks.size(), 27u);
    EXPECT_EQ(test::count_units(board, 'L'), 29u);
    // Quick sends the 70000 bytes before the fill, rounded up to whole frames: 70063 / 64 gives
    // 1094. Plain sends all four banks that 200000 bytes reach into, 4096 frames, the 0xFF ones
    // included.
    EXPECT_EQ(board.snapshot().frames, quick ? (70000u + 63u) / 64u : 4u * 1024u);
  }
}

}  // namespace
