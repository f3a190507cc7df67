// Connects a virtual board to a pseudo-terminal whose slave is reachable at a path of one's
// choosing, so that the real tool can open it as a serial port.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "board.h"

namespace sim {

class PtyLink {
 public:
  explicit PtyLink(Board& board);
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Creates the pseudo-terminal and a symbolic link to its slave at link_path. With
  // world_accessible, any user may open the slave (for tests that run the tool unprivileged).
  bool open(const std::string& link_path, bool world_accessible, std::string* error);
  const std::string& slave_path() const { return slavePath_; }

  // Serves the board on a thread of its own until stop().
  void start();
  void stop();

  // The device vanishes: the master side closes, as when the board is unplugged.
  void unplug();

  // Models the serial line: each byte takes the time of 10 bits at the rate the tool set, in
  // each direction, before the other side has it. Off, bytes pass as fast as the
  // pseudo-terminal moves them.
  void model_line_rate(bool on) { modelLine_ = on; }

 private:
  void run();
  void serve_once();
  void receive_chunk(const std::uint8_t* chunk, std::size_t count);
  void send_due_output();
  std::uint64_t line_time_us(std::size_t bytes) const;

  Board& board_;
  int master_ = -1;
  int slaveHold_ = -1;
  std::string slavePath_;
  std::string linkPath_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> unplugged_{false};
  bool modelLine_ = false;
  std::uint32_t lineRate_ = 0;
  std::uint64_t receiverFreeUs_ = 0;
  std::uint64_t senderFreeUs_ = 0;
  std::thread thread_;
};

// Microseconds on the clock the board's log uses.
std::uint64_t now_us();

}  // namespace sim
