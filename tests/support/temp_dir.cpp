#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ws-flasher-test-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  leave();
  std::error_code ignored;
  // Directories a test made read-only must open up again before they can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::enter() {
  char current[4096];
  if (getcwd(current, sizeof current) != nullptr) previous_ = current;
  if (chdir(path_.c_str()) != 0) std::abort();
}

void TempDir::leave() {
  if (!previous_.empty() && chdir(previous_.c_str()) == 0) previous_.clear();
}

}  // namespace test
