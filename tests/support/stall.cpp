#include "stall.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fuse.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace lumba_test {

namespace {

// Whether every thread of pid is stopped: each stops at its next way out of the kernel, so a
// server that was answering may still send an answer or two after SIGSTOP.
bool all_stopped(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    bool any = false;
    for (const auto &task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        const char state = paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
        if (state != 'T' && state != 't') return false;
        any = true;
    }
    return any;
}

}  // namespace

Stopped::Stopped(pid_t pid) : pid_(pid)
{
    if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) throw std::runtime_error("cannot stop process " + std::to_string(pid));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(WAIT_MS));
    while (!all_stopped(pid_)) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGCONT);
            throw std::runtime_error("process " + std::to_string(pid) + " does not stop");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Stopped::~Stopped() { kill(pid_, SIGCONT); }

SilentListener::SilentListener(int port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t size = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = ntohs(a.sin_port);
}

SilentListener::~SilentListener()
{
    for (const int q : queued_) close(q);
    if (fd_ >= 0) close(fd_);
}

void SilentListener::fill_queue()
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    // Connections until one is not completed at once.
    for (;;) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        queued_.push_back(c);
        if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) continue;
        if (errno != EINPROGRESS) throw std::runtime_error("cannot fill the queue of a listener");
        pollfd p{c, POLLOUT, 0};
        if (poll(&p, 1, 200) == 0) return;
    }
}

namespace {

// The only network interface is the loopback: `isolate`'s private network namespace, which comes
// with a private mount namespace and hosts file.
bool only_loopback()
{
    struct if_nameindex *names = if_nameindex();
    if (!names) return false;
    bool only = true;
    for (struct if_nameindex *n = names; n->if_index != 0; ++n)
        if (std::strcmp(n->if_name, "lo") != 0) only = false;
    if_freenameindex(names);
    return only;
}

// Each query waits the longest time-out glibc takes, tried the most times: far beyond a stall.
constexpr const char *SILENT_RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";

}  // namespace

SilentResolver::SilentResolver()
{
    if (!only_loopback()) throw std::runtime_error("SilentResolver needs private namespaces (isolate)");
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(53);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot bind 127.0.0.1:53");
    char pattern[] = "/tmp/silent-resolver-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a directory for resolv.conf");
    dir_ = pattern;
    std::ofstream(dir_ + "/resolv.conf") << SILENT_RESOLV_CONF;
    if (mount((dir_ + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot bind-mount a resolv.conf: " + std::string(std::strerror(errno)));
}

SilentResolver::~SilentResolver()
{
    umount2("/etc/resolv.conf", MNT_DETACH);
    if (!dir_.empty()) {
        unlink((dir_ + "/resolv.conf").c_str());
        rmdir(dir_.c_str());
    }
    if (fd_ >= 0) close(fd_);
}

bool SilentResolver::asked() const
{
    char byte;
    return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

void SilentResolver::forget_host(const std::string &name)
{
    std::string kept, line;
    {
        std::ifstream in("/etc/hosts");
        while (std::getline(in, line)) {
            std::istringstream words(line);
            bool names_it = false;
            for (std::string w; words >> w;) names_it = names_it || w == name;
            if (!names_it) kept += line + "\n";
        }
    }
    std::ofstream("/etc/hosts", std::ios::trunc) << kept;
}

namespace {

constexpr std::uint64_t FILE_NODE = FUSE_ROOT_ID + 1;

}  // namespace

SilentFileSystem::SilentFileSystem(const std::string &dir, const std::string &name, std::size_t size)
    : dir_(dir), name_(name), size_(size)
{
    fd_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open /dev/fuse: " + std::string(std::strerror(errno)));
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40755,user_id=0,group_id=0";
    if (pipe2(stop_, O_CLOEXEC) != 0 ||
        mount("silent", dir.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        close(fd_);
        for (const int end : stop_)
            if (end >= 0) close(end);
        throw std::runtime_error("cannot mount a file system at " + dir + ": " + error);
    }
    server_ = std::thread([this] { serve(); });
}

SilentFileSystem::~SilentFileSystem()
{
    if (server_.joinable()) {
        (void)!write(stop_[1], "", 1);
        server_.join();
    }
    // Closing the device ends the connection: a read still waiting on it fails, and the mount
    // goes once nothing uses it.
    close(fd_);
    umount2(dir_.c_str(), MNT_DETACH);
    for (const int end : stop_)
        if (end >= 0) close(end);
}

void SilentFileSystem::reply(std::uint64_t unique, int error, const void *body, std::size_t size) const
{
    fuse_out_header out{};
    out.len = static_cast<std::uint32_t>(sizeof out + size);
    out.error = error;
    out.unique = unique;
    iovec parts[] = {{&out, sizeof out}, {const_cast<void *>(body), size}};
    // A request already answered (an interrupt that came after its answer) is refused: no matter.
    (void)!writev(fd_, parts, body ? 2 : 1);
}

void SilentFileSystem::serve()
{
    std::vector<char> buffer(std::size_t{1} << 17);
    const auto attributes = [this](std::uint64_t node) {
        fuse_attr a{};
        a.ino = node;
        a.mode = node == FILE_NODE ? S_IFREG | 0644 : S_IFDIR | 0755;
        a.nlink = node == FILE_NODE ? 1 : 2;
        a.size = node == FILE_NODE ? size_ : 0;
        a.blksize = 4096;
        return a;
    };
    for (;;) {
        pollfd wait[] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(wait, 2, -1) < 0 && errno != EINTR) return;
        if (wait[1].revents) return;
        if (!wait[0].revents) continue;  // else a request, or the end of the connection (ENODEV)
        const ssize_t n = read(fd_, buffer.data(), buffer.size() - 1);
        if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN)) continue;
        if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
        fuse_in_header in;
        std::memcpy(&in, buffer.data(), sizeof in);
        buffer[static_cast<std::size_t>(n)] = '\0';  // after a name looked up
        const char *body = buffer.data() + sizeof in;
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_write = 4096;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_LOOKUP:
            if (in.nodeid == FUSE_ROOT_ID && name_ == body) {
                fuse_entry_out out{};
                out.nodeid = FILE_NODE;
                out.attr = attributes(FILE_NODE);
                reply(in.unique, 0, &out, sizeof out);
            } else {
                reply(in.unique, -ENOENT);
            }
            break;
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = attributes(in.nodeid);
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            // The file past the page cache: a read of it is this server's to answer, and a signal
            // interrupts the wait for the answer.
            fuse_open_out out{};
            out.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ: ++reads_; break;  // never answered
        case FUSE_INTERRUPT: {
            fuse_interrupt_in interrupt;
            std::memcpy(&interrupt, body, sizeof interrupt);
            reply(interrupt.unique, -EINTR);  // the interrupt itself has no answer
            break;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET: break;  // no answer is expected
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR: reply(in.unique, 0); break;
        default: reply(in.unique, -ENOSYS);
        }
    }
}

namespace {

bool waiting_call(long number)
{
    switch (number) {
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6:
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
    case SYS_read:
    case SYS_recvfrom:
    case SYS_recvmsg: return true;
    default: return false;
    }
}

bool sleeping_call(long number)
{
    return waiting_call(number) || number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

bool wait_in(pid_t pid, int timeout_ms, const std::function<bool(long)> &call_waits)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
    const std::string dir = "/proc/" + std::to_string(pid);
    // Seen twice in a row, some time apart: not a call on its way through.
    int seen = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat(dir + "/stat"), call(dir + "/syscall");
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        const char state = paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
        long number = -1;
        call >> number;
        seen = state == 'S' && call_waits(number) ? seen + 1 : 0;
        if (seen == 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

bool wait_blocked(pid_t pid, int timeout_ms) { return wait_in(pid, timeout_ms, waiting_call); }

bool wait_asleep(pid_t pid, int timeout_ms) { return wait_in(pid, timeout_ms, sleeping_call); }

bool wait_blocked_in(pid_t pid, long call, int timeout_ms)
{
    return wait_in(pid, timeout_ms, [call](long number) { return number == call; });
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace lumba_test
