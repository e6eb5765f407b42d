// File channels run in-process: programs written as zasm text open, write, read, rewind and close
// files; FORMAT items, random records, the DATA list, I/O traps, parameter and statement errors,
// and the texts of LOGPRINT, TPRINT and LOGEMAIL.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "exec_fixture.h"
#include "fileio.h"
#include "intrinsics.h"
#include "io_program.h"
#include "planted.h"
#include "run_time.h"

using namespace io_program;

namespace {

// Each test starts with a fresh channel table and a private temporary directory `data`, and ends
// by closing every channel, clearing statement parameters and deleting that directory, so channels
// and files left by one test never reach the next.
class IoTest : public ExecTest {
protected:
    void SetUp() override
    {
        ExecTest::SetUp();
        // Set here and again in TearDown because a test may lower it (ChannelsBeyondFAreRefused
        // sets 10), and the global outlives the test.
        max_files = MAX_FILES;
        initialize_files();
        // g_dir_make_tmp fills in the XXXXXX with a unique name under the system temporary
        // directory and returns a newly allocated path, which is copied into `data` and then
        // released with g_free.
        char *d = g_dir_make_tmp("fileio-test-XXXXXX", nullptr);
        data = d;
        g_free(d);
    }

    void TearDown() override
    {
        // Channels are closed before the tree is removed, so no descriptor is still held on a file
        // being deleted; ioc_reset then clears parameters that an aborted statement left set.
        close_files();
        ioc_reset();
        max_files = MAX_FILES;
        remove_tree(data);
        ExecTest::TearDown();
    }

    // Removes the tree depth first, because g_rmdir only removes an empty directory: each child
    // directory is emptied and removed before its parent.
    static void remove_tree(const std::string &path)
    {
        if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const char *name = g_dir_read_name(dir)) {
                std::string child = path + "/" + name;
                if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR))
                    remove_tree(child);
                else
                    g_unlink(child.c_str());
            }
            g_dir_close(dir);
        }
        // Errors are ignored; a directory that still holds something simply stays.
        g_rmdir(path.c_str());
    }

    // Each of these three helpers takes a name inside the test's own directory, so cases never
    // touch paths outside it.
    std::string at(const std::string &name) const { return data + "/" + name; }
    void put(const std::string &name, const std::string &bytes) const { lumba_test::write_bytes(at(name), bytes); }
    std::string get(const std::string &name) const { return lumba_test::read_bytes(at(name)); }

    // What one in-process run leaves: the fatal message, what LOGPRINT wrote to standard output,
    // and the exit status.
    struct Result {
        std::string abort;  // fatal message, "" when the program ended
        std::string out;    // standard output (LOGPRINT)
        int status = 0;
    };

    // Wraps the body in a main program, together with an optional DATA list and its two counts
    // passed through to main_program, and runs it in this process with standard output captured.
    Result go(const std::string &body, const std::string &data_list = "", int dn = 0, int dc = 0)
    {
        // Capture has to start before the run, and GetCapturedStdout, called once, both ends it
        // and returns the text.
        testing::internal::CaptureStdout();
        Outcome o = run(main_program(body, data_list, dn, dc));
        Result r{o.abort, testing::internal::GetCapturedStdout(), o.status};
        // A statement stopped half-way leaves its parameters behind, as the process would end.
        ioc_reset();
        return r;
    }

    // Absolute path of this test's temporary directory, removed in TearDown.
    std::string data;
};

// READ of one line into the variables, printed by LOGPRINT joined by "|".
struct ReadCase {
    std::string line;
    std::string format;  // "" = none
    // Each letter adds one variable to the READ and one value to the printed line. Numbers use
    // slots 0, 1, 2 in order; strings are laid out one after another.
    std::string vars;    // n = number, s = string of 10, t = string of 3
    std::string expect;  // printed values, or the stop message
};

// Builds a program that opens the file for sequential reading (OPT 0), pushes LFN and the optional
// FORMAT as raw parameter lines, reads one line into the variables and prints them. For "ts", t is
// at offset 0 with room for 3 and s at offset 4 with room for 10, and the output is load_str(0,3)
// "|" load_str(4,10).
std::string read_and_print(const std::string &path, const ReadCase &c)
{
    std::string targets, values;
    int nn = 0, offset = 0, count = 0;
    for (char v : c.vars) {
        if (count++) values += str("|");
        if (v == 'n') {
            targets += ref(nn);
            values += load(nn++);
        } else {
            const int max = v == 's' ? 10 : 3;
            targets += ref_str(offset, max);
            values += load_str(offset, max);
            // Each string is given one byte more than its maximum, so the next string's area
            // starts after it.
            offset += max + 1;
        }
    }
    std::string t = open_lfn(1, path, "S", 0);
    // A parameter is its value's text followed by an ioc instruction carrying the parameter code,
    // the same shape the read lambda in RandomRecordsWithoutRecFollowTheLastOneTouched builds.
    std::string read_params = lfn(1).second + "ioc I:" + std::to_string(ioc_lfn) + "\n";
    if (!c.format.empty()) read_params += str(c.format) + "ioc I:" + std::to_string(ioc_format) + "\n";
    // The callio instruction carries the READ code and the number of target variables pushed
    // before it.
    t += read_params + targets + "callio I:" + std::to_string(callio_read) + " I:" + std::to_string(c.vars.size()) +
         "\n";
    // n values plus n-1 separators give 2n-1 LOGPRINT arguments; for "ns" that is 3.
    return t + logprint(values, static_cast<int>(2 * c.vars.size() - 1));
}

// Concatenates n copies of s; n of zero or less gives "".
std::string repeat(const std::string &s, int n)
{
    std::string t;
    while (n-- > 0) t += s;
    return t;
}

}  // namespace

TEST_F(IoTest, WriteBuildsRecordsWithFormatAndLineEnds)
{
    struct {
        std::string body;
        std::string bytes;
    } cases[] = {
        // A sequential record written with CARR n ends in 2n line ends; without CARR in none.
        {stmt(callio_write, {lfn(1), carr(1)}, str("AB") + num(12), 2), "AB12\n\n"},
        {stmt(callio_write, {lfn(1)}, str("AB") + num(12), 2) + stmt(callio_write, {lfn(1)}, num("-0.50"), 1),
         "AB12-0.5"},
        {stmt(callio_write, {lfn(1), format("XXXX,999.99,X")}, str("AB") + num("7.5") + str("z"), 3), "AB  7.5z"},
        {stmt(callio_write, {lfn(1), carr(2)}, "", 0), "\n\n\n\n"},
        // Longer than a stream's buffer, written whole; REWIND writes again from the start.
        {stmt(callio_write, {lfn(1), carr(1)}, str(std::string(4095, 'y')), 1), std::string(4095, 'y') + "\n\n"},
        {stmt(callio_write, {lfn(1)}, str("abcdef"), 1) + stmt(callio_rewind, {lfn(1)}) +
             stmt(callio_write, {lfn(1)}, str("XY"), 1),
         "XYcdef"},
    };
    // Every case reuses w.txt. OPT 1 starts the file empty each time, which is why a later,
    // shorter expectation such as "\n\n\n\n" can match exactly.
    for (const auto &c : cases) {
        Result r = go(open_lfn(1, at("w.txt"), "S", 1) + c.body + close_lfn(1));
        EXPECT_EQ(r.abort, "") << c.bytes;
        EXPECT_EQ(get("w.txt"), c.bytes);
    }
}

TEST_F(IoTest, WriteErrorsEndTheRun)
{
    // 4096 characters is one more than the 4095 that the test above writes whole with CARR 1, so
    // these cases sit just past the record length.
    const std::string long_text(4096, 'x');
    struct {
        std::string body;
        std::string message;
    } cases[] = {
        {stmt(callio_write, {lfn(1), format("XX")}, str("abc"), 1), "Output width not large enough for value"},
        {stmt(callio_write, {lfn(1), format("XX")}, num(1), 1), "Error in format descriptor"},
        {stmt(callio_write, {lfn(1), format("99")}, str("a"), 1), "Error in format descriptor"},
        {stmt(callio_write, {lfn(1), format("99")}, num(1) + num(2), 2), "Insufficient format items"},
        {stmt(callio_write, {lfn(1), format("9.9.9")}, num(1), 1), "Error in numeric format descriptor"},
        {stmt(callio_write, {lfn(1), format("99;")}, num(1), 1), "Error in format descriptor"},
        {stmt(callio_write, {lfn(1)}, str(long_text) + str("y"), 2), "Attempt to write beyond record length"},
        {stmt(callio_write, {lfn(1), carr(1)}, str(long_text), 1), "Attempt to write beyond record length"},
        {stmt(callio_write, {lfn(1), mode("R")}, str("a"), 1),
         "Attempt to access sequential file " + at("w.txt") + " randomly"},
        {stmt(callio_write, {lfn(1), mode("P")}, str("a"), 1), "MODE=\"P\" applies only to ISAM files"},
        {stmt(callio_write, {lfn(2)}, str("a"), 1), "Attempt to WRITE to LFN 2 which has not been opened"},
        {stmt(callio_write, {lfn(255)}, str("a"), 1), "WRITE(LFN=255): no report open"},
        {stmt(callio_write, {}, str("a"), 1), "WRITE: LFN parameter missing"},
    };
    for (const auto &c : cases) {
        // A case that aborts leaves LFN 1 open. Without this, the next OPEN of LFN 1 would stop
        // with "already open" instead of the expected message.
        close_files();
        Result r = go(open_lfn(1, at("w.txt"), "S", 1) + c.body);
        EXPECT_EQ(r.abort, c.message);
    }
    // A write the device refuses.
    close_files();
    // /dev/full opens normally, but every write to it fails with ENOSPC, so the error comes from
    // the device and not from the statement.
    EXPECT_EQ(go(open_lfn(1, "/dev/full", "S", 1) + stmt(callio_write, {lfn(1)}, str("a"), 1)).abort,
              "I/O Error writing to file \"/dev/full\" : No space left on device");
}

TEST_F(IoTest, ReadTakesVariablesThroughOneCursor)
{
    const ReadCase cases[] = {
        {"012.50abc", "999.99,XXX", "ns", "12.5|abc"},
        {"  7  42", "", "nn", "7|42"},
        {"  7  42", "", "nnn", "Numeric input missing"},
        {"012.5", "999.99", "n", "Input field not big enough for format"},
        {"x1", "", "n", "Error in numeric input"},
        {"", "", "n", "Numeric input missing"},
        // Without FORMAT a second string takes the text after the first one's length.
        {"abcdefgh", "", "tt", "abc|def"},
        {"abcdefgh", "", "ts", "abc|defgh"},
        // A string item's width bounds what its variable takes.
        {"abcdefgh", "XX,XXX", "ss", "ab|cde"},
        {"ab", "", "ts", "ab|"},
        {"12", "XX", "n", "Error in format descriptor"},
        {"1234", "99", "nn", "Insufficient format items"},
    };
    for (const auto &c : cases) {
        close_files();
        // A second line follows each case. A READ that took values past its own line would show
        // here, yet "nnn" still reports missing input, which shows the cursor stays within the
        // line.
        put("r.txt", c.line + "\nnext line\n");
        Result r = go(read_and_print(at("r.txt"), c));
        // An empty abort means the program ran to its end, so the printed line is compared;
        // otherwise the expectation is the stop message.
        if (r.abort.empty())
            EXPECT_EQ(r.out, c.expect + "\n") << c.line << " " << c.format;
        else
            EXPECT_EQ(r.abort, c.expect) << c.line << " " << c.format;
    }
}

// A line longer than the record is read whole: its first 4096 characters are the record, and
// the next READ takes the next line, not the rest of this one.
TEST_F(IoTest, LongLinesKeepRecordBoundaries)
{
    // The first line holds 4000 'a', "12345" and 3000 'b' (7005 characters), so it is longer than
    // one record; the "12345" lies beyond the first 4096 and must not reach the next READ.
    put("long.txt", std::string(4000, 'a') + "12345" + std::string(3000, 'b') + "\nnext 7\nlast");
    // Takes a string of up to 5 characters, then a number. From "next 7" this gives "next " and 7,
    // which is why the output shows "next |7".
    const std::string read_line = stmt(callio_read, {lfn(1)}, ref_str(30, 5) + ref(0), 2);
    // The three READs take the head of the long line (20 'a' fit the variable), then "next 7",
    // then "last", which has no newline at the end of the file.
    Result r = go(open_lfn(1, at("long.txt"), "S", 0) + stmt(callio_read, {lfn(1)}, ref_str(0, 20), 1) +
                  logprint(load_str(0, 20), 1) + read_line + logprint(load_str(30, 5) + str("|") + load(0), 3) +
                  stmt(callio_read, {lfn(1)}, ref_str(0, 20), 1) + logprint(load_str(0, 20), 1));
    ASSERT_EQ(r.abort, "");
    EXPECT_EQ(r.out, std::string(20, 'a') + "\nnext |7\nlast\n");
}

TEST_F(IoTest, SequentialRoundTripRewindRenameAndDelete)
{
    // CARR 1 ends "first1.25" with line ends, so "second" starts a new line. Both READs then take
    // the first line, because REWIND comes between them.
    const std::string body =
        open_lfn(1, at("a.txt"), "S", 1) + stmt(callio_write, {lfn(1), carr(1)}, str("first") + num("1.25"), 2) +
        stmt(callio_write, {lfn(1)}, str("second"), 1) + close_lfn(1) + open_lfn(2, at("a.txt"), "S", 0) +
        stmt(callio_read, {lfn(2)}, ref_str(0, 20), 1) + stmt(callio_rewind, {lfn(2)}) +
        stmt(callio_read, {lfn(2)}, ref_str(21, 20), 1) + stmt(callio_rename, {lfn(2), file(at("b.txt"))}) +
        logprint(load_str(0, 20) + str("|") + load_str(21, 20), 3) +
        // Closing with OPT 1 deletes the file under its new name.
        stmt(callio_close, {lfn(2), opt(1)});
    Result r = go(body);
    ASSERT_EQ(r.abort, "");
    EXPECT_EQ(r.out, "first1.25|first1.25\n");
    EXPECT_FALSE(g_file_test(at("a.txt").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(at("b.txt").c_str(), G_FILE_TEST_EXISTS));
    // After CLOSE a slot's descriptor is -1, the mark of a closed channel.
    EXPECT_EQ(File_table[2].descriptor, -1);
}

TEST_F(IoTest, AppendAllocateAndUnitPaths)
{
    put("log.txt", "old\n");
    // umask is cleared so the 0660 that ALLOCATE gives is seen as is; it is restored once the run
    // ends.
    const mode_t saved = umask(0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The working directory moves into the test directory so that the relative names with UNIT 3
    // resolve to data/unit3/empty.dat and data/unit3/u.txt.
    ASSERT_EQ(chdir(data.c_str()), 0);
    g_mkdir(at("unit3").c_str(), 0755);
    // OPT 2 appends: "old\n" stays and "new" follows it with CARR 1's two line ends.
    Result r = go(open_lfn(1, at("log.txt"), "S", 2) + stmt(callio_write, {lfn(1), carr(1)}, str("new"), 1) +
                  close_lfn(1) + stmt(callio_allocate, {file("empty.dat"), org("R"), {ioc_unit, num(3)}}) +
                  open_lfn(2, "u.txt", "S", 1, {{ioc_unit, num(3)}}) + stmt(callio_write, {lfn(2)}, str("in unit"), 1) +
                  close_lfn(2));
    // The old directory and umask are restored before any ASSERT, so a failing assertion cannot
    // leave the process inside the directory TearDown deletes.
    EXPECT_EQ(chdir(cwd), 0);
    umask(saved);
    ASSERT_EQ(r.abort, "");
    EXPECT_EQ(get("log.txt"), "old\nnew\n\n");
    struct stat st {};
    ASSERT_EQ(stat(at("unit3/empty.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(get("unit3/u.txt"), "in unit");
}

// LFN.FILE finds the open channel of "unit<N>/<name>", the name OPEN gives a FILE with a UNIT;
// a closed channel is passed over even though its record still names the file.
TEST_F(IoTest, LfnFileNamesTheChannelOfAFile)
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(data.c_str()), 0);
    g_mkdir(at("unit3").c_str(), 0755);
    g_mkdir(at("unit0").c_str(), 0755);
    // Pushes the name and the unit, then calls the LFN.FILE intrinsic with two arguments; the
    // channel number it returns becomes one LOGPRINT value.
    auto lfn_file = [](const std::string &name, int unit) {
        return str(name) + num(unit) + "ifcallr I:" + std::to_string(in_LFN_FILE) + " I:2\n";
    };
    // Expected values in order: unit3/a.txt is LFN 4, unit0/b is LFN 6, and the rest find no
    // channel (-1): a.txt in unit 0, the prefix "a.tx", the absolute c asked for with unit 0, and
    // "unit3/a.txt" with -1. After LFN 4 is closed, a.txt in unit 3 gives -1 as well.
    Result r = go(open_lfn(4, "a.txt", "S", 1, {{ioc_unit, num(3)}}) + open_lfn(6, "b", "S", 1, {{ioc_unit, num(0)}}) +
                  open_lfn(7, at("c"), "S", 1) +
                  logprint(lfn_file("a.txt", 3) + lfn_file("b", 0) + lfn_file("a.txt", 0) + lfn_file("a.tx", 3) +
                               lfn_file(at("c"), 0) + lfn_file("unit3/a.txt", -1),
                           6) +
                  close_lfn(4) + logprint(lfn_file("a.txt", 3), 1));
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_EQ(r.abort, "");
    EXPECT_EQ(r.out, "46-1-1-1-1\n-1\n");
}

// In a world-writable sticky directory (the site's temp, /tmp) a channel opens only a plain file
// of the run's own: what another user planted there is refused with the open error, and its
// target is left alone. Elsewhere links are followed.
TEST_F(IoTest, SharedDirectoriesOpenOnlyTheRunsOwnFiles)
{
    const std::string shared = at("shared"), plain = at("plain");
    ASSERT_EQ(g_mkdir(shared.c_str(), 0755), 0);
    // Mode 01777 makes the directory world-writable and sticky, like /tmp.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(g_mkdir(plain.c_str(), 0755), 0);
    put("victim", "precious\n");
    // The same link to victim is placed in the shared and in the plain directory, so the only
    // difference between them is where the link lives.
    ASSERT_EQ(symlink(at("victim").c_str(), (shared + "/link").c_str()), 0);
    ASSERT_EQ(symlink(at("victim").c_str(), (plain + "/link").c_str()), 0);
    // A hard link in the shared directory is a plain file of another inode's owner, not a symlink,
    // and is refused with "Permission denied".
    ASSERT_EQ(link(at("victim").c_str(), (shared + "/hard").c_str()), 0);
    put("shared/theirs", "theirs\n");
    // Giving the file to uid and gid 65534 makes it belong to another user; this chown needs the
    // privilege to change ownership.
    ASSERT_EQ(chown((shared + "/theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(mkfifo((shared + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(g_mkdir((shared + "/dir").c_str(), 0755), 0);
    put("shared/ours", "ours\n");

    // Each call runs a whole program through go and returns only its abort text, "" when the write
    // went through.
    auto write_to = [&](const std::string &path, int option) {
        return go(open_lfn(1, path, "S", option) + stmt(callio_write, {lfn(1), carr(1)}, str("X"), 1) + close_lfn(1))
            .abort;
    };
    auto read_from = [&](const std::string &path) {
        return go(open_lfn(1, path, "S", 0) + stmt(callio_read, {lfn(1)}, ref_str(0, 20), 1) + close_lfn(1)).abort;
    };
    auto refused = [](const std::string &path, const char *why) { return "Cannot open \"" + path + "\" : " + why; };
    struct {
        std::string abort, expected;
    } cases[] = {
        {write_to(shared + "/link", 1), refused(shared + "/link", "Too many levels of symbolic links")},
        {write_to(shared + "/link", 2), refused(shared + "/link", "Too many levels of symbolic links")},
        {read_from(shared + "/link"), refused(shared + "/link", "Too many levels of symbolic links")},
        {write_to(shared + "/hard", 1), refused(shared + "/hard", "Permission denied")},
        {write_to(shared + "/theirs", 1), refused(shared + "/theirs", "Permission denied")},
        {read_from(shared + "/theirs"), refused(shared + "/theirs", "Permission denied")},
        {read_from(shared + "/fifo"), refused(shared + "/fifo", "Invalid argument")},  // never waits for a writer
        {read_from(shared + "/dir"), refused(shared + "/dir", "Is a directory")},
        {go(stmt(callio_allocate, {file(shared + "/link"), org("S")})).abort,
         "ALLOCATE \"" + shared + "/link\" failed: Too many levels of symbolic links"},
        {write_to(shared + "/ours", 1), ""},
        {write_to(shared + "/new", 2), ""},
        {write_to(plain + "/link", 2), ""},
    };
    // The cases array runs every program in order while it is being built; this loop only compares
    // the results.
    for (const auto &c : cases) EXPECT_EQ(c.abort, c.expected);
    // Of all the cases, only the OPT 2 write through plain/link reaches victim, appending "X" and
    // two line ends.
    EXPECT_EQ(get("victim"), "precious\nX\n\n");  // only through the link outside the shared directory
    EXPECT_EQ(get("shared/theirs"), "theirs\n");
    EXPECT_EQ(get("shared/ours"), "X\n\n");
    EXPECT_EQ(get("shared/new"), "X\n\n");
}

// A shared directory of another user with what that user planted in it: a link for a
// subdirectory leading to a directory of root's, and a directory of their own. No channel
// statement reaches through either; the refusal is the open error and nothing beyond changes.
TEST_F(IoTest, NoChannelReachesThroughWhatAnotherUserPlanted)
{
    const std::string pub = at("pub"), elsewhere = at("elsewhere");
    // Built by a helper of the test library as a shared directory that belongs to another user.
    lumba_test::make_their_shared_directory(pub);
    ASSERT_EQ(g_mkdir(elsewhere.c_str(), 0755), 0);
    put("elsewhere/kept", "kept\n");
    // pub/sub is a link to a directory outside pub, so any path through it would land in
    // `elsewhere`.
    lumba_test::plant_link(elsewhere, pub + "/sub");
    lumba_test::plant_directory(pub + "/theirs");
    put("pub/own.txt", "own\n");

    auto write_to = [&](const std::string &path, int option) {
        return go(open_lfn(1, path, "S", option) + stmt(callio_write, {lfn(1), carr(1)}, str("X"), 1) + close_lfn(1))
            .abort;
    };
    auto read_from = [&](const std::string &path) {
        return go(open_lfn(1, path, "S", 0) + stmt(callio_read, {lfn(1)}, ref_str(0, 20), 1) + close_lfn(1)).abort;
    };
    auto refused = [](const std::string &path, const char *why) { return "Cannot open \"" + path + "\" : " + why; };
    const char *loop = "Too many levels of symbolic links";
    struct {
        std::string abort, expected;
    } cases[] = {
        {write_to(pub + "/sub/new", 1), refused(pub + "/sub/new", loop)},
        {write_to(pub + "/sub/kept", 1), refused(pub + "/sub/kept", loop)},
        {write_to(pub + "/sub/kept", 2), refused(pub + "/sub/kept", loop)},
        {read_from(pub + "/sub/kept"), refused(pub + "/sub/kept", loop)},
        {go(open_lfn(1, pub + "/sub/kept", "R", 3, {reclen(2)}) + close_lfn(1)).abort,
         refused(pub + "/sub/kept", loop)},
        {go(stmt(callio_allocate, {file(pub + "/sub/kept"), org("S")})).abort,
         "ALLOCATE \"" + pub + "/sub/kept\" failed: " + loop},
        {write_to(pub + "/theirs/new", 1), refused(pub + "/theirs/new", "Permission denied")},
        {go(open_lfn(2, pub + "/own.txt", "S", 0) + stmt(callio_rename, {lfn(2), file(pub + "/sub/moved")}) +
            close_lfn(2))
             .abort,
         "Cannot link \"" + pub + "/own.txt\" to \"" + pub + "/sub/moved\" : " + loop},
    };
    for (const auto &c : cases) EXPECT_EQ(c.abort, c.expected);
    // Nothing under `elsewhere` changed or appeared, and no case created a file in the other
    // user's directory.
    EXPECT_EQ(lumba_test::read_bytes(elsewhere + "/kept"), "kept\n");
    EXPECT_FALSE(g_file_test((elsewhere + "/new").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((elsewhere + "/moved").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((pub + "/theirs/new").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(get("pub/own.txt"), "own\n");
}

// What the run writes in a shared directory works as anywhere: a new file, a file of its own
// written anew, appended to and updated in place by record (the file keeps its identity, so the
// region locks of other processes on it still meet the channel's), renamed and deleted.
TEST_F(IoTest, TheRunsOwnFilesInASharedDirectoryWorkAsAnywhere)
{
    const std::string pub = at("pub");
    lumba_test::make_their_shared_directory(pub);
    auto write_to = [&](const std::string &path, int option, const std::string &text) {
        return go(open_lfn(1, path, "S", option) + stmt(callio_write, {lfn(1), carr(1)}, str(text), 1) + close_lfn(1))
            .abort;
    };
    // Returns 0 when stat fails, so a missing file never matches a real inode.
    auto inode = [](const std::string &path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    EXPECT_EQ(write_to(pub + "/seq.txt", 1, "first"), "");
    EXPECT_EQ(get("pub/seq.txt"), "first\n\n");
    struct stat st {};
    ASSERT_EQ(stat((pub + "/seq.txt").c_str(), &st), 0);
    // umask has no read-only form: it is set to learn the current mask and then set back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // A new file made in the shared directory gets the ordinary 0666 less the umask.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);  // as a new file gets
    const ino_t made = inode(pub + "/seq.txt");
    EXPECT_EQ(write_to(pub + "/seq.txt", 1, "second"), "");
    EXPECT_EQ(write_to(pub + "/seq.txt", 2, "third"), "");
    EXPECT_EQ(get("pub/seq.txt"), "second\n\nthird\n\n");
    // Writing anew (OPT 1) and appending (OPT 2) kept the same inode, so the file was written in
    // place rather than replaced.
    EXPECT_EQ(inode(pub + "/seq.txt"), made);

    put("pub/rec.dat", "aaaabbbbcccc");
    const ino_t records = inode(pub + "/rec.dat");
    // OPT 3 with RECLEN 4 updates by record: record 2 "bbbb" becomes "XY" padded with zero bytes,
    // and records 1 and 3 stay.
    const Result r = go(open_lfn(3, pub + "/rec.dat", "R", 3, {reclen(4)}) +
                        stmt(callio_write, {lfn(3), mode("R"), rec(2)}, str("XY"), 1) + close_lfn(3));
    EXPECT_EQ(r.abort, "");
    EXPECT_EQ(get("pub/rec.dat"), std::string("aaaaXY\0\0cccc", 12));
    EXPECT_EQ(inode(pub + "/rec.dat"), records);

    // RENAME to renamed.txt, then CLOSE with OPT 1, deletes the file under its new name.
    EXPECT_EQ(go(open_lfn(2, pub + "/seq.txt", "S", 0) + stmt(callio_rename, {lfn(2), file(pub + "/renamed.txt")}) +
                 stmt(callio_close, {lfn(2), opt(1)}))
                  .abort,
              "");
    EXPECT_FALSE(g_file_test((pub + "/seq.txt").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((pub + "/renamed.txt").c_str(), G_FILE_TEST_EXISTS));
    // No temporary name is left behind.
    GDir *d = g_dir_open(pub.c_str(), 0, nullptr);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (const char *n = g_dir_read_name(d)) names.push_back(n);
    g_dir_close(d);
    EXPECT_EQ(names, std::vector<std::string>{"rec.dat"});
}

TEST_F(IoTest, RandomRecords)
{
    // 30 bytes make exactly three records of 10.
    put("r.dat", "aaaaaaaaaabbbbbbbbbbcccccccccc");
    // 25 bytes give record 3 only bytes 20-24 of the 10 it needs, hence "Record too short".
    put("short.dat", std::string(25, 'q'));
    const std::string read3 =
        stmt(callio_read, {lfn(1), mode("R"), rec(3)}, ref_str(0, 20), 1) + logprint(load_str(0, 20), 1);
    struct {
        std::string body;
        std::string expect;  // printed, or the stop message
    } cases[] = {
        {open_lfn(1, at("r.dat"), "R", 0, {reclen(10)}) + read3, "cccccccccc\n"},
        // Without MODE "R" records follow one another from the current position.
        {open_lfn(1, at("r.dat"), "R", 4, {reclen(10)}) + stmt(callio_read, {lfn(1)}, ref_str(0, 20), 1) +
             stmt(callio_read, {lfn(1)}, ref_str(21, 20), 1) + logprint(load_str(0, 20) + load_str(21, 20), 2),
         "aaaaaaaaaabbbbbbbbbb\n"},
        {open_lfn(1, at("short.dat"), "R", 0, {reclen(10)}) + read3, "Record too short on LFN 1"},
        {open_lfn(1, at("r.dat"), "R", 0, {reclen(10)}) + stmt(callio_read, {lfn(1), mode("R")}, ref_str(0, 20), 1),
         "Record parameter missing"},
        {open_lfn(1, at("r.dat"), "R", 0, {reclen(10)}) + stmt(callio_read, {lfn(1), mode("N")}, ref_str(0, 20), 1),
         "Access mode applies only to ISAM files"},
        {open_lfn(1, at("r.dat"), "R", 3, {reclen(10)}) + stmt(callio_write, {lfn(1)}, str("12345678901"), 1),
         "Attempt to write beyond record length"},
        {open_lfn(1, at("r.dat"), "R", 0, {reclen(10)}) + stmt(callio_write, {lfn(1)}, str("x"), 1),
         "Invalid operation on LFN 1"},
        {open_lfn(1, at("r.dat"), "R", 1, {reclen(10)}) + read3, "Invalid operation on LFN 1"},
        {open_lfn(1, at("r.dat"), "R", 0), "RECLEN must be specified for OPEN of random file"},
        {open_lfn(1, at("r.dat"), "R", 8, {reclen(10)}), "Missing or illegal OPT on OPEN of LFN 1"},
    };
    for (const auto &c : cases) {
        close_files();
        Result r = go(c.body);
        if (r.abort.empty())
            EXPECT_EQ(r.out, c.expect);
        else
            EXPECT_EQ(r.abort, c.expect);
    }
    // No case changed r.dat: each write in the cases is refused before anything is written.
    EXPECT_EQ(get("r.dat"), "aaaaaaaaaabbbbbbbbbbcccccccccc");
}

TEST_F(IoTest, RandomWritesByRecordNumberReplaceEvenWhenAdding)
{
    // Before the run the file holds three 10-byte records: a, b, c.
    put("r.dat", "aaaaaaaaaabbbbbbbbbbcccccccccc");
    // Adding records (OPT 2): a plain WRITE goes to the end, WRITE MODE "R" REC 2 replaces
    // record 2, and the filler after the text's zero byte is zero bytes.
    Result r = go(open_lfn(1, at("r.dat"), "R", 2, {reclen(10)}) + stmt(callio_write, {lfn(1)}, str("dd"), 1) +
                  stmt(callio_write, {lfn(1), mode("R"), rec(2)}, str("XY"), 1) +
                  stmt(callio_write, {lfn(1)}, str("0123456789"), 1) + close_lfn(1) +
                  open_lfn(2, at("r.dat"), "R", 3, {reclen(10)}) +
                  stmt(callio_write, {lfn(2), mode("R"), rec(1)}, str("A"), 1) +
                  stmt(callio_read, {lfn(2), mode("R"), rec(2)}, ref_str(0, 20), 1) + logprint(load_str(0, 20), 1));
    ASSERT_EQ(r.abort, "");
    EXPECT_EQ(r.out, "XY\n");
    EXPECT_EQ(get("r.dat"), std::string("A\0\0\0\0\0\0\0\0\0", 10) + std::string("XY\0\0\0\0\0\0\0\0", 10) +
                                "cccccccccc" + std::string("dd\0\0\0\0\0\0\0\0", 10) + "0123456789");
}

// A statement without REC reads or writes the record after the last one a statement touched,
// REC or not, and REWIND goes back to the first.
TEST_F(IoTest, RandomRecordsWithoutRecFollowTheLastOneTouched)
{
    // This local `data` hides the fixture's directory path; here it is the file's content.
    const std::string data = "aaaaaaaaaabbbbbbbbbbcccccccccc";
    // Pushes any extra parameters as value-plus-ioc lines, then reads one string of up to 10 at
    // offset `at`.
    auto read = [](int at, std::initializer_list<Param> more = {}) {
        std::string t;
        for (const auto &p : more) t += p.second + "ioc I:" + std::to_string(p.first) + "\n";
        return t + stmt(callio_read, {lfn(1)}, ref_str(at, 10), 1);
    };
    const std::string print2 = logprint(load_str(0, 10) + str("|") + load_str(11, 10), 3);
    struct {
        std::string body;
        std::string expect;  // printed
        std::string file;    // the file afterwards
    } cases[] = {
        {open_lfn(1, at("r.dat"), "R", 3, {reclen(10)}) + read(0, {{ioc_mode, str("R")}, rec(2)}) + read(11) + print2,
         "bbbbbbbbbb|cccccccccc\n", data},
        {open_lfn(1, at("r.dat"), "R", 3, {reclen(10)}) + read(0, {{ioc_mode, str("R")}, rec(3)}) +
             stmt(callio_rewind, {lfn(1)}) + read(11) + print2,
         "cccccccccc|aaaaaaaaaa\n", data},
        {open_lfn(1, at("r.dat"), "R", 3, {reclen(10)}) + stmt(callio_write, {lfn(1), mode("R"), rec(1)}, str("X"), 1) +
             stmt(callio_write, {lfn(1)}, str("Y"), 1) + read(0) + logprint(load_str(0, 10), 1),
         "cccccccccc\n", std::string("X\0\0\0\0\0\0\0\0\0Y\0\0\0\0\0\0\0\0\0", 20) + "cccccccccc"},
        {open_lfn(1, at("r.dat"), "R", 3, {reclen(10)}) + read(0, {{ioc_mode, str("R")}, rec(3)}) +
             stmt(callio_write, {lfn(1)}, str("Z"), 1) + logprint(load_str(0, 10), 1),
         "cccccccccc\n", data + std::string("Z\0\0\0\0\0\0\0\0\0", 10)},
    };
    for (const auto &c : cases) {
        close_files();
        put("r.dat", data);
        Result r = go(c.body);
        EXPECT_EQ(r.abort, "");
        EXPECT_EQ(r.out, c.expect);
        EXPECT_EQ(get("r.dat"), c.file);
    }
}

// Two processes adding records to one random file at the same time: every record of both is in
// the file, whole, and each process's records keep their order.
TEST_F(IoTest, AppendsFromTwoProcessesAreAllKept)
{
    constexpr int records = 3000;
    put("shared.dat", "");
    // Builds a loop over slot 0, which starts at 0: each pass adds one, stores it, and writes the
    // tag followed by the count as a 12-byte record, continuing while the count is below
    // `records`. So records 1 to 3000 are written.
    auto adder = [&](const char *tag) {
        const std::string count = load(0) + num(1) + "add\n" + "storrd I:0 I:1 I:0 I:0 I:0\n";
        return open_lfn(1, at("shared.dat"), "R", 2, {reclen(12)}) + num(0) + "storrd I:0 I:1 I:0 I:0 I:0\n" +
               "loop:\n" + count + stmt(callio_write, {lfn(1)}, str(tag) + load(0), 2) + load(0) + num(records) +
               "lt\n" + "jumpz l:done\njump l:loop\ndone:\n" + close_lfn(1);
    };
    // Both programs are loaded before the processes part, each from an object file of its own.
    Interp_t *programs[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "a" : "b";
        ASSERT_EQ(load_object(assemble(main_program(adder(name.c_str())), name + ".obj"), &programs[i]), "");
    }
    // The pipe is a starting gate: each child blocks reading it until the parent closes the write
    // end and the read returns end of file.
    int go_ahead[2];
    ASSERT_EQ(pipe(go_ahead), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            // Each child closes its inherited write end too; otherwise the read could never see
            // end of file.
            close(go_ahead[1]);
            char c;
            (void)!read(go_ahead[0], &c, 1);  // both start together
            // _exit keeps the child from running the parent's test framework teardown and exit
            // handlers; the status reports whether the program aborted.
            _exit(execute(programs[i]).abort.empty() ? 0 : 1);
        }
    }
    // Closing both ends here releases both children at about the same time.
    close(go_ahead[0]);
    close(go_ahead[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string file = get("shared.dat");
    // 2 × 3000 records × 12 bytes = 72000; a lost or merged record would change the size.
    ASSERT_EQ(file.size(), 2u * records * 12);
    int next[2] = {1, 1};
    for (std::size_t at = 0; at < file.size(); at += 12) {
        // Construction stops at the first zero byte, so the record reads as tag plus digits (at
        // most "a3000", 5 of the 12 bytes).
        const std::string record(file.c_str() + at);
        ASSERT_TRUE(record[0] == 'a' || record[0] == 'b') << "record at " << at << ": " << record;
        // 'a' counts in next[0] and 'b' in next[1]; each tag's numbers must appear as 1, 2, 3, …
        // in file order.
        int &n = next[record[0] - 'a'];
        EXPECT_EQ(record.substr(1), std::to_string(n)) << "record at " << at;
        ++n;
    }
    // Both counters end at 3001, so all 3000 records of each process were seen, in order.
    EXPECT_EQ(next[0], records + 1);
    EXPECT_EQ(next[1], records + 1);
}

TEST_F(IoTest, EndOfFileAndErrorTraps)
{
    put("one.txt", "only\n");
    const std::string open1 = open_lfn(1, at("one.txt"), "S", 0);
    const std::string read1 = ref_str(0, 10);
    struct {
        std::string body;
        std::string out;
        int status;
    } cases[] = {
        {open1 + stmt(callio_read, {lfn(1), eof("end")}, read1, 1) + stmt(callio_read, {lfn(1), eof("end")}, read1, 1) +
             logprint(str("no"), 1) + "exit\nend:\n" + logprint(str("eof ") + load_str(0, 10), 2),
         "eof only\n", 0},
        // Without an EOF label the end of the file goes to the ERL label.
        {open1 + stmt(callio_read, {lfn(1)}, read1, 1) + stmt(callio_read, {lfn(1), erl("bad")}, read1, 1) +
             "exit\nbad:\n" + logprint(str("erl"), 1),
         "erl\n", 0},
        // Without labels, the program's own trap.
        {"tsterr l:armed\n" + logprint(str("trap"), 1) + "exit\narmed:\n" + open1 +
             stmt(callio_read, {lfn(1)}, read1, 1) + stmt(callio_read, {lfn(1)}, read1, 1) + logprint(str("no"), 1),
         "trap\n", 0},
        // An EOF trap gives the routine its own trap back.
        {"tsterr l:armed\n" + logprint(str("trap"), 1) + "exit\narmed:\n" + open1 +
             stmt(callio_read, {lfn(1)}, read1, 1) + stmt(callio_read, {lfn(1), eof("e1")}, read1, 1) + "exit\ne1:\n" +
             logprint(str("eof"), 1) + stmt(callio_read, {lfn(1)}, read1, 1),
         "eof\ntrap\n", 0},
        // No trap at all: the program ends with status 1.
        {open1 + stmt(callio_read, {lfn(1)}, read1, 1) + stmt(callio_read, {lfn(1)}, read1, 1) + logprint(str("no"), 1),
         "", 1},
    };
    // Channels are closed between cases, since a case that ends at a trap or with status 1 leaves
    // LFN 1 open.
    for (const auto &c : cases) {
        close_files();
        Result r = go(c.body);
        EXPECT_EQ(r.abort, "");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
    // Trapped errors are recorded; the last one comes from the final case's second READ past the
    // end.
    ASSERT_FALSE(lumba_test::trapped_errors().empty());
    EXPECT_EQ(lumba_test::trapped_errors().back(), "Attempt to READ past end-of-file on LFN 1");
}

TEST_F(IoTest, RepeatedTrapsLeaveNoValuesOnTheStack)
{
    put("empty.txt", "");
    // 300 trapped ends of file with two values each would overflow the 256-entry stack if the
    // trap kept the statement's values.
    Result r = go(num(0) + "storrd I:0 I:1 I:0 I:0 I:0\n" + open_lfn(1, at("empty.txt"), "S", 0) + "again:\n" +
                  "loadrvd I:0 I:1 I:0 I:0 I:0\n" + num(300) + "eq\njumpz l:more\n" + logprint(str("done"), 1) +
                  "exit\nmore:\n" + "loadrvd I:0 I:1 I:0 I:0 I:0\n" + num(1) + "add\nstorrd I:0 I:1 I:0 I:0 I:0\n" +
                  stmt(callio_read, {lfn(1), eof("again")}, ref_str(0, 10) + ref(1), 2) + "jump l:again\n");
    EXPECT_EQ(r.abort, "");
    EXPECT_EQ(r.out, "done\n");
}

TEST_F(IoTest, DataListRead)
{
    // The list holds two numbers and two strings, the last one empty. The cases show numbers and
    // strings are taken from it separately, so asking for a third of either kind exhausts it.
    const std::string data = ".data n:1.5 s:\"ab\" n:-2 s:\"\" \n";
    struct {
        std::string body;
        std::string expect;
    } cases[] = {
        {stmt(callio_read, {}, ref(0) + ref_str(0, 10) + ref(1) + ref_str(11, 10), 4) +
             logprint(
                 load(0) + str("|") + load_str(0, 10) + str("|") + load(1) + str("|") + load_str(11, 10) + str("|"), 8),
         "1.5|ab|-2||\n"},
        {stmt(callio_read, {}, ref(0) + ref(1) + ref(2), 3), "Data list exhausted - further input aborted"},
        {stmt(callio_read, {}, ref_str(0, 10) + ref_str(0, 10) + ref_str(0, 10), 3),
         "Data list exhausted - further input aborted"},
        {stmt(callio_read, {}, num(4), 1), "Literal in input variable list"},
        {"restore I:1 I:0\n" + stmt(callio_read, {}, ref(0), 1) + logprint(load(0), 1), "-2\n"},
        {"restore I:-5 I:0\n" + stmt(callio_read, {}, ref(0), 1), "Data list exhausted - further input aborted"},
    };
    for (const auto &c : cases) {
        // Each case is a fresh run with the same list, so each reads from the start of the list.
        Result r = go(c.body, data, 2, 4);
        if (r.abort.empty())
            EXPECT_EQ(r.out, c.expect);
        else
            EXPECT_EQ(r.abort, c.expect);
    }
}

TEST_F(IoTest, ParameterChecks)
{
    struct {
        std::string body;
        std::string message;
    } cases[] = {
        {stmt(callio_date, {mode("AB")}), "Invalid MODE parameter"},
        {stmt(callio_date, {mode("X")}), "Invalid MODE parameter"},
        {stmt(callio_date, {mode("r")}), "Invalid MODE parameter"},
        {stmt(callio_date, {{ioc_lock, num(2)}}), "Invalid MODE parameter"},
        {stmt(callio_date, {reclen(4097)}), "Invalid RECLEN parameter"},
        {stmt(callio_date, {reclen(0)}), "Invalid RECLEN parameter"},
        {stmt(callio_date, {rec(0)}), "Invalid REC parameter"},
        {stmt(callio_date, {lfn(-1)}), "LFN negative"},
        {stmt(callio_date, {lfn(512)}), "Illegal LFN"},
        {stmt(callio_date, {{ioc_lfn, num("99999999999")}}), "Illegal LFN"},
        {stmt(callio_date, {carr(-1)}), "CARR negative"},
        {stmt(callio_date, {{ioc_iunit, num(-1)}}), "IUNIT negative"},
        {stmt(callio_date, {{ioc_unit, num(-2)}}), "UNIT negative"},
        {stmt(callio_date, {{ioc__NOP, num(1)}}), "Ioc code 0 not implemented"},
        {stmt(callio_date, {{ioc_key, num(1)}}), "Ioc code 9 not implemented"},
        {stmt(callio_date, {{IocCode(23), num(1)}}), "Ioc code 23 not implemented"},
        {stmt(callio__NOP, {}), "Callio function not implemented"},
        {stmt(CallioCode(16), {}), "Callio function not implemented"},
        {stmt(callio_unlock, {}), "UNLOCK: No DISAM available"},
    };
    // DATE serves as a statement that takes the parameters, so each message comes from checking
    // one parameter alone.
    for (const auto &c : cases) EXPECT_EQ(go(c.body).abort, c.message);
    // Accepted values of the parameters with no effect, and LFN 255.
    EXPECT_EQ(go(stmt(callio_date, {lfn(255),
                                    {ioc_prompt, str("p")},
                                    {ioc_nrec, str("n")},
                                    {ioc_recfmt, num(1)},
                                    {ioc_iunit, num(2)},
                                    {ioc_lock, num(0)},
                                    mode("L")}))
                  .abort,
              "");
}

TEST_F(IoTest, ChannelsBeyondFAreRefused)
{
    // With 10 channels LFNs 0-9 are valid and 10 is refused; 255 is accepted regardless of the
    // count.
    max_files = 10;
    EXPECT_EQ(go(stmt(callio_date, {lfn(10)})).abort, "Illegal LFN");
    EXPECT_EQ(go(stmt(callio_date, {lfn(9)})).abort, "");
    EXPECT_EQ(go(stmt(callio_date, {lfn(255)})).abort, "");
}

TEST_F(IoTest, StatementErrors)
{
    put("f.txt", "x\n");
    const std::string f = at("f.txt");
    struct {
        std::string body;
        std::string message;
    } cases[] = {
        {open_lfn(1, f, "S", 0) + open_lfn(1, f, "S", 0), "Attempt to open LFN 1 which is already open"},
        {open_lfn(1, f, "I", 0), "OPEN: No DISAM available"},
        {open_lfn(1, f, "Q", 0), "OPEN: invalid ORG"},
        {open_lfn(1, f, "", 0), "OPEN: invalid ORG"},
        {open_lfn(1, f, "S", 3), "Illegal OPT on OPEN of LFN 1"},
        {stmt(callio_open, {file(f)}), "OPEN: LFN parameter missing"},
        {stmt(callio_open, {lfn(1)}), "OPEN: FILE parameter missing"},
        {stmt(callio_read, {lfn(2)}, ref_str(0, 2), 1), "Attempt to READ LFN 2 which has not been opened"},
        {stmt(callio_read, {lfn(255)}, ref_str(0, 2), 1), "READ illegal while report is open"},
        {stmt(callio_rewind, {lfn(2)}), "Attempt to REWIND LFN 2 which has not been opened"},
        {stmt(callio_rewind, {lfn(255)}), "REWIND attempt on LFN 255"},
        {stmt(callio_rename, {lfn(2), file(f)}), "Attempt to RENAME LFN 2 which has not been opened"},
        {stmt(callio_rename, {lfn(255)}), "RENAME attempt on LFN 255"},
        {stmt(callio_delete, {lfn(2)}), "Attempt to DELETE record on LFN 2 which has not been opened"},
        {stmt(callio_delete, {lfn(255)}), "DELETE attempt on LFN 255"},
        {open_lfn(1, f, "S", 0) + stmt(callio_delete, {lfn(1)}), "Invalid delete operation on LFN 1"},
        {open_lfn(1, f, "S", 0) + stmt(callio_write, {lfn(1)}, str("a"), 1), "Invalid operation on LFN 1"},
        {open_lfn(1, f, "S", 1) + stmt(callio_read, {lfn(1)}, ref_str(0, 2), 1), "Invalid operation on LFN 1"},
        {open_lfn(1, f, "S", 0) + stmt(callio_read, {lfn(1), mode("G")}, ref_str(0, 2), 1),
         "Access mode applies only to ISAM files"},
        {stmt(callio_close, {lfn(255)}), "CLOSE(LFN=255): no report open"},
        {stmt(callio_allocate, {file(at("n")), org("I")}), "ALLOCATE: No DISAM available"},
        {stmt(callio_allocate, {file(at("n")), org("X")}), "ALLOCATE: invalid ORG"},
        {open_lfn(1, data + "/missing/x", "S", 0),
         "Cannot open \"" + data + "/missing/x\" : No such file or directory"},
    };
    // The channels the previous case left open are closed first, so "already open" is reported
    // only by the case that opens LFN 1 twice.
    for (const auto &c : cases) {
        close_files();
        EXPECT_EQ(go(c.body).abort, c.message);
    }
    // A failed OPEN leaves the channel closed; closing a closed channel does nothing.
    EXPECT_EQ(File_table[1].descriptor, -1);
    EXPECT_EQ(File_table[1].name, nullptr);
    EXPECT_EQ(go(close_lfn(1)).abort, "");
}

TEST_F(IoTest, ReportChannelOpenDoesNothing)
{
    // An OPEN of LFN 255 creates no file, and leaves no report open to close afterwards.
    Result r = go(open_lfn(255, at("never"), "S", 1));
    EXPECT_EQ(r.abort, "");
    EXPECT_FALSE(g_file_test(at("never").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(go(close_lfn(255)).abort, "CLOSE(LFN=255): no report open");
}

TEST_F(IoTest, ChannelDescriptorsAreCloseOnExec)
{
    put("f.txt", "");
    // Opens one channel of each kind: sequential read, sequential write (which creates g.txt),
    // random add (OPT 2) and random update (OPT 3).
    ASSERT_EQ(go(open_lfn(1, at("f.txt"), "S", 0) + open_lfn(2, at("g.txt"), "S", 1) +
                 open_lfn(3, at("f.txt"), "R", 2, {reclen(4)}) + open_lfn(4, at("f.txt"), "R", 3, {reclen(4)}))
                  .abort,
              "");
    for (int i = 1; i <= 4; ++i) {
        ASSERT_NE(File_table[i].descriptor, -1);
        // FD_CLOEXEC keeps these descriptors from being inherited by programs the process
        // executes.
        EXPECT_TRUE(fcntl(File_table[i].descriptor, F_GETFD) & FD_CLOEXEC) << i;
    }
    // The random channel that adds records is not in append mode.
    EXPECT_FALSE(fcntl(File_table[3].descriptor, F_GETFL) & O_APPEND);
}

TEST_F(IoTest, CloseFilesClosesWhatIsOpen)
{
    // The program ends without CLOSE, so LFN 7 is still open when close_files runs.
    ASSERT_EQ(go(open_lfn(7, at("c.txt"), "S", 1) + stmt(callio_write, {lfn(7)}, str("kept"), 1)).abort, "");
    ASSERT_NE(File_table[7].descriptor, -1);
    close_files();
    EXPECT_EQ(File_table[7].descriptor, -1);
    EXPECT_EQ(File_table[7].name, nullptr);
    // After close_files the written text is in the file, with no line ends because the WRITE had
    // no CARR.
    EXPECT_EQ(get("c.txt"), "kept");
}

TEST_F(IoTest, LogprintTexts)
{
    struct {
        std::string values;
        int nargs;
        std::string out;
    } cases[] = {
        {str("a\\\\tb"), 1, "a\tb\n"},
        {str("a\\\\\\\\tb"), 1, "a\\\\tb\n"},
        {str("x\\\\ny"), 1, "x\ny\n"},
        {str("end\\\\"), 1, "end\\\n"},
        {str("\\x01\\t\\xE9"), 1, "\\1\\9\\E9\n"},
        {str("n=") + num("-12.50") + str("!"), 3, "n=-12.5!\n"},
        {"", 0, "\n"},
    };
    for (const auto &c : cases) {
        Result r = go(logprint(c.values, c.nargs));
        EXPECT_EQ(r.abort, "");
        EXPECT_EQ(r.out, c.out) << c.values;
    }
    // The second value pushed is an array reference, which LOGPRINT refuses by its argument
    // number.
    EXPECT_EQ(go(logprint(str("a") + "loadrad I:0 I:1 I:3 I:0 I:0\n", 2)).abort,
              "Argument 2 to LOGPRINT cannot be an array");
}

TEST_F(IoTest, TprintLimitAndLogemail)
{
    // 2043 characters fit; one more, in a second argument, overflows and is reported against that
    // argument.
    EXPECT_EQ(go(stmt(callio_tprint, {}, str(std::string(2043, 'a')), 1)).abort, "");
    EXPECT_EQ(go(stmt(callio_tprint, {}, str("x") + str(std::string(2043, 'a')), 2)).abort,
              "Buffer overflow while processing argument 2 to TPRINT");
    // Escapes count as the text they become.
    EXPECT_EQ(go(stmt(callio_tprint, {}, str(repeat("\\x01", 1021)), 1)).abort, "");
    // Each byte 0x01 is shown as "\1", two characters, so 1021 of them make 2042, which fits, and
    // 1022 make 2044, which is past 2043.
    EXPECT_EQ(go(stmt(callio_tprint, {}, str(repeat("\\x01", 1022)), 1)).abort,
              "Buffer overflow while processing argument 1 to TPRINT");

    // The mail list is cleared, since only the LOGEMAIL calls below may add to it.
    lumba_test::mailed().clear();
    EXPECT_EQ(
        go(stmt(callio_logemail, {}, str("who@example.org") + str("total ") + num("9.5") + str("\\\\n"), 4)).abort, "");
    EXPECT_EQ(go(stmt(callio_logemail, {}, str("who@example.org") + str(""), 2)).abort, "");
    EXPECT_EQ(go(stmt(callio_logemail, {}, "", 0)).abort, "");
    // Only the first call sends mail; an empty text, or no arguments at all, sends none.
    ASSERT_EQ(lumba_test::mailed().size(), 1u);
    EXPECT_EQ(lumba_test::mailed()[0], "total 9.5\n");
    EXPECT_EQ(go(stmt(callio_logemail, {}, num(1) + str("x"), 2)).abort,
              "Argument 1 to LOGEMAIL must be a string representing an e-mail address to send to");
}

// Values the compiler gives WRITE that zasm cannot push: screen intrinsics with repeat counts.
TEST_F(IoTest, WriteOfScreenIntrinsics)
{
    // The run gets a stack of its own, so values can be placed on it by hand.
    Stack stack[STACKSIZE]{};
    Stk = stack;
    // Each entry is a screen intrinsic: its code in C_A and its repeat count in params[1].
    auto screen = [&](int i, int code, Address count) {
        stack[i] = Stack{};
        stack[i].s_t = intrinsic;
        stack[i].s_c.C_A = static_cast<Address>(code);
        stack[i].params[1] = count;
    };
    ASSERT_EQ(go(open_lfn(1, at("s.txt"), "S", 1)).abort, "");
    // Set again after the OPEN run, so the WRITE below reads this array; sp = 4 makes the five
    // entries the values on the stack.
    Stk = stack;
    sp = 4;
    screen(0, in_TAB, 2);
    screen(1, in_LF, 1);
    screen(2, in_CR, 1);
    screen(3, in_BS, 0);
    screen(4, in_FF, 3);
    // The LFN is set directly in place of an LFN parameter; ioc_reset clears it between calls.
    Ioc.lfn = 1;
    // TAB×2, LF, CR, BS×0 and FF×3 give "\t\t\n\r\f\f\f"; a zero count writes nothing.
    EXPECT_EQ(lumba_test::abort_text([] { callio(callio_write, 5, 4, nullptr); }), "");
    ioc_reset();
    screen(0, in_ABS, 1);
    Ioc.lfn = 1;
    EXPECT_EQ(lumba_test::abort_text([] { callio(callio_write, 1, 0, nullptr); }), "Illegal use of Screen intrinsic");
    ioc_reset();
    // 5000 tabs exceed the 4096-character record, so the repeat count is checked against the
    // record length.
    screen(0, in_TAB, 5000);
    Ioc.lfn = 1;
    EXPECT_EQ(lumba_test::abort_text([] { callio(callio_write, 1, 0, nullptr); }),
              "Attempt to write beyond record length");
    ioc_reset();
    // The stack pointer and index are cleared before `stack` goes out of scope, so nothing later
    // uses the local array.
    Stk = nullptr;
    sp = -1;
    close_files();
    EXPECT_EQ(get("s.txt"), "\t\t\n\r\f\f\f");
}
