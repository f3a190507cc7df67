/*
 * Makes a uniquely named directory for a test, can switch the process into it and back, and
 * deletes it at the end. The working directory belongs to the whole process, so enter and leave
 * affect all its threads.
 */
#include "temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("ws-flasher-test-" + std::to_string(random()));
    // create_directory returns false for a name that already exists, so a clash simply draws
    // another number.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  std::abort();
}

TempDir::~TempDir() {
  // Goes back first, so the process is not standing in the directory being removed.
  leave();
  std::error_code ignored;
  // Directories a test made read-only must open up again before they can go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void TempDir::enter() {
  std::error_code error;
  previous_ = fs::current_path(error).string();
  fs::current_path(path_, error);
  if (error) std::abort();
}

void TempDir::leave() {
  // Empty means not entered, so a second leave does nothing.
  if (previous_.empty()) return;
  std::error_code error;
  fs::current_path(previous_, error);
  previous_.clear();
}

}  // namespace test
