// Low latency on Linux serial drivers. Many USB serial adapters hold a short answer until a
// latency timer runs out (often 16 ms); the board answers each 64-byte frame with one byte, so
// that timer would stretch every frame. The driver's low-latency flag asks it not to wait.
#pragma once

#include <cstddef>

namespace platform::linux_latency {

// Asks the driver of fd for low latency; false, with nothing changed, where the driver does not
// take the request (a pseudo-terminal, for one).
bool request_low_latency(int fd);

// The sysfs file of the latency timer of the adapter behind device, by its name or the name of
// the device a link leads to: /sys/class/tty/NAME/device/latency_timer. False where there is no
// such file (a CDC ACM device has no timer; a pseudo-terminal none at all).
bool latency_timer_file(const char* device, char* out, std::size_t capacity);

}  // namespace platform::linux_latency
