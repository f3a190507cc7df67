// What the cartridge's work tells the program as it goes. The cartridge floor prints nothing and
// ends nothing: it calls these as things happen, and returns its own results. The program
// implements them and says on the console what it wants of each; every one does nothing unless
// overridden.
#pragma once

#include <cstdint>

// The reasons a quick erase turns into a whole-chip erase.
enum class WholeChipReason : std::uint8_t {
  NoTable,       // the chip answered no CFI table
  TableNoSense,  // its table does not describe 8 MiB in sectors
  Quicker,       // by the table's typical times the chip erase takes less
  TableTimes,    // its sector erase times reach past the chip erase's own limit
  NotErased,     // after the sector erases, the image's range did not read erased
  // --update: the cartridge does not hold the image, and the chip's table does not tell its
  // sectors (no table, one that makes no sense, or one whose times cannot be planned by)
  SectorsUnknown,
  // --update: sectors that held the image did not after the others' erase (the chip's sectors
  // are larger than its table says)
  KeptSectorsChanged,
};

struct SectorCount {
  std::uint32_t sectors = 0;
  std::uint32_t bytes = 0;
};

class CartridgeEvents {
 public:
  // ---- The flash chip's identification and erase.
  // The first six bytes of the top bank as they read before the erase, and those the chip
  // answered in autoselect mode.
  virtual void top_bank_read(const std::uint8_t* first_six) { (void)first_six; }
  virtual void ids_read(const std::uint8_t* first_six) { (void)first_six; }
  // The ids were none the tool accepts: a new attempt follows.
  virtual void ids_rejected() {}
  // A read during a flush brought bytes: they are dropped.
  virtual void input_flushed() {}
  // An erase poll did not bring its 64 bytes.
  virtual void erase_poll_short() {}
  virtual void chip_erase_begins() {}
  // The first byte of each erase poll, as it comes; then the end of the wait.
  virtual void erase_poll(std::uint8_t byte) { (void)byte; }
  virtual void erase_finished() {}
  // A quick erase: the chip is erased whole instead, and why.
  virtual void whole_chip_instead(WholeChipReason reason) { (void)reason; }
  // The chip's erase reached below the image, as its table did not say: these bytes there read
  // erased, and are written back as they were.
  virtual void erase_took_below(std::uint32_t bytes) { (void)bytes; }
  // --update: sectors that held the image read erased after the others' erase: they are written.
  virtual void erase_took_kept(const SectorCount& taken) { (void)taken; }
  // A quick erase of an empty image: no sector lies under it, and nothing is erased.
  virtual void nothing_to_erase() {}
  // A quick erase of this many sectors, this many bytes in all; then each sector as it is done.
  virtual void sector_erase_begins(std::uint32_t sectors, std::uint32_t bytes) {
    (void)sectors;
    (void)bytes;
  }
  virtual void sector_erased(std::uint32_t done, std::uint32_t sectors) {
    (void)done;
    (void)sectors;
  }

  // ---- --update's comparison: it begins, over this many blocks in this many banks; each block
  // compared is a block done, and the rest of a sector that differs is passed over. Then what
  // already holds the image and what is erased and written; or a block that no read brought
  // whole, from which on every sector is erased and written.
  // seconds: what the pass takes at the board's pace so far.
  virtual void comparison_begins(std::uint32_t blocks, std::uint32_t banks, std::uint32_t seconds) {
    (void)blocks;
    (void)banks;
    (void)seconds;
  }
  virtual void blocks_passed_over(std::uint32_t blocks) { (void)blocks; }
  virtual void comparison_unreadable(std::uint8_t bank, std::uint32_t offset) {
    (void)bank;
    (void)offset;
  }
  // sectorsKnown: the chip's table tells its sectors; otherwise the counts are of no sectors.
  virtual void comparison_ends(const SectorCount& kept, const SectorCount& differing, bool sectors_known) {
    (void)kept;
    (void)differing;
    (void)sectors_known;
  }
  // Every sector under the image already holds it: nothing is erased or written.
  virtual void image_already_held() {}

  // ---- Programming: it begins, with this many frames to send over an image of this many bytes;
  // the bytes of the image reached, after each acknowledged frame; and the image's end reached,
  // frames not sent included.
  virtual void writing_begins(std::uint32_t frames, std::uint32_t image_bytes) {
    (void)frames;
    (void)image_bytes;
  }
  virtual void frame_written(std::uint32_t bytes_reached) { (void)bytes_reached; }
  virtual void writing_ends(std::uint32_t image_bytes) { (void)image_bytes; }

  // A block read back after the writing does not hold what was written there (or could not be read
  // whole): the frames an address command placed went elsewhere.
  virtual void frame_misplaced(std::uint8_t bank, std::uint32_t offset) {
    (void)bank;
    (void)offset;
  }

  // ---- The link's pace: the board's acknowledges or answers come at a USB adapter's latency
  // timer's pace (their median this many ms); at this pace the rest of the step takes rest_us.
  // Once a step at most.
  virtual void answers_held(std::uint32_t median_ms, std::uint64_t rest_us) {
    (void)median_ms;
    (void)rest_us;
  }

  // A read-back with no bar of its own (an erase's check, the flash kept below the image) has run
  // 2 s: at its pace the rest takes rest_us. Once a read-back at most.
  virtual void read_back_slow(std::uint64_t rest_us) { (void)rest_us; }

  // ---- The read passes: a block checked or taken; the pace changed, with what is left of the pass.
  virtual void block_done() {}
  // seconds_left: what the rest takes at the new pace.
  virtual void pace_changed(bool paced, std::uint32_t blocks_left, std::uint32_t banks_left,
                            std::uint32_t seconds_left) {
    (void)paced;
    (void)blocks_left;
    (void)banks_left;
    (void)seconds_left;
  }

 protected:
  ~CartridgeEvents() = default;
};

// How a step of the cartridge's work ended.
enum class CartridgeEnd : std::uint8_t {
  Done,
  EraseTimedOut,    // the chip (or a sector) never read erased
  NotAcknowledged,  // a frame got no acknowledge
  RomUnreadable,    // the image file could not be read to its end
  PortGone,         // the board's port went away before the erase began (portGone is set too)
  RomUnreadableUnerased,  // --update: the image file could not be read while compared: nothing erased
  BelowUnreadable,  // the flash below the image, which an erase may reach, could not be read: nothing erased
  BelowNotKept,     // the erase changed the flash below the image, and it could not be written back
  FrameMisplaced,   // a block an address command placed does not hold the image's bytes
};

struct CartridgeResult {
  CartridgeEnd end = CartridgeEnd::Done;
  bool portGone = false;  // the board's port went away on the way
};

constexpr CartridgeResult kStepDone{};

constexpr bool is_done(const CartridgeResult& result) { return result.end == CartridgeEnd::Done; }
