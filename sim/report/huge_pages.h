// Large buffers the report fills once (the mix, the page's audio) are backed
// by 2 MiB pages where the kernel gives them on request: one page fault per
// 2 MiB instead of one per 4 KiB. A hint only; elsewhere it does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace simreport {

// Advises [begin, begin + bytes), not yet written, for huge pages: the whole
// 2 MiB pages inside it.
inline void AdviseHugePages(const void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t from = (at + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (at + bytes) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace simreport
