// IDOC_FETCH and IDOC_STORE against the scratch cluster: files into a bytea column and back byte
// for byte (the server's own digest of what was stored), the stops and file errors with their
// texts, a store that changes no row, and writing over what is already at the target, a full file
// system included (a small tmpfs in the test's private mount namespace).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>

#include "aside_leftovers.h"
#include "documents_fixture.h"
#include "gui_child.h"
#include "log_wait.h"
#include "planted.h"
#include "program_text.h"
#include "signal_end.h"
#include "site_tree.h"
#include "stall.h"
#include "zasm_run.h"

namespace documents {
namespace {

using lumba_test::abort_text;
using lumba_test::pg_cluster;

class Documents : public DocumentsTest {};

std::string random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string hex(const void *address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

std::string md5(const std::string &bytes)
{
    gchar *sum =
        g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    std::string s = sum;
    g_free(sum);
    return s;
}

// lumba_run traced (ptrace) from its start, its output in a file: it runs until it enters write(2)
// on a file of a directory other than one name, the file a store makes beside that name, and is
// held there for the test to end it.
class HeldAtWrite {
public:
    HeldAtWrite(const std::vector<std::string> &argv, const std::string &output)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
            std::vector<char *> args;
            for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        // Stopped at its exec; killed should the test end before it does.
        if (waitpid(pid_, &status, 0) == pid_ && WIFSTOPPED(status))
            ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    }
    ~HeldAtWrite()
    {
        if (pid_ > 0) end(SIGKILL);
    }
    HeldAtWrite(const HeldAtWrite &) = delete;
    HeldAtWrite &operator=(const HeldAtWrite &) = delete;

    // Lets it run to that write: the path of the file, or "" when it ended first.
    std::string run_to_write_beside(const std::string &dir, const std::string &name)
    {
        for (int sig = 0;;) {
            int status = 0;
            if (ptrace(PTRACE_SYSCALL, pid_, nullptr, sig) != 0 || waitpid(pid_, &status, 0) != pid_ ||
                !WIFSTOPPED(status)) {
                pid_ = -1;
                return "";
            }
            // A signal for it is passed on; every other stop is at a system call.
            sig = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
            __ptrace_syscall_info info{};
            if (sig || ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0 ||
                info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_write)
                continue;
            std::error_code failed;
            const std::filesystem::path file = std::filesystem::read_symlink(
                "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(info.entry.args[0]), failed);
            if (!failed && file.parent_path() == dir && file.filename() != name) return file.string();
        }
    }

    // Ends it with sig where it is held (SIGKILL at once; another is taken once it runs on, no
    // longer traced): its exit status, 128 + the signal that ended it.
    int end(int sig)
    {
        kill(pid_, sig);
        if (sig != SIGKILL) ptrace(PTRACE_DETACH, pid_, nullptr, 0);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// A program storing the document of row 'd1' into path with IDOC_STORE, on its own connection.
std::string store_program(const std::string &path)
{
    using lumba_test::call;
    using lumba_test::str;
    return connected_program(
        "loadrvd I:0 I:1 I:0 I:0 I:0\n" + str("select * from doc where id = 'd1'") + call("ifcallr", in_IPQEXEC, 2) +
        "storrd I:1 I:1 I:0 I:0 I:0\n" + "loadrvd I:1 I:1 I:0 I:0 I:0\n" + str("body") + str(path) +
        "loadstad I:0 I:2 I:0 I:0 I:0\n" + call("ifcallr", in_IDOC_STORE, 4) + "storrd I:0 I:1 I:0 I:0 I:0\n");
}

}  // namespace

TEST_F(Documents, FilesGoIntoTheColumnAndComeBackByteForByte)
{
    std::string every_byte;
    for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
    struct {
        const char *name;
        std::string bytes;
        bool standard_strings;
    } cases[] = {
        {"empty", "", true},
        {"one piece", random_bytes(4096, 1), true},
        {"one piece and a byte", random_bytes(4097, 2), true},
        {"100 KiB", random_bytes(100 * 1024, 3), true},
        {"every byte value, quotes and backslashes", every_byte + "'\\'\\\\x00" + every_byte, true},
        {"every byte value without standard-conforming strings", every_byte + "'\\'\\\\x00", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string id = "d" + std::to_string(++n);
        const std::string in = file(id + ".in"), out = file(id + ".out");
        write_file(in, c.bytes);
        if (!c.standard_strings) clear(exec("set standard_conforming_strings = off"));
        put("D", "id", id);
        begin();
        EXPECT_EQ(fetch(in), 0) << c.name << ": " << errmsg();
        EXPECT_EQ(reference("body"), 0u) << c.name;
        EXPECT_EQ(commit(), 1) << c.name;
        EXPECT_EQ(pg_cluster().query("select md5(body) from doc where id = '" + id + "'"), md5(c.bytes)) << c.name;

        const long res = exec("select * from doc where id = '" + id + "'");
        ASSERT_GT(res, 0) << c.name;
        EXPECT_EQ(store(res, out), 0) << c.name;
        EXPECT_EQ(reference("body"), 0u) << c.name;
        EXPECT_TRUE(read_file(out) == c.bytes) << c.name << ": " << read_file(out).size() << " bytes";
        // The result has no row left: nothing is written.
        EXPECT_EQ(store(res, file(id + ".more")), 6) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file(id + ".more"))) << c.name;
        clear(res);
        if (!c.standard_strings) clear(exec("set standard_conforming_strings = on"));
    }
}

TEST_F(Documents, FetchStoresTheWholeRecordAndTheOtherColumnsStay)
{
    // The row's other columns come from the record: the note goes with the document, and a row
    // that is there is updated, not doubled.
    pg_cluster().query("insert into doc values ('d1', 'old', 'old note')");
    write_file(file("in"), "new");
    put("D", "id", "d1");
    put_text("D", "note", "new note");
    begin();
    std::vector<std::string> sent;
    const std::size_t mark = pg_cluster().log_size();
    EXPECT_EQ(fetch(file("in")), 0);
    sent = pg_cluster().statements_since(mark);
    commit();
    EXPECT_EQ(sent, std::vector<std::string>{"UPDATE doc SET body = '\\x6e6577' ,note = 'new note'  WHERE id = 'd1' "});
    EXPECT_EQ(pg_cluster().query(
                  "select count(*) || ' ' || convert_from(body, 'UTF8') || ' ' || note from doc group by body, note"),
              "1 new new note");

    // A row with a NULL document gives an empty file.
    pg_cluster().query("insert into doc values ('d2', null, null)");
    write_file(file("out"), "left over");
    const long res = exec("select * from doc where id = 'd2'");
    EXPECT_EQ(store(res, file("out")), 0);
    EXPECT_EQ(read_file(file("out")), "");
    clear(res);
}

TEST_F(Documents, AStoreThatChangesNoRowAnswersOne)
{
    write_file(file("in"), "x");
    put("D", "id", "refused");
    begin();
    EXPECT_EQ(fetch(file("in")), 1);
    EXPECT_EQ(reference("body"), 0u);
    EXPECT_NE(errmsg().find("violates check constraint \"doc_id_check\""), std::string::npos) << errmsg();
    rollback();
    EXPECT_EQ(pg_cluster().query("select count(*) from doc"), "0");
}

TEST_F(Documents, MisuseAndFileErrorsEndTheRunWithTheirTexts)
{
    write_file(file("in"), "x");
    std::filesystem::create_directory(file("dir"));
    pg_cluster().query("insert into doc values ('d1', 'abc', null)");
    struct {
        const char *name;
        std::function<void(Documents &)> call;
        std::string stop;
    } cases[] = {
        {"a text column", [](Documents &t) { t.fetch(t.file("in"), "note"); },
         "Column note in table doc is type text, not bytea"},
        {"a column the table has not", [](Documents &t) { t.fetch(t.file("in"), "nope"); },
         "No column nope table named doc"},
        {"the store names the column as well",
         [](Documents &t) { t.store(t.exec("select * from doc"), t.file("out"), "NOTE"); },
         "Column NOTE in table doc is type text, not bytea"},
        {"a missing file", [](Documents &t) { t.fetch(t.file("missing")); },
         "IDOC_FETCH: Cannot open " + file("missing") + " for reading. Error - No such file or directory"},
        {"a directory to read", [](Documents &t) { t.fetch(t.file("dir")); }, "IDOC_FETCH: Error reading file"},
        {"no transaction block", [](Documents &t) { t.fetch(t.file("in")); },
         "OskaPgStoreX: Transaction has NOT been started yet on table doc (is ipqbegin() missing ?)"},
        {"a directory to write", [](Documents &t) { t.store(t.exec("select * from doc"), t.file("dir")); },
         "IDOC_STORE: Cannot open " + file("dir") + " for writing. Error - Is a directory"},
        {"a missing directory to write in",
         [](Documents &t) { t.store(t.exec("select * from doc"), t.file("none/out")); },
         "IDOC_STORE: Cannot open " + file("none/out") + " for writing. Error - No such file or directory"},
        {"an unknown result handle", [](Documents &t) { t.store(99, t.file("out")); },
         "OskaPgFetchX: unknown result handle 99"},
        {"three arguments",
         [](Documents &t) {
             t.numeric(in_IDOC_FETCH, {num(t.conn), str("body"), str(t.file("in"))});
         },
         "IDOC_FETCH called with wrong number of arguments (3)"},
        {"no structure at the address",
         [](Documents &t) {
             t.numeric(in_IDOC_STORE,
                       {num(1), str("body"), str(t.file("in")), structure(t.record("D") + 8, &t.main_routine())});
         },
         "No symtab found for struct at 0x" + hex(record("D") + 8)},
    };
    put("D", "id", "d9");
    for (const auto &c : cases) {
        EXPECT_EQ(abort_text([&] { c.call(*this); }), c.stop) << c.name;
        EXPECT_EQ(reference("body"), 0u) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(file("out")));
    EXPECT_EQ(pg_cluster().query("select count(*) from doc"), "1");
}

TEST_F(Documents, WritingOverWhatIsThere)
{
    pg_cluster().query("insert into doc values ('d1', 'document', null)");
    write_file(file("kept"), "old");
    chmod(file("kept").c_str(), 0640);
    write_file(file("linked"), "old");
    std::filesystem::create_symlink(file("linked"), file("link"));
    write_file(file("twice"), "old");
    std::filesystem::create_hard_link(file("twice"), file("twice2"));
    struct {
        const char *target;
        const char *looked_at;  // where the document must be found
        mode_t kind;
        mode_t mode;  // permission bits afterwards, 0: not checked
    } cases[] = {
        {"new", "new", S_IFREG, 0},
        {"kept", "kept", S_IFREG, 0640},         // a replaced file keeps its permissions
        {"link", "linked", S_IFREG, 0},          // written where the link leads; the link stays
        {"twice", "twice2", S_IFREG, 0},         // both names see the new document
        {"/dev/null", "/dev/null", S_IFCHR, 0},  // a device stays a device
    };
    for (const auto &c : cases) {
        const std::string target = c.target[0] == '/' ? c.target : file(c.target);
        const std::string seen = c.looked_at[0] == '/' ? c.looked_at : file(c.looked_at);
        const long res = exec("select * from doc");
        EXPECT_EQ(store(res, target), 0) << c.target;
        clear(res);
        struct stat st;
        ASSERT_EQ(lstat(seen.c_str(), &st), 0) << c.target;
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.target;
        if (c.kind == S_IFREG) {
            EXPECT_EQ(read_file(seen), "document") << c.target;
        }
        if (c.mode) {
            EXPECT_EQ(st.st_mode & 07777, c.mode) << c.target;
        }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(file("link")));
    // No temporary file is left beside the targets.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(scratch)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "link", "linked", "new", "twice", "twice2"}));
}

TEST_F(Documents, InASharedDirectoryNothingPlantedIsWrittenOrRead)
{
    // A sticky directory anyone may write to, as /tmp: there a link or another user's file is
    // never taken for the program's own.
    const std::string shared = file("shared");
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 01777);
    write_file(file("victim"), "secret");
    std::filesystem::create_symlink(file("victim"), shared + "/link");
    write_file(shared + "/theirs", "theirs");
    ASSERT_EQ(chown((shared + "/theirs").c_str(), 1, 1), 0);
    write_file(shared + "/mine", "old");
    pg_cluster().query("insert into doc values ('d1', 'document', null)");
    struct {
        const char *name;
        std::function<long(Documents &)> call;
        std::string stop;  // "" when the call answers 0
    } cases[] = {
        {"a store through a link", [&](Documents &t) { return t.store(t.exec("select * from doc"), shared + "/link"); },
         "IDOC_STORE: Cannot open " + shared + "/link for writing. Error - Too many levels of symbolic links"},
        {"a store over another user's file",
         [&](Documents &t) { return t.store(t.exec("select * from doc"), shared + "/theirs"); },
         "IDOC_STORE: Cannot open " + shared + "/theirs for writing. Error - Permission denied"},
        {"a fetch through a link", [&](Documents &t) { return t.fetch(shared + "/link"); },
         "IDOC_FETCH: Cannot open " + shared + "/link for reading. Error - Too many levels of symbolic links"},
        {"a store over our own file",
         [&](Documents &t) { return t.store(t.exec("select * from doc"), shared + "/mine"); }, ""},
    };
    put("D", "id", "d2");
    begin();
    for (const auto &c : cases) {
        long result = -1;
        EXPECT_EQ(abort_text([&] { result = c.call(*this); }), c.stop) << c.name;
        if (c.stop.empty()) {
            EXPECT_EQ(result, 0) << c.name;
        }
    }
    rollback();
    EXPECT_EQ(read_file(file("victim")), "secret");
    EXPECT_EQ(read_file(shared + "/theirs"), "theirs");
    EXPECT_EQ(read_file(shared + "/mine"), "document");
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/link"));
}

TEST_F(Documents, NothingAnotherUserPlantedOnTheWayIsWrittenOrRead)
{
    // A shared directory of another user's with their link for a subdirectory, a link for a
    // file, a file and a directory of theirs: no document goes through any of them.
    const std::string pub = file("pub"), elsewhere = file("elsewhere");
    lumba_test::make_their_shared_directory(pub);
    std::filesystem::create_directory(elsewhere);
    write_file(elsewhere + "/kept", "kept");
    lumba_test::plant_link(elsewhere, pub + "/sub");
    lumba_test::plant_link(elsewhere + "/kept", pub + "/link");
    lumba_test::plant_file(pub + "/theirs", "theirs");
    lumba_test::plant_directory(pub + "/their-dir");
    pg_cluster().query("insert into doc values ('d1', 'document', null)");
    const std::string loop = "Too many levels of symbolic links", denied = "Permission denied";
    auto unwritable = [](const std::string &path, const std::string &why) {
        return "IDOC_STORE: Cannot open " + path + " for writing. Error - " + why;
    };
    struct {
        std::string path;
        bool store;
        std::string stop;  // "" when the call answers 0
    } cases[] = {
        {pub + "/sub/new", true, unwritable(pub + "/sub/new", loop)},
        {pub + "/sub/kept", true, unwritable(pub + "/sub/kept", loop)},
        {pub + "/link", true, unwritable(pub + "/link", loop)},
        {pub + "/theirs", true, unwritable(pub + "/theirs", denied)},
        {pub + "/their-dir/new", true, unwritable(pub + "/their-dir/new", denied)},
        {pub + "/sub/kept", false, "IDOC_FETCH: Cannot open " + pub + "/sub/kept for reading. Error - " + loop},
        {pub + "/mine", true, ""},
    };
    put("D", "id", "d2");
    begin();
    for (const auto &c : cases) {
        long result = -1;
        EXPECT_EQ(abort_text([&] { result = c.store ? store(exec("select * from doc"), c.path) : fetch(c.path); }),
                  c.stop)
            << c.path;
        if (c.stop.empty()) {
            EXPECT_EQ(result, 0) << c.path;
        }
    }
    rollback();
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(elsewhere)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    EXPECT_EQ(read_file(elsewhere + "/kept"), "kept");
    EXPECT_EQ(read_file(pub + "/theirs"), "theirs");
    EXPECT_TRUE(std::filesystem::is_empty(pub + "/their-dir"));
    EXPECT_EQ(read_file(pub + "/mine"), "document");
}

TEST_F(Documents, AFullFileSystemLeavesTheEarlierFileWhole)
{
    // 64 KiB of tmpfs in this test's private mount namespace (the program runs under isolate).
    const std::string small = file("small");
    std::filesystem::create_directory(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k"), 0) << std::strerror(errno);
    const std::string earlier = random_bytes(10 * 1024, 4);
    write_file(small + "/doc", earlier);

    const std::string big = random_bytes(100 * 1024, 5);
    write_file(file("big"), big);
    put("D", "id", "big");
    begin();
    ASSERT_EQ(fetch(file("big")), 0);
    commit();
    const long res = exec("select * from doc");
    EXPECT_EQ(abort_text([&] { store(res, small + "/doc"); }), "IDOC_FETCH: Error reading file");
    EXPECT_TRUE(read_file(small + "/doc") == earlier);
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(small)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"doc"});
    umount2(small.c_str(), MNT_DETACH);
}

}  // namespace documents

namespace documents {

// A store ended while it writes leaves the file it replaces as it was: the new file beside it is
// made aside as every file taking another's place is (marked, locked while written, noted for the
// run's end). Held by ptrace at its first write in the real lumba_run, a fatal stop there (a
// fault) removes it; a kill leaves it marked, and the next store there removes it. It was a
// temporary file of its own form that neither the run's end nor any later write removed.
TEST_F(Documents, AStoreEndedWhileItWritesLeavesTheOldFileAndNothingUnmarked)
{
    pg_cluster().query("insert into doc values ('d1', decode(repeat('0123456789abcdef', 8192), 'hex'), null)");
    const std::string dir = std::filesystem::canonical(scratch), target = dir + "/out";
    write_file(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    lumba_test::zasm(store_program(target), "/usr/local/oska/apps/unit0/store");
    const struct {
        int signal;
        int status;
        bool left;  // the new file stays beside the target
    } cases[] = {
        {SIGILL, 128 + SIGTRAP, false},
        {SIGKILL, 128 + SIGKILL, true},
    };
    for (const auto &c : cases) {
        const std::string what = strsignal(c.signal), output = dir + "/../store.out";
        std::string written;
        {
            HeldAtWrite run({LUMBA_RUN, "-b", "-v", "0", "store", "0"}, output);
            written = run.run_to_write_beside(dir, "out");
            ASSERT_NE(written, "") << what << ": " << read_file(output);
            EXPECT_EQ(run.end(c.signal), c.status) << what << ": " << read_file(output);
        }
        EXPECT_EQ(read_file(target), "old") << what;
        EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640)) << what;
        const std::string name = std::filesystem::path(written).filename();
        const std::vector<std::string> left = c.left ? std::vector<std::string>{name} : std::vector<std::string>{};
        std::vector<std::string> listed = left;
        listed.push_back("out");
        EXPECT_EQ(names_in(dir), listed) << what;
        EXPECT_EQ(lumba_test::aside_names(dir, "out"), left) << what;
        if (c.signal == SIGILL) {
            EXPECT_NE(read_file(output).find("Caught signal 4"), std::string::npos) << read_file(output);
        }
    }
    const long res = exec("select * from doc where id = 'd1'");
    EXPECT_EQ(store(res, target), 0);
    clear(res);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"});
    EXPECT_EQ(read_file(target).size(), 65536u);
}

namespace {

// The mails the site's stand-in has recorded so far.
int mails_recorded()
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(lumba_test::site_root() + "/mail"))
        n += e.path().extension() == ".args";
    return n;
}

}  // namespace

// A store of 3 MiB into a file of the user's own is written beside it by blocks. SIGTERM or
// SIGINT that comes while the first block is written (the run held by ptrace at that write, and the
// signal sent there) is acted on before the next: the run ends promptly as those signals end it
// elsewhere, the old file stays as it was and nothing is left beside it. It was acted on only once
// the whole document had been written, synced and put in place.
TEST_F(Documents, ASignalWhileAStoreWritesEndsItBeforeTheFileIsReplaced)
{
    pg_cluster().query("insert into doc values ('d1', decode(repeat('0123456789abcdef', 393216), 'hex'), null)");
    const std::string dir = std::filesystem::canonical(scratch), target = dir + "/out";
    write_file(target, "old");
    lumba_test::zasm(store_program(target), "/usr/local/oska/apps/unit0/store");
    for (const int sig : {SIGTERM, SIGINT}) {
        const std::string what = strsignal(sig), output = dir + "/../store.out";
        lumba_test::SignalEnd end{sig, 0, 0, "", 0};
        {
            HeldAtWrite run({LUMBA_RUN, "-b", "-v", "0", "store", "0"}, output);
            ASSERT_NE(run.run_to_write_beside(dir, "out"), "") << what << ": " << read_file(output);
            const int mails = mails_recorded();
            const auto signalled = std::chrono::steady_clock::now();
            end.status = run.end(sig);
            end.seconds = lumba_test::seconds_since(signalled);
            end.mails = mails_recorded() - mails;
        }
        end.output = read_file(output);
        lumba_test::expect_prompt_end(end, what);
        EXPECT_TRUE(read_file(target) == "old") << what << ": " << read_file(target).size() << " bytes";
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"}) << what;
    }
}

// A store into a FIFO, written where it is: one nobody opens holds the open, one nobody reads the
// write (a signal then cuts the write short once part has gone). One SIGTERM or SIGINT ends the
// run there promptly, and the FIFO stays.
TEST_F(Documents, ASignalEndsAStoreIntoAFifoThatIsNotOpenedOrNotRead)
{
    pg_cluster().query("insert into doc values ('d1', decode(repeat('0123456789abcdef', 65536), 'hex'), null)");
    const std::string dir = std::filesystem::canonical(scratch), fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const long call : {SYS_openat, SYS_write}) {
        for (const int sig : {SIGTERM, SIGINT}) {
            const std::string name = call == SYS_write ? "unread" : "unopened";
            const int reader = call == SYS_write ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            expect_signal_ends_it_in(store_program(fifo), name, call, sig);
            if (reader >= 0) close(reader);
            EXPECT_EQ(names_in(dir), std::vector<std::string>{"fifo"}) << name << " " << strsignal(sig);
        }
    }
}

// A fetch from a FIFO whose writer holds it open and writes nothing: one SIGTERM or SIGINT ends
// the run in the read, and the FIFO stays. The read a signal interrupted was made again at once,
// without the safe point, and waited on.
TEST_F(Documents, ASignalEndsAFetchFromAFifoWhoseWriterStalls)
{
    using lumba_test::call;
    using lumba_test::str;
    const std::string dir = std::filesystem::canonical(scratch), fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string program =
        connected_program("loadrvd I:0 I:1 I:0 I:0 I:0\n" + call("ipcall", in_IPQBEGIN, 1) +
                          "loadrvd I:0 I:1 I:0 I:0 I:0\n" + str("body") + str(fifo) + "loadstad I:0 I:2 I:0 I:0 I:0\n" +
                          call("ifcallr", in_IDOC_FETCH, 4) + "storrd I:1 I:1 I:0 I:0 I:0\n");
    // Open for reading too, so that the test's own open does not wait for a reader.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    for (const int sig : {SIGTERM, SIGINT}) {
        expect_signal_ends_it_in(program, "fetch", SYS_read, sig);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"fifo"}) << strsignal(sig);
    }
    close(writer);
    EXPECT_EQ(pg_cluster().query("select count(*) from doc"), "0");
}

}  // namespace documents
