// What killed writers leave beside a target, and what else lies there looking like it. What the
// run-time writes in a file's place is made aside, under ".<name>.lumba-aside.<six letters>", and
// locked by its writer for as long as it writes. A write beside the target removes such files
// whose lock is free when they are regular files of the run's own user with one name (a killed
// writer's); it keeps a live writer's (locked), another user's, links, and the user's own files of
// a like form that lack the mark. plant_leftovers lays one of each, expect_swept tells that a write
// did just that, and aside_names lists what the run-time has aside for a name (nothing once a
// write is done or given up).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "planted.h"

namespace lumba_test {

// The mark in the names of files made aside, as users see it.
inline constexpr char ASIDE_MARK[] = "lumba-aside";

// The id of a process that has ended.
inline pid_t gone_pid()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// The name of a file made aside for name, with its six letters.
inline std::string aside_name(const std::string &name, const std::string &letters)
{
    return "." + name + "." + ASIDE_MARK + "." + letters;
}

// A descriptor holding a lock (flock) for as long as it lives: a live writer's.
class HeldLock {
public:
    HeldLock() = default;
    explicit HeldLock(const std::string &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_EQ(flock(fd_, LOCK_EX), 0) << path;
    }
    HeldLock(HeldLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HeldLock &operator=(HeldLock &&other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~HeldLock()
    {
        if (fd_ >= 0) close(fd_);
    }

private:
    int fd_ = -1;
};

struct Leftovers {
    std::string dead;                // ours, its lock free: a killed writer's, to be removed
    std::string live;                // ours, locked by a live writer (the test)
    std::string theirs;              // another user's, its lock free
    std::string link;                // a link to a file of ours
    std::string linked;              // what the link names
    std::vector<std::string> alike;  // the user's own, of the form of such names without the mark
    HeldLock held;                   // the live writer's lock
};

// Lays them beside dir/name.
inline Leftovers plant_leftovers(const std::string &dir, const std::string &name)
{
    const std::string at = dir + "/";
    Leftovers l{at + aside_name(name, "k1lLed"),
                at + aside_name(name, "Al1ve0"),
                at + aside_name(name, "n0tOur"),
                at + aside_name(name, "aL1nk0"),
                at + "linked-" + name,
                // A backup and a note of the user's, and the form that once told a writer by its
                // process id (this one is gone).
                {at + "." + name + ".20240101.backup", at + "." + name + ".2147483647.intmax",
                 at + "." + name + "." + std::to_string(gone_pid()) + ".k1lLed"},
                {}};
    for (const std::string *p : {&l.dead, &l.live, &l.theirs, &l.linked}) std::ofstream(*p) << "left by a writer";
    for (const std::string &p : l.alike) std::ofstream(p) << "the user's own";
    EXPECT_EQ(chown(l.theirs.c_str(), OTHER_USER, OTHER_USER), 0);
    std::filesystem::create_symlink(l.linked, l.link);
    l.held = HeldLock(l.live);
    return l;
}

// The killed writer's file is gone; the others are as they were.
inline void expect_swept(const Leftovers &l, const std::string &what)
{
    namespace fs = std::filesystem;
    EXPECT_FALSE(fs::exists(fs::symlink_status(l.dead))) << what << ": " << l.dead;
    EXPECT_TRUE(fs::exists(l.live)) << what;
    struct stat st {};
    EXPECT_EQ(lstat(l.theirs.c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_uid, OTHER_USER) << what;
    EXPECT_TRUE(fs::is_symlink(l.link)) << what;
    EXPECT_TRUE(fs::exists(l.linked)) << what;
    for (const std::string &p : l.alike) EXPECT_TRUE(fs::exists(p)) << what << ": " << p;
}

// The names in dir of what the run-time has aside for name: those with the mark, and those of
// files made but not yet locked (".<name>.lumba-new.<six letters>"), which no write may leave.
inline std::vector<std::string> aside_names(const std::string &dir, const std::string &name)
{
    const auto aside = [&](const std::string &entry) {
        for (const std::string &stem : {"." + name + "." + ASIDE_MARK + ".", "." + name + ".lumba-new."}) {
            if (!entry.starts_with(stem) || entry.size() != stem.size() + 6) continue;
            bool letters = true;
            for (std::size_t i = stem.size(); i < entry.size(); ++i)
                letters = letters && std::isalnum(static_cast<unsigned char>(entry[i]));
            if (letters) return true;
        }
        return false;
    };
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (aside(e.path().filename().string())) found.push_back(e.path().filename().string());
    return found;
}

}  // namespace lumba_test
