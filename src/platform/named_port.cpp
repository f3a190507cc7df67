// The port the user names, on the command line or in the environment, the same on every OS; each
// OS file turns it into the device name it opens.
#include <cstdlib>

#include "serial.h"

namespace platform {

namespace {
// -p/--port from the command line, which the program's arguments keep alive for the whole run.
const char* commandLinePort = nullptr;
}  // namespace

void name_port(const char* name) { commandLinePort = name; }

const char* named_port() {
  if (commandLinePort != nullptr) return commandLinePort;
  const char* named = std::getenv(kNamedPortVariable);
  return named != nullptr && named[0] != '\0' ? named : nullptr;
}

const char* named_port_source() { return commandLinePort != nullptr ? kNamedPortOption : kNamedPortVariable; }

bool port_is_named() { return named_port() != nullptr; }

}  // namespace platform
