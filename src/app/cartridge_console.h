// What the cartridge's work looks like on the console: its events in the tool's own words, as
// they come (the erase poll's bytes on one line, the bar's marks one by one), and its results as
// the run's outcomes.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/endings.h"
#include "app/progress.h"
#include "board/link.h"
#include "cartridge/events.h"

class CartridgeConsole : public CartridgeEvents {
 public:
  explicit CartridgeConsole(const BoardLink& link) : link_(link) {}
  // Whatever ends the step, the bar's status is off the screen before the ending's words.
  ~CartridgeConsole() { wipe_status(); }
  CartridgeConsole(const CartridgeConsole&) = delete;
  CartridgeConsole& operator=(const CartridgeConsole&) = delete;
  // The name the writing line gives the image.
  void set_image_name(const char* name) { name_ = name; }
  // Where an interrupt finds its words, and the words once an erase has begun: an update
  // interrupted before it has changed nothing.
  void say_on_interrupt_after_erase(std::atomic<const char*>* interrupted, const char* words) {
    interrupted_ = interrupted;
    interruptedWords_ = words;
  }
  // The bar a read pass moves with each block done.
  void show_pass_on(const Progress& bar) { bar_ = bar; }
  // "This takes about ..." before a pass of this many blocks and banks: the time its pace is
  // then held to.
  void tell_pass_time(std::uint32_t blocks, std::uint32_t seconds);
  // The bar closed, its status wiped; the status alone taken off the screen, before other text.
  void end_bar() { end_progress(&bar_); }
  void wipe_status() { wipe_progress_status(&bar_); }

  void top_bank_read(const std::uint8_t* first_six) override;
  void ids_read(const std::uint8_t* first_six) override;
  void ids_rejected() override;
  void input_flushed() override;
  void erase_poll_short() override;
  void chip_erase_begins() override;
  void erase_poll(std::uint8_t byte) override;
  void erase_finished() override;
  void whole_chip_instead(WholeChipReason reason) override;
  void erase_took_below(std::uint32_t bytes) override;
  void erase_took_kept(const SectorCount& taken) override;
  void nothing_to_erase() override;
  void sector_erase_begins(std::uint32_t sectors, std::uint32_t bytes) override;
  void sector_erased(std::uint32_t done, std::uint32_t sectors) override;
  void comparison_begins(std::uint32_t blocks, std::uint32_t banks, std::uint32_t seconds) override;
  void blocks_passed_over(std::uint32_t blocks) override;
  void comparison_unreadable(std::uint8_t bank, std::uint32_t offset) override;
  void comparison_ends(const SectorCount& kept, const SectorCount& differing, bool sectors_known) override;
  void image_already_held() override;
  void writing_begins(std::uint32_t frames, std::uint32_t image_bytes) override;
  void frame_written(std::uint32_t bytes_reached) override;
  void block_done() override;
  void pace_changed(bool paced, std::uint32_t blocks_left, std::uint32_t banks_left,
                    std::uint32_t seconds_left) override;
  void answers_held(std::uint32_t median_ms, std::uint64_t rest_us) override;
  void read_back_slow(std::uint64_t rest_us) override;
  void frame_misplaced(std::uint8_t bank, std::uint32_t offset) override;

 private:
  const BoardLink& link_;
  void erase_begins();
  void step_forecast();
  void bar_again();

  const char* name_ = "";
  std::atomic<const char*>* interrupted_ = nullptr;
  const char* interruptedWords_ = nullptr;
  Progress bar_;
  PassForecast forecast_;
};

// An ending's words: the port named if it went away, then the message.
void say_outcome(const BoardLink& link, const Outcome& outcome);

// The outcome of an erase or of the writing, with its words; an unreadable image is named.
Outcome outcome_of(const CartridgeResult& result, const char* image_name);

// The board's answers wait for an adapter's latency timer: the cause and the fix are told once in
// the program's life, where the port's driver did not already lower it.
void forget_adapter_advice();
