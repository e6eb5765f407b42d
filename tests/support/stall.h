// Peers that stop answering, and a run ended by a signal while it waits on one: a process held
// stopped (a server's sockets stay open and the kernel still takes connections, but nothing
// answers), a TCP listener that takes connections and never answers, a file system whose reads
// are never answered, and the wait until a child sleeps in a system call, so that a signal meets
// it there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "test_time.h"

namespace lumba_test {

// Holds the process stopped (SIGSTOP) while the object lives, from the moment every thread of it has
// stopped; continues it (SIGCONT) when it goes.
class Stopped {
public:
    explicit Stopped(pid_t pid);
    ~Stopped();
    Stopped(const Stopped &) = delete;
    Stopped &operator=(const Stopped &) = delete;

private:
    pid_t pid_;
};

// A listening TCP socket on 127.0.0.1:port (0: a free port) that never accepts: the kernel
// completes every connection and takes what the client sends, and no byte ever comes back.
class SilentListener {
public:
    explicit SilentListener(int port = 0);
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    int port() const { return port_; }
    // Fills the queue of connections the kernel completes for it: a further client's connection
    // then stays unanswered.
    void fill_queue();

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> queued_;
};

// A name server that never answers, for the test program's private mount and network namespaces
// (`isolate`; it refuses to run elsewhere): a UDP socket on 127.0.0.1:53 takes queries and sends
// nothing back, and a private resolv.conf naming it with a long time-out is bind-mounted over
// /etc/resolv.conf while the object lives. A lookup of a name the hosts file does not give then
// waits far longer than a stall, in a process started afterwards.
class SilentResolver {
public:
    SilentResolver();
    ~SilentResolver();
    SilentResolver(const SilentResolver &) = delete;
    SilentResolver &operator=(const SilentResolver &) = delete;
    // A query has come (and is left unanswered).
    bool asked() const;
    // Takes name out of the private hosts file, so that it is looked up through the name server.
    static void forget_host(const std::string &name);

private:
    int fd_ = -1;
    std::string dir_;
};

// A file system of one regular file that answers every read of it with silence, as a file server
// that stops answering does: a FUSE mount at dir (which must exist) in the test program's private
// mount namespace, served by a thread of the test. The file, name, has size bytes and belongs to
// root; it is read past the page cache, so a read waits in read(2) until a signal interrupts it
// and then fails with EINTR. Unmounted when the object goes.
class SilentFileSystem {
public:
    SilentFileSystem(const std::string &dir, const std::string &name, std::size_t size);
    ~SilentFileSystem();
    SilentFileSystem(const SilentFileSystem &) = delete;
    SilentFileSystem &operator=(const SilentFileSystem &) = delete;
    // Reads of the file that have come so far (each left unanswered, or failed by a signal).
    int reads() const { return reads_; }

private:
    void serve();
    void reply(std::uint64_t unique, int error, const void *body = nullptr, std::size_t size = 0) const;

    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::string dir_, name_;
    std::size_t size_;
    std::atomic<int> reads_{0};
    std::thread server_;
};

// Waits up to timeout_ms until process pid sleeps in a system call that waits on descriptors
// (poll, select, epoll, a read or receive); false when it does not.
bool wait_blocked(pid_t pid, int timeout_ms = WAIT_MS);
// The same, or asleep for a time (SLEEP).
bool wait_asleep(pid_t pid, int timeout_ms = WAIT_MS);
// The same, asleep in the system call of that number (SYS_write to a pipe nobody reads,
// SYS_openat of a FIFO nobody opens).
bool wait_blocked_in(pid_t pid, long call, int timeout_ms = WAIT_MS);

// Seconds since a steady-clock time point.
double seconds_since(std::chrono::steady_clock::time_point t);

}  // namespace lumba_test
