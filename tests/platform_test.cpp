// The build runs as the architecture it claims: the x86 build as 32-bit code
// (under WoW64 where the system is 64-bit), the x86-64 build natively.
#include <windows.h>

#include <gtest/gtest.h>

TEST(Platform, RunsWithThePointerSizeOfItsArchitecture) {
  EXPECT_EQ(sizeof(void*), size_t(VCAM_EXPECTED_POINTER_SIZE));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const WORD expected = VCAM_EXPECTED_POINTER_SIZE == 4 ? PROCESSOR_ARCHITECTURE_INTEL
                                                         : PROCESSOR_ARCHITECTURE_AMD64;
  EXPECT_EQ(info.wProcessorArchitecture, expected);
}
