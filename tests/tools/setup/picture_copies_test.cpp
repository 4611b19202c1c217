// Setup's copies of the owners' pictures put back as they were when an
// install fails, and saying so only when they are: a copy another program
// holds open cannot be taken back, and the undo must not claim it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <lodepng.h>

#include <string>
#include <vector>

#include "tools/setup/picture_copies.h"
#include "win32/unique_handle.h"

namespace {

std::wstring TempFolder() {
  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, path);
  std::wstring folder = std::wstring(path) + L"picture_copies_test_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A small opaque PNG written where the test says.
void WritePng(const std::wstring& path) {
  const unsigned width = 8, height = 6;
  std::vector<unsigned char> rgba(width * height * 4, 200);
  std::vector<unsigned char> png;
  ASSERT_EQ(lodepng::encode(png, rgba, width, height), 0u);
  const HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  win32::UniqueHandle file(created);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.get(), png.data(), DWORD(png.size()), &written, nullptr));
}

class PictureCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TempFolder();
    source_ = folder_ + L"owner.png";
    WritePng(source_);
    target_ = folder_ + L"pictures\\camera-1.png";
  }
  void TearDown() override {
    DeleteFileW(target_.c_str());
    RemoveDirectoryW((folder_ + L"pictures").c_str());
    DeleteFileW(source_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring folder_, source_, target_;
};

TEST_F(PictureCopiesTest, AnUndoneCopyIsGoneAndTheUndoSaysSo) {
  PictureCopies copies;
  std::wstring error;
  ASSERT_TRUE(copies.Write(source_, target_, error)) << std::string(error.begin(), error.end());
  ASSERT_TRUE(Exists(target_));
  EXPECT_TRUE(copies.Undo());
  EXPECT_FALSE(Exists(target_));
}

TEST_F(PictureCopiesTest, ACopyHeldOpenByAnotherProgramIsNotCalledUndone) {
  PictureCopies copies;
  std::wstring error;
  ASSERT_TRUE(copies.Write(source_, target_, error)) << std::string(error.begin(), error.end());
  {
    // As a picture viewer that opened the copy and shares nothing.
    const HANDLE opened = CreateFileW(target_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    win32::UniqueHandle viewer(opened);
    EXPECT_FALSE(copies.Undo());
  }
  EXPECT_TRUE(Exists(target_));
}

}  // namespace
