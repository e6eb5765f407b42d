// Writes and opens in the real lumba_run that wait on a peer who never comes: MACH "WP" to a child
// that does not read, ICOPY into a FIFO that is not read or not opened, a random and a sequential
// WRITE to a terminal nobody reads, OPEN of a FIFO without a reader. One SIGTERM or SIGINT met
// there ends the run within PROMPT_MS as it ends any other wait (quietly, or with the interrupt's
// report), also where a signal cuts a pipe or terminal write short once part of the text has gone
// (the write then answers that part, not EINTR); nothing is left beside the target.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "aside_leftovers.h"
#include "gui_child.h"
#include "intrinsics.h"
#include "io_program.h"
#include "log_wait.h"
#include "signal_end.h"
#include "site_tree.h"
#include "stall.h"
#include "zasm_run.h"

namespace {

namespace fs = std::filesystem;
using lumba_test::read_all;
using lumba_test::sfn;
using lumba_test::site_root;
using lumba_test::st;
using namespace io_program;

// A descriptor of the test's own, closed when it goes.
struct Held {
    int fd = -1;
    ~Held()
    {
        if (fd >= 0) close(fd);
    }
};

// A pseudo-terminal whose other side nobody reads: what is written to it fills its buffers and
// the next write waits. Raw, so that every byte is taken as it is.
struct Terminal {
    Held master;
    std::string path;
    Terminal()
    {
        master.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master.fd, 0);
        EXPECT_EQ(grantpt(master.fd), 0);
        EXPECT_EQ(unlockpt(master.fd), 0);
        path = ptsname(master.fd);
        Held slave{open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
        termios t{};
        EXPECT_EQ(tcgetattr(slave.fd, &t), 0);
        cfmakeraw(&t);
        EXPECT_EQ(tcsetattr(slave.fd, TCSANOW, &t), 0);
        EXPECT_EQ(fcntl(master.fd, F_SETFL, O_NONBLOCK), 0);
    }
    // Takes what an earlier run wrote, so that the next one fills the buffers from the start.
    void drain() const
    {
        char buffer[4096];
        while (read(master.fd, buffer, sizeof buffer) > 0) {}
    }
};

// The process reference P$ of MACH (main's text at 0).
const std::string P = ref_str(0, 4);

std::string mach(const std::string &code, const std::string &args, int nargs)
{
    return str(code) + args + st(in_MACH, nargs);
}

struct Case {
    const char *name;
    std::string body;  // after the program has logged "waiting"
    long call;         // the system call the run waits in when the signal comes
};

}  // namespace

TEST(WriteStallRun, OneSignalEndsAWriteOrOpenThatWaitsOnAPeer)
{
    const std::string home = site_root() + "/home", source = home + "/source", fifo = home + "/fifo";
    std::ofstream(source, std::ios::binary) << std::string(3 << 20, 's');
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Terminal terminal;
    // 300,000 bytes: more than a pipe or a terminal holds.
    const std::string text = str("abcde") + num(60000) + sfn(in_IREPEAT, 2);
    const std::string stall = std::to_string(lumba_test::STALL_S);
    const Case cases[] = {
        {"wp", mach("SP3", P + str("sleep") + str(stall), 4) + mach("WP", P + text, 3), SYS_write},
        {"copyunread", str(source) + str(fifo) + st(in_ICOPY, 2), SYS_write},
        {"copyunopened", str(source) + str(fifo) + st(in_ICOPY, 2), SYS_openat},
        {"openunopened", open_lfn(1, fifo, "S", 1), SYS_openat},
        // Records of 1000 bytes fill the terminal's buffers part-way into one.
        {"terminal",
         open_lfn(1, terminal.path, "R", 1, {reclen(1000)}) + "again:\n" +
             stmt(callio_write, {lfn(1)}, str("record"), 1) + "jump l:again\n",
         SYS_write},
        // Lines of 4,002 bytes (CARR=1 ends each in two line ends), written whole by each WRITE.
        {"seqterminal",
         open_lfn(1, terminal.path, "S", 1) + "again:\n" +
             stmt(callio_write, {lfn(1), carr(1)}, str("abcd") + num(1000) + sfn(in_IREPEAT, 2), 1) + "jump l:again\n",
         SYS_write},
    };
    for (const Case &c : cases) {
        for (const int sig : {SIGTERM, SIGINT}) {
            const std::string what = std::string(c.name) + " " + strsignal(sig), name = c.name;
            terminal.drain();
            // The FIFO is open for reading, and never read, only where the run is to write it.
            Held reader{c.call == SYS_write ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1};
            lumba_test::zasm(main_program(num(0) + str("waiting") + st(in_IMLOG, 2) + c.body),
                             "/usr/local/oska/apps/unit0/" + name);
            const std::string out = site_root() + "/" + name + ".out";
            lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", name, "0"}, {}, out);
            ASSERT_TRUE(lumba_test::wait_for_log_line(out, "waiting")) << what << read_all(out);
            ASSERT_TRUE(lumba_test::wait_blocked_in(run.pid(), c.call)) << what << read_all(out);
            lumba_test::expect_prompt_end(lumba_test::end_by_signal(run, sig, out), what);
            EXPECT_EQ(lumba_test::aside_names(home, "fifo"), std::vector<std::string>{}) << what;
            EXPECT_TRUE(fs::is_fifo(fifo)) << what;
        }
    }
}
