// What killed writers leave beside a target: files named as the run-time names what it writes
// aside (".<name>.<process id>.<six letters>"). A write beside the target removes those of a
// writer that is gone when they are regular files of the run's own user; it keeps those of a live
// process, another user's and links. plant_leftovers lays one of each, expect_swept tells that a
// write did just that, and aside_names lists what is aside for a name (nothing once a write is
// done or given up).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "planted.h"

namespace lumba_test {

// The id of a process that has ended.
inline pid_t gone_pid()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

struct Leftovers {
    std::string dead;    // ours, of a writer that is gone: to be removed
    std::string live;    // ours, of a live process (the test's parent)
    std::string theirs;  // another user's, of a writer that is gone
    std::string link;    // a link, of a writer that is gone, to a file of ours
    std::string linked;  // what the link names
};

// Lays the four beside dir/name.
inline Leftovers plant_leftovers(const std::string &dir, const std::string &name)
{
    const std::string dead = std::to_string(gone_pid()), stem = dir + "/." + name + ".";
    Leftovers l{stem + dead + ".k1lLed", stem + std::to_string(getppid()) + ".Al1ve0", stem + dead + ".n0tOur",
                stem + dead + ".aL1nk0", dir + "/linked-" + name};
    for (const std::string *p : {&l.dead, &l.live, &l.theirs, &l.linked}) std::ofstream(*p) << "left by a writer";
    EXPECT_EQ(chown(l.theirs.c_str(), OTHER_USER, OTHER_USER), 0);
    std::filesystem::create_symlink(l.linked, l.link);
    return l;
}

// The dead writer's file is gone; the others are as they were.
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
}

// The names in dir of files written aside for name: "." name "." digits "." six letters or digits.
inline std::vector<std::string> aside_names(const std::string &dir, const std::string &name)
{
    const std::string prefix = "." + name + ".";
    const auto aside = [&](const std::string &entry) {
        if (!entry.starts_with(prefix)) return false;
        const std::string rest = entry.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || rest.size() != dot + 7) return false;
        for (std::size_t i = 0; i < rest.size(); ++i)
            if (i != dot && !(i < dot ? std::isdigit(static_cast<unsigned char>(rest[i]))
                                      : std::isalnum(static_cast<unsigned char>(rest[i]))))
                return false;
        return true;
    };
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (aside(e.path().filename().string())) found.push_back(e.path().filename().string());
    return found;
}

} // namespace lumba_test
