// Chooses the operators' build for the CPU at run time, once.
#include "segmentation/kernels.h"

namespace segmentation {

bool CpuHasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const KernelTable& BestKernels() {
  static const KernelTable& best = CpuHasAvx2() ? Avx2Kernels() : CpuHasSse2() ? Sse2Kernels() : PortableKernels();
  return best;
}

}  // namespace segmentation
