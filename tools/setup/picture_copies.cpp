/*
 * Turns an owner's picture into a reduced PNG in the installation folder, and can put the folder's
 * files back if the run fails. Write takes a picture through decoding, scaling, reordering of its
 * bytes and PNG encoding, all in memory, so the target is touched only once the new file's bytes
 * are complete. Write and Remove share before_: both go through Keep, which must hold a file's old
 * state before that file changes. Undo replays that list and empties it. RemoveKeptPictures works
 * outside the list, so what it deletes cannot be put back.
 */
#include "tools/setup/picture_copies.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "exchange/camera_identity.h"
#include "libyuv/scale_argb.h"
#include "lodepng.h"
#include "pictures/picture_decoder.h"
#include "win32/com_apartment.h"
#include "win32/unique_handle.h"

namespace {

constexpr wchar_t kPictureFolder[] = L"pictures";

// Refuses files above 256 MiB, which also keeps the size within the DWORD that ReadFile takes. An
// empty file succeeds without a read; a read that returns fewer bytes than the file's size counts
// as a failure.
bool ReadFileBytes(const std::wstring& path, std::vector<unsigned char>& bytes) {
  const HANDLE opened =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  win32::UniqueHandle file(opened);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 256LL * 1024 * 1024) return false;
  bytes.resize(size_t(size.QuadPart));
  DWORD read = 0;
  return bytes.empty() || (ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &read, nullptr) &&
                           read == bytes.size());
}

// Writes the whole file beside the target, then puts it in the target's
// place, so that a client never reads half a picture.
bool WriteFileBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  const std::wstring partial = path + L".partial";
  {
    // CREATE_ALWAYS overwrites a .partial left by an interrupted run, and share mode 0 keeps other
    // programs out of the file while it is half written.
    const HANDLE created = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return false;
    win32::UniqueHandle file(created);
    DWORD written = 0;
    if (!bytes.empty() && (!WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
                           written != bytes.size())) {
      // The handle shares nothing, not even deletion, so it has to be closed before DeleteFileW
      // can succeed.
      file.reset();
      DeleteFileW(partial.c_str());
      return false;
    }
  }
  // The inner block has ended, so the handle is closed by now; while it was open the rename would
  // be refused. Both names are in the same folder, so this is a rename and not a copy.
  if (MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(partial.c_str());
  return false;
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

}  // namespace

std::wstring KeptPicturePath(const std::wstring& root, int camera) {
  return root + kPictureFolder + L"\\camera-" + std::to_wstring(camera) + L".png";
}

// Only the first call for a path records anything. If a run writes the same target twice, a second
// record would hold the run's own output, and Undo would restore that. The comparison is of the
// exact text, so callers must spell a path the same way each time.
bool PictureCopies::Keep(const std::wstring& target) {
  for (const Before& kept : before_) {
    if (kept.path == target) return true;
  }
  Before before{target, GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES, {}};
  // An unreadable old file makes Keep fail with nothing recorded, and the callers then leave that
  // file alone.
  if (before.existed && !ReadFileBytes(target, before.bytes)) return false;
  before_.push_back(std::move(before));
  return true;
}

// Decodes the whole picture and drops the pixels, so a file with a good header but damaged
// contents is refused here and not half-way through an install.
bool CanKeepPicture(const std::wstring& path, std::wstring& why) {
  win32::ComApartment com;
  PictureDecoder decoder;
  int width = 0, height = 0;
  std::vector<uint8_t> bgrx;
  return decoder.DecodeFile(path, width, height, bgrx, why);
}

bool PictureCopies::Write(const std::wstring& source, const std::wstring& target, std::wstring& error) {
  int pictureWidth = 0, pictureHeight = 0;
  std::vector<uint8_t> picture;
  {
    win32::ComApartment com;
    PictureDecoder decoder;
    std::wstring decodeError;
    if (!decoder.DecodeFile(source, pictureWidth, pictureHeight, picture, decodeError)) {
      error = source + L" is no longer a picture the camera can show";
      return false;
    }
  }
  // Fitted within the kept size, proportions kept; never enlarged.
  const double scale = std::min({1.0, double(kKeptPictureWidth) / pictureWidth,
                                 double(kKeptPictureHeight) / pictureHeight});
  // A 4000 x 3000 picture gets the scale min(1, 0.32, 0.24) = 0.24 and becomes 960 x 720. A 16384
  // x 4 one gets 0.078125, its height rounds from 0.31 to 0, and max makes that 1, as a side of 0
  // could not be scaled or encoded.
  const int width = std::max(1, int(std::lround(pictureWidth * scale)));
  const int height = std::max(1, int(std::lround(pictureHeight * scale)));
  std::vector<uint8_t> scaled(size_t(width) * height * 4);
  if (libyuv::ARGBScale(picture.data(), pictureWidth * 4, pictureWidth, pictureHeight, scaled.data(), width * 4,
                        width, height, libyuv::kFilterBox) != 0) {
    error = L"the picture " + source + L" could not be reduced";
    return false;
  }
  // Decoded top-down blue-green-red, transparency already over black (as
  // the application shows it); a PNG's rows go top-down, red first, and
  // the copy is opaque.
  std::vector<unsigned char> rgba(scaled.size());
  for (size_t i = 0; i < scaled.size(); i += 4) {
    rgba[i + 0] = scaled[i + 2];
    rgba[i + 1] = scaled[i + 1];
    rgba[i + 2] = scaled[i + 0];
    rgba[i + 3] = 255;
  }
  std::vector<unsigned char> png;
  if (lodepng::encode(png, rgba, unsigned(width), unsigned(height)) != 0) {
    error = L"the picture " + source + L" could not be encoded again";
    return false;
  }
  // The result is ignored because the folder usually exists already; if it could not be made, the
  // write below fails and reports it.
  CreateDirectoryW(FolderOf(target).c_str(), nullptr);
  if (!Keep(target) || !WriteFileBytes(target, png)) {
    error = L"the picture could not be copied to " + target + L" (error " + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  return true;
}

// A target that is already absent needs no record, since this call changes nothing.
bool PictureCopies::Remove(const std::wstring& target) {
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return Keep(target) && DeleteFileW(target.c_str());
}

bool PictureCopies::Undo() {
  bool restored = true;
  for (const Before& kept : before_) {
    if (kept.existed) {
      CreateDirectoryW(FolderOf(kept.path).c_str(), nullptr);
      // The call stands before "&& restored" so that a failure with one file does not stop the
      // others from being put back.
      restored = WriteFileBytes(kept.path, kept.bytes) && restored;
    } else {
      // Not found counts as restored: Keep records a target before it is written, so the write may
      // have failed and left nothing to delete.
      restored = (DeleteFileW(kept.path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) && restored;
    }
  }
  // A folder this run made goes once every file is back as it was.
  for (const Before& kept : before_) RemoveDirectoryW(FolderOf(kept.path).c_str());  // only when empty
  before_.clear();
  return restored;
}

bool RemoveKeptPictures(const std::wstring& root) {
  bool removed = true;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    const std::wstring path = KeptPicturePath(root, camera);
    // Goes on after a failed deletion, so one locked picture does not keep the others in place.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(path.c_str())) removed = false;
  }
  RemoveDirectoryW((root + kPictureFolder).c_str());  // only when left empty
  return removed;
}
