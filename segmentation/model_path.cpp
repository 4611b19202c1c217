// Finds the models beside the program (see model_path.h).
#include "segmentation/model_path.h"

#include <windows.h>

#include <vector>

namespace segmentation {

std::wstring ModelPath(ModelKind kind) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length == 0) return std::wstring();
    // A path cut short returns the full buffer size as its length, so only a smaller one is
    // complete.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      // Keeps the separator; without one, npos + 1 is 0 and the path becomes relative.
      path.resize(path.find_last_of(L"\\/") + 1);
      return path + L"models\\" +
             (kind == ModelKind::kLandscape ? L"selfie_segmentation_landscape.tflite" : L"selfie_segmentation.tflite");
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace segmentation
