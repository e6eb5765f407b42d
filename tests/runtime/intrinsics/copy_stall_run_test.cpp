// ICOPY in the real lumba_run from a FIFO of the user's own whose writer has sent a little and then
// stalls: the copy waits in its read. SIGTERM ends the run there quietly, SIGINT with the fatal
// report of an interrupt, both within PROMPT_MS; the destination is as it was and nothing of the
// copy is left beside it, in the user's own directory and in the site's temp. A run in another PID
// namespace writing beside the stalled copy leaves it alone. IREMOVE of a large tree ends on
// SIGTERM while it removes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aside_leftovers.h"
#include "gui_child.h"
#include "intrinsics.h"
#include "log_wait.h"
#include "program_text.h"
#include "signal_end.h"
#include "site_tree.h"
#include "stall.h"
#include "zasm_run.h"

namespace {

namespace fs = std::filesystem;
using lumba_test::call;
using lumba_test::num;
using lumba_test::read_all;
using lumba_test::site_root;
using lumba_test::str;

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program name, which logs text and then does body.
void install(const std::string &name, const std::string &text, const std::string &body)
{
    lumba_test::zasm(".proc r:main I:0 I:0 I:1 I:0 I:0 I:0\nsrcline I:3 I:0\n" + num(0) + str(text) +
                         call("ipcall", in_IMLOG, 2) + body + "exit\n",
                     "/usr/local/oska/apps/unit0/" + name);
}

std::string copy(const std::string &from, const std::string &to)
{
    return str(from) + str(to) + call("ipcall", in_ICOPY, 2);
}

// A FIFO of the user's own at site/home/feed and its writer: opened for reading too, so that it
// needs no reader to open. What it sends a copy reads; while it stays open and silent, the copy
// waits.
class Feed {
public:
    Feed() : path_(site_root() + "/home/feed")
    {
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
    }
    ~Feed() { end(); }
    const std::string &path() const { return path_; }
    void send(const std::string &bytes) const
    {
        EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The copy reads the end of its source.
    void end()
    {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

TEST(CopyStallRun, ASignalEndsACopyFromAStalledSourceAndLeavesTheDestination)
{
    Feed feed;
    const std::string sent(5000, 'x');
    const struct {
        const char *destination;  // below the site
        int sig;
    } cases[] = {
        {"home/copy.txt", SIGTERM},
        {"oska/temp/copy.txt", SIGTERM},
        {"home/copy.txt", SIGINT},
        {"oska/temp/copy.txt", SIGINT},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string what = std::string(c.destination) + " " + strsignal(c.sig);
        const std::string destination = site_root() + "/" + c.destination, name = "copy" + std::to_string(++n);
        std::ofstream(destination, std::ios::binary | std::ios::trunc) << "previous contents";
        fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        feed.send(sent);
        // The site's temp as the run sees it: a shared directory, where the copy is made by the
        // shared files' rules.
        const std::string target = c.destination[0] == 'h' ? destination : "/usr/local/oska/temp/copy.txt";
        install(name, "copying", copy(feed.path(), target));
        const std::string out = site_root() + "/" + name + ".out";
        lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", name, "0"}, {}, out);
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "copying")) << read_all(out);
        ASSERT_TRUE(lumba_test::wait_blocked(run.pid())) << what << read_all(out);
        lumba_test::expect_prompt_end(lumba_test::end_by_signal(run, c.sig, out), what);
        EXPECT_EQ(contents(destination), "previous contents") << what;
        EXPECT_EQ(fs::status(destination).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << what;
        EXPECT_EQ(lumba_test::aside_names(fs::path(destination).parent_path(), "copy.txt"), std::vector<std::string>{})
            << what;
    }
}

// A copy made aside in the site's temp is held by its writer's lock, which a run in another PID
// namespace (a container sharing the temp), where the writer's process id names no process, sees
// all the same: its own copy to the same name keeps the stalled one's file, and the stalled copy
// then takes the name whole.
TEST(CopyStallRun, ACopyInAnotherPidNamespaceLeavesALiveCopyAlone)
{
    Feed feed;
    const std::string temp = site_root() + "/oska/temp", target = "/usr/local/oska/temp/copy.txt";
    const std::string sent(5000, 'x'), other = site_root() + "/home/other.txt";
    std::ofstream(other) << "the other copy";
    std::ofstream(temp + "/copy.txt") << "previous contents";
    install("stalled", "copying", copy(feed.path(), target));
    install("beside", "copying beside", copy(other, target));
    feed.send(sent);
    const std::string out = site_root() + "/stalled.out", beside_out = site_root() + "/beside.out";
    lumba_test::GuiChild stalled({LUMBA_RUN, "-b", "-v", "0", "stalled", "0"}, {}, out);
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "copying")) << read_all(out);
    ASSERT_TRUE(lumba_test::wait_blocked(stalled.pid())) << read_all(out);
    ASSERT_EQ(lumba_test::aside_names(temp, "copy.txt").size(), 1u);

    lumba_test::GuiChild beside({"/usr/bin/unshare", "--pid", "--fork", LUMBA_RUN, "-b", "-v", "0", "beside", "0"}, {},
                                beside_out);
    EXPECT_EQ(beside.wait(), 0) << read_all(beside_out);
    EXPECT_EQ(contents(temp + "/copy.txt"), "the other copy");
    EXPECT_EQ(lumba_test::aside_names(temp, "copy.txt").size(), 1u) << "the stalled copy's file";

    feed.send(sent);
    feed.end();
    EXPECT_EQ(stalled.wait(), 0) << read_all(out);
    EXPECT_TRUE(contents(temp + "/copy.txt") == sent + sent) << "the stalled copy in place";
    EXPECT_EQ(lumba_test::aside_names(temp, "copy.txt"), std::vector<std::string>{});
}

// IREMOVE acts on a signal between entries: SIGTERM met once the removal of a large tree is under
// way (a first file of it is gone) ends the run quietly within PROMPT_MS, and what was not yet
// removed stays.
TEST(CopyStallRun, TermEndsTheRemovalOfALargeTree)
{
    const std::string tree = site_root() + "/home/tree";
    constexpr int DIRECTORIES = 128, FILES = 1000;
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    // Tells when a first file of the tree has gone.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (int d = 0; d < DIRECTORIES; ++d) {
        const std::string dir = tree + "/d" + std::to_string(d);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (int f = 0; f < FILES; ++f) ASSERT_EQ(mknodat(fd, ("f" + std::to_string(f)).c_str(), S_IFREG | 0644, 0), 0);
        close(fd);
        ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_DELETE), 0);
    }
    install("remove", "removing", str(tree) + call("ipcall", in_IREMOVE, 1));
    const std::string out = site_root() + "/remove.out";
    lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", "remove", "0"}, {}, out);
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, lumba_test::scaled_ms(lumba_test::WAIT_MS)), 1) << read_all(out);
    const lumba_test::SignalEnd end = lumba_test::end_by_signal(run, SIGTERM, out);
    close(watch);
    lumba_test::expect_prompt_end(end);
    EXPECT_TRUE(fs::is_directory(tree)) << "what was not yet removed stays";
}
