// The Windows file layer, in-process under wine or Windows: names in any script, paths past
// MAX_PATH, and the reason for a file that cannot be opened.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/info.h"
#include "board_fixture.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace {

std::wstring wide(const std::string& utf8) {
  wchar_t out[32768];
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out, 32768);
  return n > 0 ? std::wstring(out) : std::wstring();
}

void write_wide(const std::string& utf8_path, const char* content) {
  std::FILE* out = _wfopen(wide(utf8_path).c_str(), L"wb");
  ASSERT_NE(out, nullptr) << utf8_path;
  std::fputs(content, out);
  std::fclose(out);
}

// The size of the file at path as the file layer opens and measures it; -1 when it does not.
long long size_through_the_layer(const std::string& path) {
  std::FILE* file = platform::open_regular_file(path.c_str(), "rb");
  if (file == nullptr) return -1;
  std::uint64_t size = 0;
  bool measured = platform::file_size(file, &size);
  std::fclose(file);
  return measured ? static_cast<long long>(size) : -1;
}

TEST(FilesWin32Test, OpensANameInAnyScript) {
  test::TempDir dir;
  std::string path = dir.file("ゲーム-Игра-🎮.ws");
  write_wide(path, "abc");
  EXPECT_EQ(size_through_the_layer(path), 3);
}

TEST(FilesWin32Test, AFileHeldWithoutSharingSaysItIsInUse) {
  test::TempDir dir;
  std::string path = dir.file("held.ws");
  write_wide(path, "abc");
  HANDLE holder = CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::open_regular_file(path.c_str(), "rb"), nullptr);
  EXPECT_EQ(platform::last_file_open_failure(), platform::FileOpenFailure::InUse);
  CloseHandle(holder);
  std::FILE* file = platform::open_regular_file(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << "once it is let go";
  EXPECT_EQ(platform::last_file_open_failure(), platform::FileOpenFailure::None);
  if (file != nullptr) std::fclose(file);
}

// --info names the reason as the flash run does.
TEST(FilesWin32Test, InfoOnAFileHeldWithoutSharingSaysWhy) {
  test::TempDir dir;
  std::string path = dir.file("held.ws");
  write_wide(path, "abcdefghijklmnopqrstuvwxyz");
  HANDLE holder = CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  int status = 0;
  std::string out = test::printed([&] { status = print_rom_info(path.c_str(), nullptr); });
  CloseHandle(holder);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "\n" + path + " \nFile not found\nThe file is open in another program that does not share it: close it "
                                 "there, then try again.\n");
}

TEST(FilesWin32Test, AMissingFileGivesNoReason) {
  test::TempDir dir;
  EXPECT_EQ(platform::open_regular_file(dir.file("none.ws").c_str(), "rb"), nullptr);
  EXPECT_EQ(platform::last_file_open_failure(), platform::FileOpenFailure::None);
}

// A --read target is told before any work: what is there, and whether it may be replaced.
TEST(FilesWin32Test, AReadTargetIsCheckedForWhatItIs) {
  test::TempDir dir;
  write_wide(dir.file("plain.bin"), "p");
  write_wide(dir.file("held.bin"), "h");
  write_wide(dir.file("kept.bin"), "k");
  SetFileAttributesW(wide(dir.file("kept.bin")).c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW(wide(dir.file("folder")).c_str(), nullptr);
  HANDLE holder = CreateFileW(wide(dir.file("held.bin")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const struct {
    std::string path;
    platform::ReplaceCheck check;
  } cases[] = {
      {dir.file("new.bin"), platform::ReplaceCheck::Fine},
      {dir.file("plain.bin"), platform::ReplaceCheck::Fine},
      {dir.file("held.bin"), platform::ReplaceCheck::InUse},
      {dir.file("kept.bin"), platform::ReplaceCheck::ReadOnly},
      {dir.file("folder"), platform::ReplaceCheck::Directory},
      {dir.file("no-such-folder\\new.bin"), platform::ReplaceCheck::NoFolder},
      {"", platform::ReplaceCheck::EmptyName},
      // Windows keeps these names for its devices in every folder, with any extension.
      {"CON", platform::ReplaceCheck::NotAFile},
      {"lpt1", platform::ReplaceCheck::NotAFile},
      {"AUX.txt", platform::ReplaceCheck::NotAFile},
      {dir.file("com3"), platform::ReplaceCheck::NotAFile},
      {dir.file("nul .bin"), platform::ReplaceCheck::NotAFile},
      {"\\\\.\\COM34", platform::ReplaceCheck::NotAFile},
      {dir.file("con1.bin"), platform::ReplaceCheck::Fine},
      {dir.file("COM.bin"), platform::ReplaceCheck::Fine},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::check_replaceable(c.path.c_str()), c.check) << c.path;
  CloseHandle(holder);
  SetFileAttributesW(wide(dir.file("kept.bin")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A name near the 255 units a directory entry holds takes a replacement: the temporary name
// beside it is shortened. (ASCII, so that wine's own files, counted in bytes, hold it too.)
TEST(FilesWin32Test, ANameAtTheLengthLimitTakesAReplacement) {
  test::TempDir dir;
  std::string path = dir.file(std::string(251, 'n') + ".bin");
  ASSERT_TRUE(platform::begin_replacement(path.c_str()));
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(platform::append_to_replacement(data, sizeof data));
  ASSERT_TRUE(platform::commit_replacement());
  EXPECT_EQ(size_through_the_layer(path), 3);
}

// One file under two names, and names of files not there yet.
TEST(FilesWin32Test, TheSameFileIsToldUnderAnyOfItsNames) {
  test::TempDir dir;
  write_wide(dir.file("game.ws"), "g");
  write_wide(dir.file("other.ws"), "o");
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {dir.file("game.ws"), dir.file("GAME.WS"), true},
      {dir.file("game.ws"), dir.file("folder\\..\\game.ws"), true},
      {dir.file("game.ws"), dir.file("other.ws"), false},
      {dir.file("new.log"), dir.file("NEW.log"), true},
      {dir.file("new.log"), dir.file("game.ws"), false},
      {"COM34", "com34", true},
      {"COM34", dir.file("game.ws"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::same_file(c.a.c_str(), c.b.c_str()), c.same) << c.a << " " << c.b;
}

std::string utf8(const std::wstring& text) {
  char out[3 * 32768];
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
  return n > 0 ? std::string(out) : std::string();
}

// The full path with backslashes, as Windows gives it.
std::string full_path(const std::string& path) {
  wchar_t out[32768];
  DWORD n = GetFullPathNameW(wide(path).c_str(), 32768, out, nullptr);
  return n > 0 && n < 32768 ? utf8(out) : std::string();
}

// A name not there yet under every spelling Windows takes: the \\?\ form, an 8.3 short name of
// its folder, a relative name against an absolute one, a path past 248 characters, another case.
// A trace under any of them must be seen to be the --read file it would replace.
TEST(FilesWin32Test, ANameNotThereYetIsTheSameUnderEverySpelling) {
  test::TempDir dir;
  const std::string folder = full_path(dir.path());
  ASSERT_FALSE(folder.empty());
  const std::string longFolder = folder + "\\a folder with a long name";
  ASSERT_NE(CreateDirectoryW(wide(longFolder).c_str(), nullptr), 0);
  // Deep enough that the new file's path runs past 248 characters.
  std::string deep = folder;
  std::vector<std::string> made;
  while (deep.size() < 260) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_NE(CreateDirectoryW(wide("\\\\?\\" + deep).c_str(), nullptr), 0) << deep;
    made.push_back(deep);
  }
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  std::vector<Case> cases = {
      {folder + "\\new.bin", "\\\\?\\" + folder + "\\new.bin", true},
      {folder + "\\new.bin", folder + "\\NEW.BIN", true},
      {folder + "\\new.bin", folder + "/./new.bin", true},
      {deep + "\\new.bin", "\\\\?\\" + deep + "\\new.bin", true},
      {deep + "\\new.bin", deep + "\\NEW.bin", true},
      {deep + "\\new.bin", deep + "\\other.bin", false},
      {folder + "\\new.bin", longFolder + "\\new.bin", false},
  };
  wchar_t shortName[32768];
  DWORD shortLength = GetShortPathNameW(wide(longFolder).c_str(), shortName, 32768);
  if (shortLength > 0 && shortLength < 32768 && utf8(shortName) != longFolder) {
    cases.push_back({longFolder + "\\new.bin", utf8(shortName) + "\\new.bin", true});
  } else {
    std::printf("no 8.3 name here for %s\n", longFolder.c_str());
  }
  for (const Case& c : cases) EXPECT_EQ(platform::same_file(c.a.c_str(), c.b.c_str()), c.same) << c.a << " | " << c.b;
  dir.enter();
  EXPECT_TRUE(platform::same_file("new.bin", (folder + "\\new.bin").c_str()));
  EXPECT_TRUE(platform::same_file(".\\NEW.BIN", ("\\\\?\\" + folder + "\\new.bin").c_str()));
  dir.leave();
  // The runtime's removal of the temporary folder does not reach past MAX_PATH: these go first.
  for (auto at = made.rbegin(); at != made.rend(); ++at) RemoveDirectoryW(wide("\\\\?\\" + *at).c_str());
}

}  // namespace

namespace {

bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The interrupt handler's thread abandons the dump while the main thread checks another name. If
// the two shared the storage a path is made in, the handler could delete the file whose name the
// main thread had just made there: the main thread's file must outlive every abandon. (With the
// storage shared, the first deletion came within 16 to 596 rounds in five runs under wine.)
TEST(FilesWin32Test, TheHandlersAbandonDeletesItsOwnFileWhateverTheMainThreadDoes) {
  test::TempDir dir;
  const std::string victim = dir.file("checked-meanwhile.ws");
  write_wide(victim, "keep");
  constexpr int kRounds = 1000;
  for (int round = 0; round < kRounds; ++round) {
    // A name of its own each round: an abandoned file still open is pending deletion, and its
    // name cannot be taken again until the process ends.
    const std::string out = dir.file("dump-" + std::to_string(round) + ".ws");
    ASSERT_TRUE(platform::begin_replacement(out.c_str())) << round;
    std::atomic<bool> checking{false};
    std::atomic<bool> done{false};
    std::thread handler([&] {
      while (!checking) std::this_thread::yield();
      platform::abandon_replacement();
      done = true;
    });
    // The handler starts once the main thread is at work, so that the two overlap every round.
    while (!done) {
      platform::check_replaceable(victim.c_str());
      checking = true;
    }
    handler.join();
    ASSERT_TRUE(exists(victim)) << "round " << round << ": the handler deleted the main thread's file";
    EXPECT_FALSE(exists(out)) << "nothing reached the final name";
  }
}

}  // namespace
