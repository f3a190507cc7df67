// Low latency on Linux serial drivers. Many USB serial adapters hold a short answer until a
// latency timer runs out (often 16 ms); the board answers each 64-byte frame with one byte, so
// that timer would stretch every frame. The driver's low-latency flag asks it not to wait.
#pragma once

namespace platform::linux_latency {

// Asks the driver of fd for low latency; false, with nothing changed, where the driver does not
// take the request (a pseudo-terminal, for one).
bool request_low_latency(int fd);

}  // namespace platform::linux_latency
