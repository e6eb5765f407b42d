// Mappings of their own for large stores (the program lists' pieces, the ODF trees' nodes), each on
// a huge-page boundary and advised for huge pages: one fault brings in 2 MiB where the kernel
// allows it, and a walk over millions of small records misses the address translation cache far
// less than over small pages. A kernel that declines keeps small pages.
#pragma once

#include <cstddef>

inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// bytes (a multiple of HUGE_PAGE_BYTES) of zeroed memory aligned to HUGE_PAGE_BYTES, or nullptr
// when the system has none left.
void *huge_pages_map(std::size_t bytes);
// Gives back a mapping of huge_pages_map.
void huge_pages_unmap(void *begin, std::size_t bytes);
// The bytes mapped by huge_pages_map and not given back: memory a store holds beside the heap.
std::size_t huge_pages_mapped();
