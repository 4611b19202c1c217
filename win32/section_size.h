// The bytes a view of a section may touch. A view ends on a page boundary,
// but the section may end inside that last page; the kernel knows the
// section's exact size.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "win32/mapped_view.h"
#include "win32/ntdll_entry.h"

namespace win32 {

namespace detail {
struct SectionBasicInformation {
  PVOID baseAddress;
  ULONG allocationAttributes;
  LARGE_INTEGER maximumSize;
};
using NtQuerySectionFunction = LONG(NTAPI*)(HANDLE, int, PVOID, SIZE_T, SIZE_T*);
constexpr int kSectionBasicInformation = 0;
}  // namespace detail

// Never more than the view holds, and no more than the section holds when
// its size can be learnt.
inline size_t SectionSize(HANDLE section, const MappedView& view) {
  size_t size = view.ReservedSize();
  detail::SectionBasicInformation info{};
  static const auto query = NtdllEntry<detail::NtQuerySectionFunction>("NtQuerySection");
  if (query != nullptr) {
    if (query(section, detail::kSectionBasicInformation, &info, sizeof info, nullptr) >= 0 &&
        info.maximumSize.QuadPart > 0) {
      size = std::min<ULONGLONG>(size, ULONGLONG(info.maximumSize.QuadPart));
    }
  }
  return size;
}

}  // namespace win32
