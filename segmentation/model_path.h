// Where the segmentation models are: a "models" folder beside the running
// program, as the build and the package lay them out.
// Threads: any.
#pragma once

#include <string>

namespace segmentation {

enum class ModelKind {
  kLandscape,  // 256 x 144 in: the one the effect runs
  kGeneral,    // 256 x 256 in
};

std::wstring ModelPath(ModelKind kind);

}  // namespace segmentation
