// A full disk of the test's own: a tmpfs of a few pages mounted on a new directory, in a mount
// namespace of the test process (tests run as root), so that neither the machine nor another test
// sees it; the processes the test starts see it at the same path. A filler file takes all of it
// but the pages asked for, so a writer meets the end of the disk at a page's end, where a writer
// through a stream of page-sized blocks meets it too.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace lumba_test {

class SmallDisk {
public:
    static constexpr std::size_t PAGE = 4096;

    SmallDisk(const std::filesystem::path &at, std::size_t pages) : at_(at)
    {
        static const bool unshared =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        EXPECT_TRUE(unshared) << "a private mount namespace needs root: " << std::strerror(errno);
        std::filesystem::create_directories(at_);
        const std::string size = "size=" + std::to_string(pages * PAGE);
        mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
        EXPECT_TRUE(mounted_) << at_ << ": " << std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path &path() const { return at_; }

    // Takes the disk but free_pages pages (none: the disk is full).
    void fill(std::size_t free_pages)
    {
        const std::string filler = (at_ / FILLER).string();
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(PAGE, 'f');
        off_t size = 0;
        for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) size += n;
        const int error = errno;
        EXPECT_EQ(error, ENOSPC) << std::strerror(error);
        EXPECT_GE(size, static_cast<off_t>(free_pages * PAGE));
        EXPECT_EQ(ftruncate(fd, size - static_cast<off_t>(free_pages * PAGE)), 0) << std::strerror(errno);
        close(fd);
    }
    // The filler goes: the disk is free again.
    void unfill() { std::filesystem::remove(at_ / FILLER); }

    // The names on the disk but the filler's, sorted.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(at_))
            if (e.path().filename() != FILLER) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static constexpr const char *FILLER = "filler";
    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace lumba_test
