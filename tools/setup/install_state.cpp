/*
 * Reads what earlier installs left in the registry, as the starting point of the next one.
 * RegisteredRequest folds the cameras of all architectures into one request, where the first
 * architecture with a custom name or a showable picture decides it. TakeRegistration hands the
 * keys install may change to a snapshot, one registry view at a time.
 */
#include "tools/setup/install_state.h"

#include "stream/picture_file.h"
#include "tools/setup/media_foundation_camera.h"
#include "tools/setup/picture_copies.h"

InstallRequest RegisteredRequest(const std::wstring& root, const CameraArchitecture* archs, int count,
                                 std::wstring& dropped) {
  InstallRequest request;
  int highest = 0;
  for (int i = 0; i < count; ++i) {
    for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
      if (!RegisteredPath(archs[i], camera)) continue;
      if (camera > highest) highest = camera;
      const std::wstring name = RegisteredName(archs[i], camera);
      if (request.names[camera - 1].empty() && name != CameraIdentityOf(camera).defaultName) {
        request.names[camera - 1] = name;
      }
      const std::wstring picture = RegisteredPicture(archs[i], camera);
      // A copy install kept moves with the folder: this folder's own.
      const std::wstring kept = KeptPicturePath(root, camera);
      if (request.pictures[camera - 1].empty() && !picture.empty()) {
        // The registered path is tried first, the copy under root next; a picture goes into
        // dropped only when neither loads.
        if (LoadPictureFile(picture) != nullptr) {
          request.pictures[camera - 1] = picture;
        } else if (LoadPictureFile(kept) != nullptr) {
          request.pictures[camera - 1] = kept;
        } else if (dropped.find(picture) == std::wstring::npos) {
          dropped += (dropped.empty() ? L"" : L", ") + picture;
        }
      }
    }
  }
  // Requests count from camera 1, so camera 3 registered alone gives 3 and brings 1 and 2 along.
  request.cameras = highest > 0 ? highest : 1;
  request.any = request.cameras > 1;
  for (int k = 0; k < request.cameras; ++k) {
    request.any = request.any || !request.names[k].empty() || !request.pictures[k].empty();
  }
  return request;
}

bool TakeRegistration(RegistrySnapshot& snapshot, const CameraArchitecture* archs, int count) {
  bool taken = true;
  for (int i = 0; i < count; ++i) {
    // Take stands left of && so that it still runs for the remaining keys after one has failed.
    for (const std::wstring& path : RegistrationKeyPaths()) taken = snapshot.Take(archs[i].registryView, path) && taken;
    taken = snapshot.Take(archs[i].registryView, kSourceClassKey) && taken;
  }
  return snapshot.Take(KEY_WOW64_64KEY, kSetupRecordKey) && taken;
}
