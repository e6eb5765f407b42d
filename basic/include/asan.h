// The address sanitizer, where the build has it. LUMBA_ASAN is defined in the sanitizer build (GCC
// says so with __SANITIZE_ADDRESS__, clang through __has_feature). Storage that keeps pieces of its
// own (the program lists', the ODF trees') marks those not in use with LUMBA_POISON, and takes one
// back with LUMBA_UNPOISON, so that a piece used after it was given back is caught as it would be
// in a heap block of its own; elsewhere both do nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LUMBA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMBA_ASAN 1
#endif
#endif

#ifdef LUMBA_ASAN
#include <sanitizer/asan_interface.h>
#define LUMBA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define LUMBA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define LUMBA_POISON(p, n) ((void)(p), (void)(n))
#define LUMBA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
