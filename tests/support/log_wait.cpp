/*
 * Waits for lines to appear in a log file by rereading the whole file each time something changes
 * in its directory (inotify), until enough matching lines are there or the deadline passes.
 * Without inotify it rereads every 50 ms instead. Also reads whole files, and picks the program's
 * own lines out of a run-time log.
 */
#include "log_wait.h"

#include <chrono>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace lumba_test {
namespace {

// Counts the lines that contain text and stops reading once count are found. A file that cannot be
// opened holds no lines, so the answer is false unless count is 0 or less.
bool holds_lines(const std::string &path, const std::string &text, int count)
{
    std::ifstream in(path);
    std::string line;
    int found = 0;
    while (found < count && std::getline(in, line))
        if (line.find(text) != std::string::npos) ++found;
    return found >= count;
}

}  // namespace

bool wait_for_log_line(const std::string &path, const std::string &text, int timeout_ms)
{
    return wait_for_log_lines(path, text, 1, timeout_ms);
}

bool wait_for_log_lines(const std::string &path, const std::string &text, int count, int timeout_ms)
{
    // Watch the directory: the file may be made, replaced or appended to.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0) inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    // The deadline is fixed once here, so wake-ups for other files in the directory never extend
    // the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
    // Checked once before any wait, so a line that is already there returns at once.
    bool found = holds_lines(path, text, count);
    while (!found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Without inotify, look again every 50 ms.
        pollfd p{fd, POLLIN, 0};
        // With no inotify descriptor, poll gets zero descriptors and so only sleeps 50 ms. With
        // one, it wakes on any directory event or at the deadline.
        poll(&p, fd >= 0 ? 1 : 0, fd >= 0 ? static_cast<int>(left.count()) : 50);
        char events[4096];
        // Drains the queued events (the descriptor is non-blocking). What they say is not used,
        // because the file is reread.
        while (fd >= 0 && read(fd, events, sizeof events) > 0) {}
        found = holds_lines(path, text, count);
    }
    if (fd >= 0) close(fd);
    return found;
}

std::string read_all(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> program_lines(const std::string &log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t at = line.find("B "); at != std::string::npos && (at == 0 || line[at - 1] == ' '))
            lines.push_back(line.substr(at + 2));
    return lines;
}

}  // namespace lumba_test
