// ICOPY in the real lumba_run from a FIFO of the user's own whose writer has sent a little and then
// stalls: the copy waits in its read. SIGTERM ends the run there quietly, SIGINT with the fatal
// report of an interrupt, both within PROMPT_MS; the destination is as it was and nothing of the
// copy is left beside it, in the user's own directory and in the site's temp. IREMOVE of a large
// tree ends on SIGTERM while it removes.
#include <gtest/gtest.h>

#include <chrono>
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
#include "stall.h"
#include "zasm_run.h"

namespace {

namespace fs = std::filesystem;
using lumba_test::call;
using lumba_test::num;
using lumba_test::read_all;
using lumba_test::str;

std::string site() { return std::getenv("LUMBA_SITE"); }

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

} // namespace

TEST(CopyStallRun, ASignalEndsACopyFromAStalledSourceAndLeavesTheDestination)
{
    const std::string fifo = site() + "/home/feed";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer: opened for reading too, so that it needs no reader to open; it sends a little
    // and then nothing more while it stays open.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string sent(5000, 'x');
    const struct {
        const char *destination;  // below the site
        int sig;
        int status;
        const char *output;  // what the run's output holds
    } cases[] = {
        {"home/copy.txt", SIGTERM, 1, ""},
        {"oska/temp/copy.txt", SIGTERM, 1, ""},
        {"home/copy.txt", SIGINT, 128 + SIGTRAP, "Program interrupted by user"},
        {"oska/temp/copy.txt", SIGINT, 128 + SIGTRAP, "Program interrupted by user"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string what = std::string(c.destination) + " " + strsignal(c.sig);
        const std::string destination = site() + "/" + c.destination, name = "copy" + std::to_string(++n);
        std::ofstream(destination, std::ios::binary | std::ios::trunc) << "previous contents";
        fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        ASSERT_EQ(write(writer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        // The site's temp as the run sees it: a shared directory, where the copy is made by the
        // shared files' rules.
        const std::string target = c.destination[0] == 'h' ? destination : "/usr/local/oska/temp/copy.txt";
        lumba_test::zasm(".proc r:main I:0 I:0 I:1 I:0 I:0 I:0\nsrcline I:3 I:0\n" + num(0) + str("copying") +
                             call("ipcall", in_IMLOG, 2) + str(fifo) + str(target) + call("ipcall", in_ICOPY, 2) +
                             "exit\n",
                         "/usr/local/oska/apps/unit0/" + name);
        const std::string out = site() + "/" + name + ".out";
        lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", name, "0"}, {}, out);
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "copying")) << read_all(out);
        ASSERT_TRUE(lumba_test::wait_blocked(run.pid())) << what << read_all(out);
        const auto signalled = std::chrono::steady_clock::now();
        kill(run.pid(), c.sig);
        const int status = run.wait();
        const double seconds = lumba_test::seconds_since(signalled);
        EXPECT_EQ(status, c.status) << what << read_all(out);
        EXPECT_LT(seconds, lumba_test::scaled_ms(lumba_test::PROMPT_MS) / 1000.0) << what;
        if (*c.output) {
            EXPECT_NE(read_all(out).find(c.output), std::string::npos) << what << read_all(out);
        } else {
            EXPECT_EQ(read_all(out).find("E R R O R"), std::string::npos) << what << read_all(out);
        }
        EXPECT_EQ(contents(destination), "previous contents") << what;
        EXPECT_EQ(fs::status(destination).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << what;
        EXPECT_EQ(lumba_test::aside_names(fs::path(destination).parent_path(), "copy.txt"), std::vector<std::string>{})
            << what;
    }
    close(writer);
}

// IREMOVE acts on a signal between entries: SIGTERM met once the removal of a large tree is under
// way (a first file of it is gone) ends the run quietly within PROMPT_MS, and what was not yet
// removed stays.
TEST(CopyStallRun, TermEndsTheRemovalOfALargeTree)
{
    const std::string tree = site() + "/home/tree";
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
    const std::string out = site() + "/remove.out";
    lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", "remove", "0"}, {}, out);
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, lumba_test::scaled_ms(lumba_test::WAIT_MS)), 1) << read_all(out);
    const auto signalled = std::chrono::steady_clock::now();
    kill(run.pid(), SIGTERM);
    const int status = run.wait();
    const double seconds = lumba_test::seconds_since(signalled);
    close(watch);
    EXPECT_EQ(status, 1) << read_all(out);
    EXPECT_LT(seconds, lumba_test::scaled_ms(lumba_test::PROMPT_MS) / 1000.0);
    EXPECT_EQ(read_all(out).find("E R R O R"), std::string::npos) << read_all(out);
    EXPECT_TRUE(fs::is_directory(tree)) << "what was not yet removed stays";
}
