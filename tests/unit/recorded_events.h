// The cartridge floor's events as a test sees them: each one a line of its own, in order, so that
// a test asserts what the floor told and not how the program words it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cartridge/events.h"

namespace test {

// Each override turns its event into a line made of a fixed word and its details, or adds to a
// counter where listing would swamp the order. Tests compare whole lines, so a changed word or
// spacing here breaks them.
class RecordedEvents : public CartridgeEvents {
 public:
  std::vector<std::string> lines;

  void top_bank_read(const std::uint8_t* b) override { add("top bank", six(b)); }
  void ids_read(const std::uint8_t* b) override { add("ids", six(b)); }
  void ids_rejected() override { add("rejected"); }
  void input_flushed() override { add("flushed"); }
  void erase_poll_short() override { add("short poll"); }
  void chip_erase_begins() override { add("chip erase"); }
  void erase_poll(std::uint8_t byte) override { add("poll", hex(byte)); }
  void erase_finished() override { add("erased"); }
  // The chain ends in a default: a reason without a branch of its own is recorded as "quicker".
  void whole_chip_instead(WholeChipReason reason) override {
    add("whole chip", reason == WholeChipReason::NoTable        ? "no table"
                      : reason == WholeChipReason::TableNoSense ? "no sense"
                      : reason == WholeChipReason::TableTimes   ? "times"
                      : reason == WholeChipReason::NotErased    ? "not erased"
                      : reason == WholeChipReason::SectorsUnknown ? "sectors unknown"
                      : reason == WholeChipReason::KeptSectorsChanged ? "kept sectors changed"
                                                                : "quicker");
  }
  void nothing_to_erase() override { add("nothing to erase"); }
  void erase_took_below(std::uint32_t bytes) override { add("took below", std::to_string(bytes)); }
  void erase_took_kept(const SectorCount& taken) override {
    add("took kept", std::to_string(taken.sectors) + " " + std::to_string(taken.bytes));
  }
  void sector_erase_begins(std::uint32_t sectors, std::uint32_t bytes) override {
    add("sectors", std::to_string(sectors) + " " + std::to_string(bytes));
  }
  void sector_erased(std::uint32_t done, std::uint32_t sectors) override {
    add("sector", std::to_string(done) + "/" + std::to_string(sectors));
  }
  // The last argument has no name because it is not recorded; only blocks and banks reach the
  // line.
  void comparison_begins(std::uint32_t blocks, std::uint32_t banks, std::uint32_t) override {
    add("comparing", std::to_string(blocks) + " " + std::to_string(banks));
  }
  // Adds up over the whole run and leaves no line.
  void blocks_passed_over(std::uint32_t blocks) override { passedOver += blocks; }
  void comparison_unreadable(std::uint8_t bank, std::uint32_t offset) override {
    add("unreadable", std::to_string(bank) + " " + std::to_string(offset));
  }
  void comparison_ends(const SectorCount& kept, const SectorCount& differing, bool sectors_known) override {
    // This line comes before the two counts, and only when the sectors are not known; the counts
    // are recorded in both cases.
    if (!sectors_known) add("sectors not known");
    add("kept", std::to_string(kept.sectors) + " " + std::to_string(kept.bytes));
    add("differing", std::to_string(differing.sectors) + " " + std::to_string(differing.bytes));
  }
  void image_already_held() override { add("held"); }
  void writing_begins(std::uint32_t frames, std::uint32_t image_bytes) override {
    // The image size appears only when it is not the frames times 64: 1024 frames for 65536 bytes
    // give "writing 1024", while 10 frames for the same image give "writing 10 of 65536".
    add("writing", std::to_string(frames) + (image_bytes == frames * 64u ? "" : " of " + std::to_string(image_bytes)));
  }
  void writing_ends(std::uint32_t image_bytes) override { writingEnded = image_bytes; }
  void frame_written(std::uint32_t bytes) override {
    ++frames;
    // Overwritten by each frame, so it ends as the value the last one reported.
    lastWritten = bytes;
  }
  void block_done() override { ++blocks; }
  void pace_changed(bool paced, std::uint32_t blocks, std::uint32_t banks, std::uint32_t) override {
    add(paced ? "paced" : "fast", std::to_string(blocks) + " " + std::to_string(banks));
  }

  void answers_held(std::uint32_t median_ms, std::uint64_t rest_us) override {
    add("held answers", std::to_string(median_ms));
    // The line was added just above, so a count of 1 means that this is the first such event;
    // later ones leave the stored rest alone.
    if (count("held answers") == 1) heldRestUs = rest_us;  // the first step's
  }
  void frame_misplaced(std::uint8_t bank, std::uint32_t offset) override {
    add("misplaced", std::to_string(bank) + " " + std::to_string(offset));
  }
  void read_back_slow(std::uint64_t rest_us) override {
    add("read back slow");
    slowRestUs = rest_us;  // the last read-back's
  }

  // Frames and blocks are many: counted, not listed.
  std::uint32_t frames = 0;
  std::uint32_t lastWritten = 0;
  std::uint32_t blocks = 0;
  std::uint32_t passedOver = 0;
  std::uint32_t writingEnded = 0;
  std::uint64_t heldRestUs = 0;
  std::uint64_t slowRestUs = 0;

  std::size_t count(const std::string& word) const {
    std::size_t n = 0;
    // A line counts when it is the word itself or begins with the word and a space. The space
    // keeps words apart that share a beginning: "sector" finds "sector 1/4" but not "sectors 4
    // 65536", and "poll" does not find "short poll".
    for (const std::string& line : lines) n += line == word || line.rfind(word + " ", 0) == 0;
    return n;
  }

 private:
  // Two upper-case digits with a leading zero, so 0x0A becomes "0A".
  static std::string hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
  }
  // Reads exactly six bytes, so the pointer must have that many behind it; the separator goes
  // before each byte but the first.
  static std::string six(const std::uint8_t* b) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += (i ? " " : "") + hex(b[i]);
    return text;
  }
  void add(const std::string& word, const std::string& detail = "") {
    // Without a detail the line is the bare word, with no space at its end, which an exact
    // comparison would notice.
    lines.push_back(detail.empty() ? word : word + " " + detail);
  }
};

}  // namespace test
