// Arbitrary content of config.ini, read as start-up reads it, then written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "board/connection.h"

namespace {

int quiet = -1;  // /dev/null, for the settings file's messages
int loud = -1;   // the real standard error, where the fuzzer reports

void read_quietly(Config* config) {
  std::fflush(stderr);
  dup2(quiet, 2);
  read_config(config);
  std::fflush(stderr);
  dup2(loud, 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/ws-flasher-config-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return 1;
  quiet = open("/dev/null", O_WRONLY);
  loud = dup(2);
  return quiet >= 0 && loud >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen("config.ini", "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  Config first;
  read_quietly(&first);
  // What was read must write back as three numbers that read again to the same values.
  if (first.port == INT32_MAX) return 0;  // cannot be written one-based
  BoardLink link;
  link.port = first.port;
  link.rate = first.rate;
  write_config(link, first.pauseWhenCompleted);
  Config again;
  again.port = 0;
  read_quietly(&again);
  if (again.port != first.port || again.rate != first.rate || again.pauseWhenCompleted != first.pauseWhenCompleted) {
    __builtin_trap();
  }
  return 0;
}
