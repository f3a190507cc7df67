// The Windows program as a user's Explorer sees it: its version information, its manifest and
// its icon, read from the file itself. The file is the one the zip holds, named by WS_FLASHER_EXE.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Widens the path char by char without decoding it, so it holds for ASCII paths. An unset variable
// gives an empty string, which the tests turn into a skip.
std::wstring exe_path() {
  const char* path = std::getenv("WS_FLASHER_EXE");
  if (path == nullptr) return L"";
  return std::wstring(path, path + std::strlen(path));
}

// Looks a string up in the table for US English (0409) and Unicode (04B0, code page 1200); strings
// filed under another language or code page are not found. A missing string comes back empty, like
// an empty one. The value found points into info, hence the copy.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(info.data(), key.c_str(), &value, &length) == 0 || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ResourcesTest, TheVersionInformationNamesTheProgramAndItsVersion) {
  std::wstring exe = exe_path();
  if (exe.empty()) GTEST_SKIP() << "WS_FLASHER_EXE names no program";
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_NE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()), 0);
  const std::wstring version(WS_FLASHER_VERSION_WIDE);
  EXPECT_EQ(version_string(info, L"ProductName"), L"ws-flasher");
  EXPECT_EQ(version_string(info, L"FileVersion"), version);
  EXPECT_EQ(version_string(info, L"ProductVersion"), version);
  EXPECT_NE(version_string(info, L"FileDescription").find(L"WonderSwan"), std::wstring::npos);
  EXPECT_NE(version_string(info, L"CompanyName"), L"");
  EXPECT_NE(version_string(info, L"LegalCopyright").find(L"MIT"), std::wstring::npos);
  // The root block "\" is the fixed binary part of the version information. The pointer leads into
  // info, so it is not freed and lasts only as long as info does.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_NE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length), 0);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// Takes the type before the name, while FindResourceW wants the name first. Resource data has no
// terminating null, so its length comes from SizeofResource. The text is a copy and stays valid
// after FreeLibrary; a missing resource gives an empty string.
std::string resource_text(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return "";
  HGLOBAL loaded = LoadResource(module, found);
  const char* data = static_cast<const char*>(LockResource(loaded));
  return data != nullptr ? std::string(data, SizeofResource(module, found)) : "";
}

TEST(ResourcesTest, TheManifestAndTheIconAreInTheFile) {
  std::wstring exe = exe_path();
  if (exe.empty()) GTEST_SKIP() << "WS_FLASHER_EXE names no program";
  // Maps the program for its resources only: none of its code runs and its imports are not loaded.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Type 24 is RT_MANIFEST, and 1 is the name under which Windows looks for a program's own
  // manifest when it starts a process.
  std::string manifest = resource_text(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("<activeCodePage"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos);
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 and 11";
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << "the icon group";
  // Finding the group does not show that its images can be read, so one is really loaded. Without
  // LR_SHARED the icon belongs to the caller, hence DestroyIcon.
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
  FreeLibrary(module);
}

// Address space layout randomisation with 64-bit addresses, and no execution of data pages.
TEST(ResourcesTest, TheHeadersAskForRandomisedAddressesAndNoExecutableData) {
  std::wstring exe = exe_path();
  if (exe.empty()) GTEST_SKIP() << "WS_FLASHER_EXE names no program";
  HANDLE file = CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The headers sit at the front of the file, so one block of 4096 bytes is read and the checks
  // below make sure they lie inside it.
  std::vector<char> head(4096);
  DWORD read = 0;
  ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
  CloseHandle(file);
  ASSERT_GE(read, sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
  // Must stay an ASSERT, as it ends the test before nt could point past the bytes read. With
  // e_lfanew at 128 the 264 bytes of headers end at 392, well within 4096.
  ASSERT_LT(static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), read);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
  WORD flags = nt->OptionalHeader.DllCharacteristics;
  EXPECT_NE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0);
  // Has effect only together with DYNAMIC_BASE: it lets the loader choose from the full 64-bit
  // range.
  EXPECT_NE(flags & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, 0);
  EXPECT_NE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0);
  EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED, IMAGE_FILE_RELOCS_STRIPPED)
      << "relocations kept, so that the image can move";
}

}  // namespace
