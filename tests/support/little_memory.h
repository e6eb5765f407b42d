// Work run in a child of its own, and with little memory left: in a child whose address space is
// limited a little above what it has mapped, so that the work's own allocations fail. The child
// first takes up the free room of glibc's heap, which the limit does not count: memory freed before
// (say by a first run of the same work) would otherwise serve the work whole, and the limit would
// show nothing in builds whose allocator keeps it (the sanitizer's allocator maps anew and needs
// none of this).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "heap.h"

namespace lumba_test {

namespace little_memory_detail {

// Takes the free chunks of the main heap, largest pieces first, each size while the heap need not
// grow for it; then gives the top back. Sizes stay under the smallest mmap threshold, so that each
// comes from the heap. What is taken is never freed: the child ends with the work.
// No more than the bytes glibc counts free are taken, so that the loop ends whatever the heap does.
inline void take_free_heap()
{
#if !defined(LUMBA_ASAN)
    [[maybe_unused]] static void *volatile kept;  // a block the compiler could prove unused it would not allocate
    const std::size_t free_bytes = mallinfo2().fordblks;
    std::size_t taken = 0;
    for (const std::size_t size : {64u * 1024, 4096u, 256u, 32u})
        while (taken + size <= free_bytes) {
            void *end = sbrk(0);
            void *p = std::malloc(size);
            if (!p) break;
            kept = p;
            if (sbrk(0) != end) {
                std::free(p);
                break;
            }
            taken += size;
        }
    malloc_trim(0);
#endif
}

inline long mapped_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return 0;
}

}  // namespace little_memory_detail

// What work says, run in a child of its own (its standard output thrown away): work that changes
// the process (its limits, its mount namespace) leaves the test as it was.
inline std::string said_in_child(const std::function<std::string()> &work)
{
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
        const std::string said = work();
        if (write(out[1], said.data(), said.size()) < 0) _exit(2);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return said;
}

// What work says, run in a child with room bytes of address space beyond what it has mapped (its
// standard output thrown away); "setrlimit failed" when the limit could not be set.
inline std::string with_little_memory(std::size_t room, const std::function<std::string()> &work)
{
    return said_in_child([&] {
        little_memory_detail::take_free_heap();
        const long kib = little_memory_detail::mapped_kib();
        const rlimit limit{static_cast<rlim_t>(kib) * 1024 + room, RLIM_INFINITY};
        if (kib > 0 && setrlimit(RLIMIT_AS, &limit) == 0) return work();
        return std::string("setrlimit failed");
    });
}

}  // namespace lumba_test
