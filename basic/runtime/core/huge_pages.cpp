// Huge-page mappings. See huge_pages.h.
#include "huge_pages.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>

#include "asan.h"

namespace {
std::atomic<std::size_t> mapped_bytes{0};
}

void *huge_pages_map(std::size_t bytes)
{
    // Map a huge page more than asked, then give back the ends outside the aligned middle.
    void *got = mmap(nullptr, bytes + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(got);
    const std::uintptr_t aligned = (at + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned > at) munmap(got, aligned - at);
    if (const std::size_t tail = at + HUGE_PAGE_BYTES - aligned)
        munmap(reinterpret_cast<void *>(aligned + bytes), tail);
    auto *begin = reinterpret_cast<void *>(aligned);
    madvise(begin, bytes, MADV_HUGEPAGE);
    mapped_bytes += bytes;
    return begin;
}

void huge_pages_unmap(void *begin, std::size_t bytes)
{
    LUMBA_UNPOISON(begin, bytes);  // the addresses may be mapped again for anything
    munmap(begin, bytes);
    mapped_bytes -= bytes;
}

std::size_t huge_pages_mapped() { return mapped_bytes; }
