// The cartridge's events as the console shows them: each in the tool's own words, as it comes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/cartridge_console.h"
#include "app/messages.h"
#include "expected_text.h"
#include "board_fixture.h"
#include "fake_platform.h"
#include "platform/os.h"

namespace {

// Calls the console's event methods directly and compares the captured output with literal text,
// so a change in wording, spacing or line breaks fails here. The fixture supplies the link that a
// CartridgeConsole is built on, and test::printed returns what a callback wrote. A second group
// checks how outcome_of turns a cartridge result into the run's outcome. The last test covers
// advice that is remembered for the whole program and not per console, so it has to be reset
// around each use.
class CartridgeConsoleTest : public test::BoardFixture {};

TEST_F(CartridgeConsoleTest, EachEventHasItsWords) {
  connect();
  CartridgeConsole console(link_);
  // 0x00 and 0x0F are among the bytes because the console prints hex without padding: they must
  // appear as 0x0 and 0xF.
  const std::uint8_t six[] = {0xC2, 0x00, 0xA8, 0x0F, 0x10, 0xFF};
  struct Case {
    const char* name;
    std::function<void()> event;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"top bank", [&] { console.top_bank_read(six); }, "Read ROM: 0xC2, 0x0, 0xA8, 0xF, 0x10, 0xFF\n"},
      {"ids", [&] { console.ids_read(six); }, "Flash ID: 0xC2, 0x0, 0xA8, 0xF, 0x10, 0xFF\n"},
      {"rejected", [&] { console.ids_rejected(); },
       "*** Flash ID doesn't match expected value of 0xC2, 0xxx, 0xA8 or 0x01, 0xxx, 0x22 ***\nRetrying...\n"},
      {"flushed", [&] { console.input_flushed(); }, "Flushing RX Buffer"},
      {"short poll", [&] { console.erase_poll_short(); }, "Read data length error... retrying\n\n"},
      {"chip erase and its polls",
       [&] {
         // Checked as one sequence, since the pieces share a line: the heading ends without a
         // break, each poll adds its value and a space, and the finish ends the line.
         console.chip_erase_begins();
         console.erase_poll(0x00);
         console.erase_poll(0xFF);
         console.erase_finished();
       },
       "\nErasing Flash0x0 0xFF \n"},
      {"no table", [&] { console.whole_chip_instead(WholeChipReason::NoTable); },
       "\nThe flash chip answers no CFI table, so the sectors under the image are not known: the whole chip is "
       "erased instead."},
      {"quicker", [&] { console.whole_chip_instead(WholeChipReason::Quicker); },
       "\nThe image covers so much of the chip that erasing it whole is quicker: the whole chip is erased."},
      {"table times", [&] { console.whole_chip_instead(WholeChipReason::TableTimes); },
       "\nThe flash chip's CFI table gives sector erase times past the chip erase's own limit: the whole chip is "
       "erased instead."},
      {"not erased", [&] { console.whole_chip_instead(WholeChipReason::NotErased); },
       "\nThe image's sectors do not read erased after their erase, so the chip's CFI table does not match it: the "
       "whole chip is erased instead."},
      {"nothing to erase", [&] { console.nothing_to_erase(); }, "\nThe image is empty: there is nothing to erase.\n"},
      {"two sectors",
       [&] {
         // 128 * 1024 bytes are announced as 128 KiB. The output is compared after both sectors,
         // when the bar must hold exactly 64 marks and its closing bracket, however they were
         // divided between the two calls.
         console.sector_erase_begins(2, 128 * 1024);
         console.sector_erased(1, 2);
         console.sector_erased(2, 2);
       },
       "\nErasing the 2 sectors under the image (128 KiB)\n" + std::string(test::kProgressHeader) +
           std::string(64, '#') + "]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::printed(c.event), c.said) << c.name;
  }
}

TEST_F(CartridgeConsoleTest, ResultsBecomeTheRunsOutcomes) {
  struct Case {
    CartridgeResult result;
    Ending ending;
    const char* message;
    bool gone;
    const char* said;
  };
  // A failure is reported in one of two ways. Either its fixed text travels in the outcome's
  // message and nothing is printed yet, or, where the text names the ROM file, it is printed at
  // once and the message stays null. The second field of the result becomes portWentAway
  // unchanged.
  const Case cases[] = {
      {{CartridgeEnd::Done, false}, Ending::None, nullptr, false, ""},
      {{CartridgeEnd::EraseTimedOut, false}, Ending::WriteFailed, messages::kEraseTimedOut, false, ""},
      {{CartridgeEnd::EraseTimedOut, true}, Ending::WriteFailed, messages::kEraseTimedOut, true, ""},
      {{CartridgeEnd::NotAcknowledged, true}, Ending::WriteFailed, messages::kWriteTimedOut, true, ""},
      {{CartridgeEnd::RomUnreadable, false}, Ending::WriteFailed, nullptr, false,
       "\n\ngame.ws \nThe ROM file could not be read to its end. The cartridge is incomplete: please try again.\n"},
      {{CartridgeEnd::RomUnreadableUnerased, false}, Ending::WriteFailed, nullptr, false,
       "\n\ngame.ws \nThe ROM file could not be read to its end while the cartridge was compared with it: nothing "
       "was erased or written. Please try again.\n"},
      {{CartridgeEnd::BelowUnreadable, false}, Ending::WriteFailed, messages::kBelowUnreadable, false, ""},
      {{CartridgeEnd::BelowNotKept, false}, Ending::WriteFailed, messages::kBelowNotKept, false, ""},
  };
  for (const Case& c : cases) {
    Outcome outcome;
    std::string said = test::printed([&] { outcome = outcome_of(c.result, "game.ws"); });
    EXPECT_EQ(outcome.ending, c.ending);
    // EXPECT_STREQ accepts null pointers and treats null as different from an empty string, so a
    // missing message is really checked as missing.
    EXPECT_STREQ(outcome.message, c.message);
    EXPECT_EQ(outcome.portWentAway, c.gone);
    EXPECT_EQ(said, c.said);
  }
}

// The slow adapter's advice comes once in the program's life, with the cost at that pace; on
// Linux only where the driver refused the low-latency request, since it would fix nothing else.
TEST_F(CartridgeConsoleTest, TheSlowAdaptersAdviceIsGivenOnceAndOnlyWhereItHelps) {
  if (platform::kWindows) GTEST_SKIP() << "the Windows words are the wine case's";
  for (bool lowered : {false, true}) {
    SCOPED_TRACE(lowered ? "low latency taken" : "low latency refused");
    // Each pass starts from a clean fake platform, and the driver's answer to the low-latency
    // request is set before connecting.
    fake::reset();
    if (lowered) fake::take_low_latency(test::kBoardPort);
    connect();
    // Without this the second pass would be silent merely because the first had already given the
    // advice, and would prove nothing about low latency.
    forget_adapter_advice();
    CartridgeConsole console(link_);
    std::string said = test::printed([&] {
      // 95000000 µs are 95 s, shown as 1 min 35 s. The second call, with 90 s, must add nothing.
      console.answers_held(15, 95000000);
      console.answers_held(15, 90000000);
    });
    if (lowered) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(said,
              "\nThe board's answers wait about 15 ms each: its USB serial adapter holds them until its latency timer "
              "runs out, and its driver refused the tool's request for low latency. As root: echo 1 > "
              "fake/COM3/latency_timer\nAt this pace the rest takes about 1 min 35 s.\n");
    // A second console of the same run (the verify after the writing) says nothing more.
    CartridgeConsole later(link_);
    EXPECT_EQ(test::printed([&] { later.answers_held(15, 1000000); }), "");
  }
  // Leaves the advice ungiven for whatever test runs next in this process.
  forget_adapter_advice();
}

}  // namespace
