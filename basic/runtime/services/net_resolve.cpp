/*
 * Runs getaddrinfo on a detached helper thread so the caller can give up at a deadline. The caller
 * and the helper share one Lookup through shared_ptr. The helper fills in the result, sets done
 * and writes a byte to a pipe, while the caller waits on the pipe's read end with net_wait. After
 * a time-out the caller returns, and the helper's last reference frees the Lookup and any result.
 */
#include "net_resolve.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// One lookup, shared by the waiting run and the helper thread: whichever lets go last frees it,
// so a lookup the run stopped waiting for finishes alone.
struct Lookup {
    std::string host, service;
    bool has_service = false;
    addrinfo hints{};
    addrinfo *result = nullptr;
    // A failure is assumed until the helper stores a real code.
    int code = EAI_SYSTEM;
    int error = 0;  // errno of EAI_SYSTEM
    std::atomic<bool> done{false};
    int pipe_fds[2] = {-1, -1};

    ~Lookup()
    {
        if (result) freeaddrinfo(result);
        for (int fd : pipe_fds)
            if (fd >= 0) close(fd);
    }
};

void run_lookup(const std::shared_ptr<Lookup> &lookup)
{
    addrinfo *result = nullptr;
    const int code = getaddrinfo(lookup->host.c_str(), lookup->has_service ? lookup->service.c_str() : nullptr,
                                 &lookup->hints, &result);
    // errno belongs to each thread, so it is saved here, immediately after the call, for the
    // waiting thread to restore.
    lookup->error = errno;
    lookup->code = code;
    lookup->result = code == 0 ? result : nullptr;
    // The release store pairs with the acquire load in net_getaddrinfo, making result, code and
    // error visible there.
    lookup->done.store(true, std::memory_order_release);
    const char byte = 1;
    while (write(lookup->pipe_fds[1], &byte, 1) < 0 && errno == EINTR) {}
}

// Starts the helper with every signal blocked, so that signals go to the run's own thread.
bool start_helper(const std::shared_ptr<Lookup> &lookup)
{
    sigset_t all, previous;
    sigfillset(&all);
    // The thread inherits the blocked mask; the caller's own mask is restored afterwards.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        std::thread([lookup] { run_lookup(lookup); }).detach();
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace

int net_getaddrinfo(const char *host, const char *service, const addrinfo &hints, AddrInfoList &found,
                    const NetDeadline &deadline)
{
    found.reset();
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->has_service = service != nullptr;
    if (service) lookup->service = service;
    lookup->hints = hints;
    if (pipe2(lookup->pipe_fds, O_CLOEXEC) != 0 || !start_helper(lookup)) {
        // A thread that failed to start may leave errno at 0. EAGAIN keeps net_lookup_error's text
        // meaningful.
        errno = errno ? errno : EAGAIN;
        return EAI_SYSTEM;
    }
    switch (net_wait(lookup->pipe_fds[0], POLLIN, deadline)) {
    case NetWait::ready: break;
    // found stays empty, and the helper finishes and frees the lookup alone.
    case NetWait::timed_out: return EAI_AGAIN;
    default: return EAI_SYSTEM;
    }
    if (!lookup->done.load(std::memory_order_acquire)) return EAI_SYSTEM;
    found.reset(lookup->result);
    // found now owns the list, so the Lookup destructor must not free it.
    lookup->result = nullptr;
    errno = lookup->error;
    return lookup->code;
}

// For EAI_SYSTEM the text comes from errno, so call this before anything else changes it.
const char *net_lookup_error(int code) { return code == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(code); }
