// The operators in plain C++, one value at a time: the build every CPU
// runs, and the one the vector builds are held to.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "segmentation/kernels.h"

namespace {
#include "segmentation/kernels_impl.h"
}  // namespace

namespace segmentation {

const KernelTable& PortableKernels() {
  static const KernelTable table = MakeKernelTable<Lane>("portable");
  return table;
}

}  // namespace segmentation
