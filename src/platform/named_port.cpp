// The port the user names in the environment, the same on every OS; each OS file turns it into
// the device name it opens.
#include <cstdlib>

#include "serial.h"

namespace platform {

const char* named_port() {
  const char* named = std::getenv(kNamedPortVariable);
  return named != nullptr && named[0] != '\0' ? named : nullptr;
}

bool port_is_named() { return named_port() != nullptr; }

}  // namespace platform
