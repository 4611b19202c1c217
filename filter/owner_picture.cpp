/*
 * Finds a camera's registered picture path, stamps the file there and decodes it only when the
 * stamp differs from the one kept in that camera's slot. The slot's lock covers comparing and
 * storing but not decoding, so two streams starting together may both decode, and the later one to
 * store wins. Every failure, exceptions included, ends as an empty path or a null picture.
 */
#include "filter/owner_picture.h"

#include <windows.h>

#include <mutex>
#include <new>
#include <vector>

#include "dshow/server_registry.h"
#include "stream/picture_file.h"
#include "win32/registry_key.h"

namespace {

constexpr DWORD kLongestPath = 32768;

// What identifies a file's content well enough to keep its decoded picture.
struct FileStamp {
  std::wstring path;
  ULONGLONG size = 0;
  FILETIME written{};
  bool operator==(const FileStamp& other) const {
    return path == other.path && size == other.size && CompareFileTime(&written, &other.written) == 0;
  }
};

bool StampOf(const std::wstring& path, FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  stamp.path = path;
  // Widened before the shift, which would otherwise lose the high half: high 1 and low 5 give
  // 4294967301.
  stamp.size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.written = data.ftLastWriteTime;
  return true;
}

struct KeptPicture {
  std::mutex lock;
  FileStamp stamp;
  std::shared_ptr<const PlaceholderFrame> picture;
};
KeptPicture keptPictures[kLastCamera];

}  // namespace

std::wstring RegisteredPicturePath(const CameraIdentity& camera) {
  try {
    win32::RegistryKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, dshow::ClassKeyPath(camera.clsid).c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) {
      return {};
    }
    std::vector<wchar_t> path(kLongestPath, L'\0');
    DWORD bytes = DWORD(path.size() * sizeof(wchar_t));
    if (RegGetValueW(key.get(), nullptr, kPictureValueName, RRF_RT_REG_SZ, nullptr, path.data(), &bytes) !=
        ERROR_SUCCESS) {
      return {};
    }
    return std::wstring(path.data());
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::shared_ptr<const PlaceholderFrame> OwnerPicture(const CameraIdentity& camera) {
  try {
    const std::wstring path = RegisteredPicturePath(camera);
    FileStamp stamp;
    if (path.empty() || !StampOf(path, stamp)) return nullptr;
    // Numbers run from 1, slots from 0. A number out of range shares slot 0, where the path in the
    // stamp still keeps pictures apart.
    KeptPicture& kept = keptPictures[IsCameraNumber(camera.number) ? camera.number - 1 : 0];
    {
      std::lock_guard<std::mutex> guard(kept.lock);
      if (kept.picture != nullptr && kept.stamp == stamp) return kept.picture;
    }
    // Decoded outside the lock: a big picture takes a while.
    std::shared_ptr<const PlaceholderFrame> picture = LoadPictureFile(path);
    // A failed decode leaves the slot as it was.
    if (picture == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(kept.lock);
    // This stamp was taken before decoding: if the file changed meanwhile, the next call sees a
    // different stamp and decodes again.
    kept.stamp = stamp;
    kept.picture = picture;
    return picture;
  } catch (...) {
    return nullptr;
  }
}
