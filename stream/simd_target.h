// Attributes for rows compiled for a CPU a build does not assume (SSSE3,
// AVX2), set on each function, not for the whole file, so that nothing the
// compiler shares with other files (an inline function it emits once for
// all) can carry those instructions into code every CPU runs. An entry the
// rest of the program calls also realigns the stack in the 32-bit build,
// which Windows may enter with a stack aligned to 4 bytes only, for the
// vector values the compiler may spill there.
#pragma once

#define VCAM_TARGET(isa) __attribute__((target(isa)))
#if defined(__i386__)
#define VCAM_TARGET_ENTRY(isa) __attribute__((target(isa), force_align_arg_pointer))
#else
#define VCAM_TARGET_ENTRY(isa) VCAM_TARGET(isa)
#endif
