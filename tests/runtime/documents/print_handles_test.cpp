// Print handles and the print buffer file, in-process in background mode (reports are made by
// batch programs): the print intrinsics called through the dispatcher on control matrices without
// windows, the records they write byte for byte, the readers the replays share, and the handles'
// life on their matrices.
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "aside_leftovers.h"
#include "cmatrix.h"
#include "comma_locale.h"
#include "forms.h"
#include "gdata.h"
#include "gdrill.h"
#include "intrinsic_call.h"
#include "intrinsics.h"
#include "numerics.h"
#include "print_handles.h"
#include "print_records.h"
#include "run_time.h"
#include "small_disk.h"
#include "test_host.h"

namespace {

using lumba_test::abort_text;
namespace fs = std::filesystem;

using lumba_test::Arg;
using lumba_test::as_long;
using namespace lumba_test::args;

std::string contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A handle as the messages name it.
std::string hex(const void *p)
{
    char b[32];
    std::snprintf(b, sizeof b, "%lX", reinterpret_cast<unsigned long>(p));
    return b;
}

class PrintHandleTest : public ::testing::Test, public lumba_test::IntrinsicCall {
protected:
    void SetUp() override
    {
        record.log_mode = LOG_MODE_STDERR;
        record.log_level_lumbas = -1;
        record.log_level_basic = -1;
        record.cm_counter = -1;
        record.cm_limit = 5000;
        saved = global_data;
        global_data = &record;
        Back_ground = 1;
        char dir[] = "/tmp/print-handles.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        home = fs::current_path();
        fs::current_path(scratch);
    }
    void TearDown() override
    {
        cmat_free_all();
        global_data = saved;
        fs::current_path(home);
        fs::remove_all(scratch);
    }

    void call(int code, const std::vector<Arg> &args) { statement(code, args); }
    std::string stop(int code, const std::vector<Arg> &args)
    {
        return abort_text([&] { call(code, args); });
    }

    ControlMatrix_t *new_cm() { return cset_new(global_data, nullptr, 0); }
    PrintHandle_t *create(ControlMatrix_t *cm)
    {
        dec_t h{};
        call(in_IPSCREATE, {num(cm), var(h)});
        return reinterpret_cast<PrintHandle_t *>(as_long(h));
    }
    void open(PrintHandle_t *h, const std::string &name)
    {
        call(in_IPSOPEN,
             {str(name), str("A4P"), str("1.6,0.7,1,1"), str("mtag_a"), str("C"), str("N"), num(h), var(result)});
    }
    void write(PrintHandle_t *h, const std::string &text)
    {
        call(in_IPSWRITE, {num(h), str(text), str(""), str(""), var(result)});
    }
    void close(PrintHandle_t *h) { call(in_IPSCLOSE, {num(h), var(result)}); }
    void destroy(PrintHandle_t *h)
    {
        dec_t v{};
        NumericCvLONG(reinterpret_cast<long>(h), &v);
        call(in_IPSDESTROY, {var(v)});
        EXPECT_EQ(as_long(v), 0);
    }
    // The handles of cm, first to last, checking the back links.
    std::vector<PrintHandle_t *> handles(ControlMatrix_t *cm)
    {
        std::vector<PrintHandle_t *> list;
        for (PrintHandle_t *h = cm->print_handles; h; h = h->next) {
            EXPECT_EQ(h->prior, list.empty() ? nullptr : list.back());
            list.push_back(h);
        }
        return list;
    }

    GlobalData_t record{};
    GlobalData_t *saved = nullptr;
    dec_t result{};
    fs::path scratch, home;
};

// The report of the golden file: every record kind and field type.
const char *const GOLDEN = "1\n"
                           "1\t1,,,,mtag_bold\n"
                           "1\t1.6,0.7,1.0,1.0\n"
                           "1\tA4P\n"
                           "1\trep.ps more words\n"
                           "1\tG\n"
                           "1\tL\n"
                           "2\n"
                           "1\tTitle\rSub\n"
                           "1\t1,,,,mtag_big\r1,,,,mtag_bold\n"
                           "2\t1\n"
                           "2\t2\n"
                           "2\t0\n"
                           "3\t4.000000\n"
                           "3\t3.500000\n"
                           "3\n"
                           "1\tFoot\n"
                           "1\tmtag_red\n"
                           "4\n"
                           "1\tone\rtwo\n"
                           "1\t5,3,,,mtag_bold\n"
                           "1\tV1\n"
                           "3\t0.000000\n"
                           "4\n"
                           "1\tx\ty\r\n"
                           "1\t\n"
                           "1\t\n"
                           "3\t-1.250000\n"
                           "5\n";

class BufferFile : public PrintHandleTest {
protected:
    // Writes the golden report through the intrinsics and returns the buffer file's text.
    std::string golden_report()
    {
        ControlMatrix_t *cm = new_cm();
        PrintHandle_t *h = create(cm);
        call(in_IPSOPEN, {str("rep.ps more words"), str("A4P"), str("1.6,0.7,1.0,1.0"), str("1,,,,mtag_bold"), str("G"),
                          str("L"), num(h), var(result)});
        call(in_IPSHEADER, {num(h), str("Title\rSub"), str("1,,,,mtag_big\r1,,,,mtag_bold"), num(2), num(1), num(0L),
                            dec("3.5"), num(4), var(result)});
        call(in_IPSFOOTER, {num(h), str("Foot"), str("mtag_red"), var(result)});
        call(in_IPSWRITE, {num(h), str("one\ntwo"), str("5,3,,,mtag_bold"), str("V1"), var(result)});
        call(in_IPSWRITE, {num(h), str("x\ty\r"), str(""), str(""), var(result), dec("-1.25")});
        close(h);
        EXPECT_EQ(as_long(result), 0);
        EXPECT_STREQ(h->path, (scratch / "rep.ps.buf").c_str());
        return contents(scratch / "rep.ps.buf");
    }
};

TEST_F(BufferFile, RecordsAreWrittenByteForByte) { EXPECT_EQ(golden_report(), GOLDEN); }

TEST_F(BufferFile, RealsAreWrittenWithAPointInADecimalCommaLocale)
{
    lumba_test::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no decimal-comma locale could be made";
    EXPECT_EQ(golden_report(), GOLDEN);
}

TEST_F(BufferFile, OutputNamesGiveTheirBufferFile)
{
    ControlMatrix_t *cm = new_cm();
    for (auto [name, file] : {std::pair<const char *, const char *>{"out.ps", "out.ps.buf"},
                              {"out2.ps  -o lp", "out2.ps.buf"},
                              {"out3.ps\tx", "out3.ps.buf"},
                              {"", ".buf"}}) {
        PrintHandle_t *h = create(cm);
        open(h, name);
        EXPECT_STREQ(h->path, (scratch / file).c_str()) << name;
        close(h);
        EXPECT_TRUE(fs::exists(scratch / file)) << name;
    }
}

TEST_F(BufferFile, LineFeedsInTextValuesStopTheRun)
{
    ControlMatrix_t *cm = new_cm();
    PrintHandle_t *h = create(cm);
    EXPECT_EQ(stop(in_IPSOPEN,
                   {str("rep.ps"), str("A4"), str("1,1,1,1"), str("a\nb"), str(""), str(""), num(h), var(result)}),
              "Unexpected line feed encountered");
    EXPECT_FALSE(fs::exists(scratch / "rep.ps.buf"));
    open(h, "rep.ps");
    const std::vector<std::pair<const char *, std::vector<Arg>>> cases = {
        {"header text", {num(h), str("a\nb"), str(""), num(0L), num(0L), num(0L), num(0L), num(0L), var(result)}},
        {"header format", {num(h), str(""), str("a\nb"), num(0L), num(0L), num(0L), num(0L), num(0L), var(result)}},
        {"footer text", {num(h), str("a\nb"), str(""), var(result)}},
        {"footer format", {num(h), str(""), str("a\nb"), var(result)}},
        {"line format", {num(h), str(""), str("a\nb"), str(""), var(result)}},
        {"line value", {num(h), str(""), str(""), str("a\nb"), var(result)}},
    };
    const int codes[] = {in_IPSHEADER, in_IPSHEADER, in_IPSFOOTER, in_IPSFOOTER, in_IPSWRITE, in_IPSWRITE};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::vector<Arg> &a = cases[i].second;
        std::string message;
        switch (a.size()) {
        case 4: message = stop(codes[i], {a[0], a[1], a[2], a[3]}); break;
        case 5: message = stop(codes[i], {a[0], a[1], a[2], a[3], a[4]}); break;
        default: message = stop(codes[i], {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]}); break;
        }
        EXPECT_EQ(message, "Unexpected line feed encountered") << cases[i].first;
    }
    close(h);
    // Nothing of a refused record reached the file.
    EXPECT_EQ(contents(scratch / "rep.ps.buf"), "1\n1\tmtag_a\n1\t1.6,0.7,1,1\n1\tA4P\n1\trep.ps\n1\tC\n1\tN\n5\n");
}

TEST_F(BufferFile, WrongArgumentCountsStopWithTheirMessages)
{
    const struct {
        int code;
        int nargs;
        const char *message;
    } cases[] = {
        {in_IPSCREATE, 1, "Invalid number of parameters to ipscreate 1"},
        {in_IPSOPEN, 7, "Invalid number of parameters to ipsopen 7"},
        {in_IPSHEADER, 8, "Invalid number of parameters to ipsheader 8"},
        {in_IPSFOOTER, 3, "Invalid number of parameters to ipsfooter 3"},
        {in_IPSWRITE, 4, "Invalid number of parameters to ipswrite 4"},
        {in_IPSWRITE, 7, "Invalid number of parameters to ipswrite 7"},
        {in_IPSCLOSE, 1, "Invalid number of parameters to ipsclose 1"},
        {in_IPSDESTROY, 2, "Invalid number of parameters to ipsdestroy 2"},
        {in_IPSPRINT, 3, "Invalid number of parameters to ipsprint 3"},
    };
    for (const auto &c : cases) EXPECT_EQ(stop(c.code, std::vector<Arg>(c.nargs, num(0))), c.message);
    // The replay into PostScript asserts its handle.
    const std::string no_handle = stop(in_IPSPRINT, {num(0L), var(result)});
    EXPECT_TRUE(no_handle.starts_with("Program assertion failed in apostscript@")) << no_handle;
    EXPECT_TRUE(no_handle.ends_with(": print_handle")) << no_handle;
}

// ---- Readers -------------------------------------------------------------------------------------------

// The records of a buffer file as a replay reads them, up to the close: "type(field|field...)".
std::string replay(PrintHandle_t *h)
{
    psprint_open_buffer(h, "ipsprint");
    std::string out;
    for (;;) {
        const int type = psprint_read_record_type(h->buffer);
        if (type == PR_CLOSE) break;
        std::vector<std::string> fields;
        const auto texts = [&](int n) {
            for (int i = 0; i < n; ++i) fields.push_back(psprint_read_text(h->buffer));
        };
        const auto reals = [&](int n) {
            for (int i = 0; i < n; ++i) fields.push_back(std::to_string(psprint_read_real(h->buffer)));
        };
        switch (type) {
        case PR_OPEN: texts(6); break;
        case PR_HEADER:
            texts(2);
            for (int i = 0; i < 3; ++i) fields.push_back(std::to_string(psprint_read_integer(h->buffer)));
            reals(2);
            break;
        case PR_FOOTER: texts(2); break;
        case PR_WRITE:
            texts(3);
            reals(1);
            break;
        }
        out += std::to_string(type) + "(";
        for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : "") + fields[i];
        out += ") ";
    }
    psprint_close_buffer(h);
    return out;
}

TEST_F(BufferFile, ReadersFollowTheRecordsAndStopOnFaults)
{
    const std::string open_record = "1\n1\tf\n1\tm\n1\tA4\n1\to.ps\n1\t\n1\t\n";
    const std::string long_text(3000, 'w');
    const struct {
        std::string file;
        std::string records;  // or "abort: " and the message
    } cases[] = {
        {GOLDEN, "1(1,,,,mtag_bold|1.6,0.7,1.0,1.0|A4P|rep.ps more words|G|L) "
                 "2(Title\rSub|1,,,,mtag_big\r1,,,,mtag_bold|1|2|0|4.000000|3.500000) "
                 "3(Foot|mtag_red) 4(one\rtwo|5,3,,,mtag_bold|V1|0.000000) 4(x\ty\r|||-1.250000) "},
        {"", ""},
        {open_record, "1(f|m|A4|o.ps||) "},
        {open_record + "4\n1\t" + long_text + "\n1\t\n1\tv\n3\t2.5 cm\n5\n",
         "1(f|m|A4|o.ps||) 4(" + long_text + "||v|2.500000) "},
        {open_record + "4", "1(f|m|A4|o.ps||) "},
        {open_record + "2\n1\tH\n1\t\n2\tx\n2\t-3\n2\t1\n3\t\n3\t1e1\n",
         "1(f|m|A4|o.ps||) 2(H||0|-3|1|0.000000|10.000000) "},
        {"7\n", "abort: Invalid record type encountered"},
        {"0\n", "abort: Invalid record type encountered"},
        {"-1\n", "abort: Invalid record type encountered"},
        {"open\n", "abort: Invalid record type encountered"},
        {"3\n1 Foot\n1\t\n", "abort: Invalid record layout encountered"},
        {"3\n1\tFoot\n", "abort: Invalid record layout encountered"},
        {"3\n2\tFoot\n1\t\n", "abort: Invalid field type encountered"},
        {"3\nx\tFoot\n1\t\n", "abort: Invalid field type encountered"},
        {open_record + "4\n1\tline\n1\t\n1\t\n2\t1\n", "abort: Invalid field type encountered"},
        // Lines are read in pieces of 256 bytes: lines ending at, before and after a piece's end,
        // a NUL byte kept, and long last lines without their line feed, which read as empty.
        {open_record + "4\n1\t" + std::string(254, 'a') + "\n1\t" + std::string(255, 'b') + "\n1\t" +
             std::string(510, 'c') + "\n3\t1\n",
         "1(f|m|A4|o.ps||) 4(" + std::string(254, 'a') + "|" + std::string(255, 'b') + "|" + std::string(510, 'c') +
             "|1.000000) "},
        {open_record + "4\n1\ta" + std::string(1, '\0') + "b\n1\t\n1\t\n3\t0\n",
         "1(f|m|A4|o.ps||) 4(a" + std::string(1, '\0') + "b|||0.000000) "},
        {open_record + std::string(300, '4'), "1(f|m|A4|o.ps||) "},
        {open_record + "4\n1\t" + std::string(300, 'd'), "abort: Invalid record layout encountered"},
    };
    ControlMatrix_t *cm = new_cm();
    PrintHandle_t *h = create(cm);
    open(h, "replay.ps");
    close(h);
    for (const auto &c : cases) {
        write_file(h->path, c.file);
        std::string records;
        const std::string message = abort_text([&] { records = replay(h); });
        psprint_close_buffer(h);
        EXPECT_EQ(message.empty() ? records : "abort: " + message, c.records) << c.file;
        EXPECT_TRUE(fs::exists(h->path)) << c.file;
    }
    fs::remove(h->path);
    EXPECT_EQ(abort_text([&] { psprint_open_buffer(h, "ipsprint"); }),
              "Error 2 (No such file or directory) attempting to open buffer file '" +
                  (scratch / "replay.ps.buf").string() + "' for reading");
}

// The reading both replays share: each record to its step, in order, up to the close record; the
// order of the records is checked.
TEST_F(BufferFile, RecordsGoToTheirStepsInOrder)
{
    const std::string open_record = "1\n1\tf\n1\tm\n1\tA4\n1\to.ps\n1\tG\n1\tL\n";
    const std::string header = "2\n1\tH\n1\th\n2\t1\n2\t2\n2\t0\n3\t4.5\n3\t3.5\n";
    const std::string footer = "3\n1\tF\n1\tf\n";
    const std::string write = "4\n1\tline\n1\tl\n1\tV1\n3\t2.5\n";
    const struct {
        std::string file;
        std::string steps;  // or "abort: " and the message
    } cases[] = {
        {open_record + header + footer + write + write + "5\n",
         "open(f|m|A4|o.ps|G|L) header(H|h|1|2|0|4.5|3.5) footer(F|f) write(line|l|V1|2.5) write(line|l|V1|2.5) "},
        {open_record + "5\n" + write, "open(f|m|A4|o.ps|G|L) "},
        {open_record + write, "open(f|m|A4|o.ps|G|L) write(line|l|V1|2.5) "},
        {open_record + write + open_record, "abort: Encountered multiple buffer open records"},
        {write + open_record, "abort: Perhaps ipsclose() isn't called"},
        {footer + open_record, "abort: Perhaps ipsclose() isn't called"},
        {"", "abort: Perhaps ipsclose() isn't called"},
        {"5\n" + open_record, "abort: Perhaps ipsclose() isn't called"},
        {open_record + "9\n", "abort: Invalid record type encountered"},
    };
    ControlMatrix_t *cm = new_cm();
    PrintHandle_t *h = create(cm);
    open(h, "steps.ps");
    close(h);
    for (const auto &c : cases) {
        write_file(h->path, c.file);
        std::string steps;
        const auto fields = [&](const char *name, std::initializer_list<std::string> values) {
            steps += std::string(name) + "(";
            for (const std::string &v : values) steps += (steps.back() == '(' ? "" : "|") + v;
            steps += ") ";
        };
        const auto real = [](float x) {
            std::ostringstream out;
            out << x;
            return out.str();
        };
        PrintRecordSteps s;
        s.open = [&](const PrintOpenRecord &r) {
            fields("open", {r.format, r.margins, r.form, r.name, r.colour, r.gutter});
        };
        s.header = [&](const PrintHeaderRecord &r) {
            fields("header", {r.text, r.format, std::to_string(r.new_page), std::to_string(r.level),
                              std::to_string(r.store_only), real(r.keep_cm), real(r.gap_cm)});
        };
        s.footer = [&](const PrintFooterRecord &r) { fields("footer", {r.text, r.format}); };
        s.write = [&](const PrintWriteRecord &r) { fields("write", {r.text, r.format, r.value, real(r.keep_cm)}); };
        psprint_open_buffer(h, "ipsprint");
        const std::string message = abort_text([&] { psprint_read_records(h->buffer, s); });
        psprint_close_buffer(h);
        EXPECT_EQ(message.empty() ? steps : "abort: " + message, c.steps) << c.file;
    }
}

// ---- Handles on their control matrices -----------------------------------------------------------------

using PrintHandles = PrintHandleTest;

TEST_F(PrintHandles, DestroyingTakesAHandleOutOfItsMatrixList)
{
    ControlMatrix_t *cm = new_cm(), *other = new_cm();
    PrintHandle_t *a = create(cm), *b = create(cm), *c = create(cm), *only = create(other);
    EXPECT_EQ(handles(cm), (std::vector<PrintHandle_t *>{a, b, c}));
    destroy(a);
    EXPECT_EQ(handles(cm), (std::vector<PrintHandle_t *>{b, c}));
    destroy(c);
    EXPECT_EQ(handles(cm), (std::vector<PrintHandle_t *>{b}));
    destroy(only);
    EXPECT_EQ(other->print_handles, nullptr);
    dec_t zero{};
    NumericCvLONG(0, &zero);
    call(in_IPSDESTROY, {var(zero)});  // no handle: only the variable is set
    EXPECT_EQ(as_long(zero), 0);
    EXPECT_EQ(handles(cm), (std::vector<PrintHandle_t *>{b}));
}

TEST_F(PrintHandles, HandlesLiveOnDeferredMatricesToo)
{
    ControlMatrix_t *cm = new_cm();
    PrintHandle_t *h = create(cm);
    // A matrix whose freeing waits for its external program keeps its handles usable.
    record.first_cm = record.last_cm = nullptr;
    record.deferred_cms = cm;
    EXPECT_NE(stop(in_IPSWRITE, {num(h), str("x"), str(""), str(""), var(result)}).find("is not open for writing"),
              std::string::npos);  // the lookup found it
    EXPECT_EQ(psprint_handle_owner(global_data, h), cm);
    record.deferred_cms = nullptr;
    record.first_cm = record.last_cm = cm;
}

TEST_F(PrintHandles, BufferFilesGoWithTheirHandles)
{
    ControlMatrix_t *cm = new_cm();
    PrintHandle_t *a = create(cm), *b = create(cm), *c = create(cm);
    open(a, "a.ps");
    open(b, "b.ps");
    close(b);
    open(c, "c.ps");
    destroy(a);
    EXPECT_FALSE(fs::exists(scratch / "a.ps.buf"));
    fs::remove(scratch / "c.ps.buf");  // someone else removed it: destroying still succeeds
    destroy(c);
    EXPECT_TRUE(fs::exists(scratch / "b.ps.buf"));
    PrintHandle_t *d = create(cm);
    open(d, "d.ps");
    cmat_free_cm(cm);  // freeing the matrix removes the buffers of all its handles
    EXPECT_FALSE(fs::exists(scratch / "b.ps.buf"));
    EXPECT_FALSE(fs::exists(scratch / "d.ps.buf"));
}

TEST_F(PrintHandles, CreatingNeedsAMatrix)
{
    dec_t h{};
    EXPECT_EQ(stop(in_IPSCREATE, {num(0L), var(h)}), "Must set the Process Control Matrix first");
    EXPECT_EQ(stop(in_IPSCREATE, {num(0x1234), var(h)}),
              "Invalid Control Matrix pointer; The Control Matrix has possibly been deleted.");
    EXPECT_EQ(as_long(h), 0);
}

TEST_F(PrintHandles, MisusedHandlesStopClearly)
{
    ControlMatrix_t *cm = new_cm();
    PrintHandle_t *h = create(cm), *gone = create(cm);
    destroy(gone);
    EXPECT_EQ(stop(in_IPSWRITE, {num(h), str("x"), str(""), str(""), var(result)}),
              "Print Handle " + hex(h) + " passed to ipswrite is not open for writing (ipsopen has not been called)");
    EXPECT_EQ(stop(in_IPSCLOSE, {num(h), var(result)}),
              "Print Handle " + hex(h) + " passed to ipsclose is not open for writing (ipsopen has not been called)");
    // The replays refuse a handle without a buffer file before they open anything.
    EXPECT_EQ(stop(in_IPSPRINT, {num(h), var(result)}),
              "Print Handle " + hex(h) + " passed to ipsprint has no buffer file (ipsopen has not been called)");
    EXPECT_EQ(abort_text([&] { gdrill_read_buffer(h, 1.0f); }),
              "Print Handle " + hex(h) + " passed to igdrill_setup has no buffer file (ipsopen has not been called)");
    open(h, "rep.ps");
    // Nor do they take the buffer from its writer: the report goes on.
    EXPECT_EQ(stop(in_IPSPRINT, {num(h), var(result)}), "Perhaps ipsclose() isn't called");
    EXPECT_EQ(abort_text([&] { gdrill_read_buffer(h, 1.0f); }), "Perhaps ipsclose() isn't called");
    write(h, "line");
    EXPECT_EQ(abort_text([&] { open(h, "again.ps"); }),
              "Print Handle " + hex(h) + " passed to ipsopen has been opened already");
    close(h);
    EXPECT_EQ(stop(in_IPSFOOTER, {num(h), str(""), str(""), var(result)}),
              "Print Handle " + hex(h) + " passed to ipsfooter is not open for writing (ipsclose has been called)");
    EXPECT_EQ(stop(in_IPSHEADER, {num(h), str(""), str(""), num(0L), num(0L), num(0L), num(0L), num(0L), var(result)}),
              "Print Handle " + hex(h) + " passed to ipsheader is not open for writing (ipsclose has been called)");
    EXPECT_EQ(abort_text([&] { open(h, "again.ps"); }),
              "Print Handle " + hex(h) + " passed to ipsopen has been opened already");
    EXPECT_EQ(stop(in_IPSWRITE, {num(gone), str("x"), str(""), str(""), var(result)}),
              "Invalid Print Handle " + hex(gone) + " passed to ipswrite");
    EXPECT_EQ(stop(in_IPSWRITE, {num(0L), str("x"), str(""), str(""), var(result)}),
              "Invalid Print Handle 0 passed to ipswrite");
    EXPECT_EQ(stop(in_IPSOPEN, {str("x"), str(""), str(""), str(""), str(""), str(""), num(12345), var(result)}),
              "Invalid Print Handle 3039 passed to ipsopen");
    EXPECT_EQ(abort_text([&] { destroy(gone); }), "Invalid Print Handle " + hex(gone) + " passed to ipsdestroy");
    EXPECT_EQ(contents(scratch / "rep.ps.buf"),
              "1\n1\tmtag_a\n1\t1.6,0.7,1,1\n1\tA4P\n1\trep.ps\n1\tC\n1\tN\n4\n1\tline\n1\t\n1\t\n3\t0.000000\n5\n");
}

TEST_F(PrintHandles, TheBufferFileStaysTheOneTheHandleMade)
{
    ControlMatrix_t *cm = new_cm();
    PrintHandle_t *a = create(cm), *b = create(cm);
    fs::create_directory(scratch / "elsewhere");

    // The working directory changes between IPSOPEN and IPSDESTROY: the handle keeps its file.
    open(a, "rep.ps");
    write(a, "line");
    fs::current_path(scratch / "elsewhere");
    write_file(scratch / "elsewhere" / "rep.ps.buf", "not ours");
    close(a);
    EXPECT_EQ(contents(scratch / "elsewhere" / "rep.ps.buf"), "not ours");
    EXPECT_NE(contents(scratch / "rep.ps.buf").find("1\tline\n"), std::string::npos);
    destroy(a);
    EXPECT_FALSE(fs::exists(scratch / "rep.ps.buf"));
    EXPECT_EQ(contents(scratch / "elsewhere" / "rep.ps.buf"), "not ours");
    fs::current_path(scratch);

    // A second live handle on the same buffer path is refused; the first one's records stay.
    PrintHandle_t *c = create(cm);
    open(b, "same.ps");
    write(b, "first");
    std::fflush(b->buffer);
    EXPECT_EQ(
        abort_text([&] { open(c, "same.ps"); }),
        "Buffer file " + (scratch / "same.ps.buf").string() + " is already in use by Print Handle " + [&] {
            char t[32];
            std::snprintf(t, sizeof t, "%lX", reinterpret_cast<unsigned long>(b));
            return std::string(t);
        }());
    EXPECT_EQ(abort_text([&] { open(c, (scratch / "elsewhere" / ".." / "same.ps").string()); }).substr(0, 12),
              "Buffer file ");
    close(b);
    EXPECT_NE(contents(scratch / "same.ps.buf").find("1\tfirst\n"), std::string::npos);

    // A file put in place of the handle's own is another's: destroying leaves it alone.
    fs::remove(scratch / "same.ps.buf");
    write_file(scratch / "same.ps.buf", "replaced");
    destroy(b);
    EXPECT_EQ(contents(scratch / "same.ps.buf"), "replaced");

    // A link under the buffer file's name is not followed: the buffer takes a name of its own.
    fs::create_symlink(scratch / "target", scratch / "link.ps.buf");
    open(c, "link.ps");
    EXPECT_NE(std::string(c->path), (scratch / "link.ps.buf").string());
    EXPECT_FALSE(fs::exists(scratch / "target"));
    EXPECT_TRUE(fs::is_symlink(scratch / "link.ps.buf"));
}

// ---- A full disk ----------------------------------------------------------------------------------------

// The bytes of a write record beside its line text, with an empty format and value: "4\n", the
// three texts' "1\t" and line feeds, and "3\t0.000000\n".
constexpr std::size_t WRITE_RECORD_FRAME = 2 + 3 * 3 + 11;
// The test's write records are of this size, so that the disk's end falls where it puts it.
constexpr std::size_t RECORD = 256;

std::string line_text(int line, std::size_t length)
{
    std::string text = "Line " + std::to_string(line) + " ";
    text.resize(length, '.');
    return text;
}

// A report whose buffer file the disk does not take whole: the call that meets the disk's end fails
// as a system error naming the buffer file and the reason; every later call that would add to the
// buffer or replay it refuses in the same words, also once there is room again, so no report is
// printed or shown from the part on the disk; the buffer gives its room back at once. The disk
// ends at a record's end (the part on it reads as a whole report), inside a record, or before the
// report's first byte, when only the close writes.
TEST_F(BufferFile, AFullDiskFailsTheCallThatMeetsItAndNoReplayShowsPartOfTheReport)
{
    const struct {
        const char *what;
        std::size_t free_pages;
        std::size_t shift;  // the records' ends lie this many bytes after the pages' ends
        int lines;
        const char *met;  // the call that meets the disk's end: "writing to" or "closing"
    } cases[] = {
        {"the disk ends at a record's end", 2, 0, 200, "writing to"},
        {"the disk ends inside a record", 2, 100, 200, "writing to"},
        {"the disk is full: the close meets it", 0, 0, 3, "closing"},
    };
    lumba_test::SmallDisk disk(scratch / "small", 16);
    ASSERT_TRUE(disk.mounted());
    ControlMatrix_t *cm = new_cm();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        disk.fill(c.free_pages);
        PrintHandle_t *h = create(cm);
        open(h, (disk.path() / "rep.ps").string());
        const std::string path = h->path;
        // The first write record ends 2 records and shift bytes into the file, the others follow.
        const long opened = std::ftell(h->buffer);
        write(h, line_text(1, 2 * RECORD + c.shift - static_cast<std::size_t>(opened) - WRITE_RECORD_FRAME));
        ASSERT_EQ(std::ftell(h->buffer), static_cast<long>(2 * RECORD + c.shift));
        std::string failed;
        for (int line = 2; line <= c.lines && failed.empty(); ++line)
            failed = stop(in_IPSWRITE,
                          {num(h), str(line_text(line, RECORD - WRITE_RECORD_FRAME)), str(""), str(""), var(result)});
        if (failed.empty()) failed = stop(in_IPSCLOSE, {num(h), var(result)});
        const std::string reason = ": No space left on device";
        EXPECT_EQ(failed, "Error " + std::string(c.met) + " buffer file " + path + reason);
        EXPECT_EQ(fs::file_size(path), 0u);

        const auto refused = [&](const char *intrinsic) {
            return "Buffer file " + path + " of Print Handle " + hex(h) + " passed to " + intrinsic + " is incomplete" +
                   reason;
        };
        EXPECT_EQ(stop(in_IPSWRITE, {num(h), str("more"), str(""), str(""), var(result)}), refused("ipswrite"));
        EXPECT_EQ(stop(in_IPSFOOTER, {num(h), str("foot"), str(""), var(result)}), refused("ipsfooter"));
        EXPECT_EQ(stop(in_IPSCLOSE, {num(h), var(result)}), refused("ipsclose"));
        disk.unfill();
        EXPECT_EQ(stop(in_IPSPRINT, {num(h), var(result)}), refused("ipsprint"));
        EXPECT_EQ(abort_text([&] { gdrill_read_buffer(h, 1.0f); }), refused("igdrill_setup"));
        EXPECT_EQ(disk.listing(), std::vector<std::string>{"rep.ps.buf"});
        destroy(h);
        EXPECT_EQ(disk.listing(), std::vector<std::string>{});
    }
}

// ---- The buffer file is the run's own ------------------------------------------------------------

// The scratch directory as the site's temp is: all may write it, and it is sticky.
void share(const fs::path &dir) { fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit); }

struct Umask {
    explicit Umask(mode_t mask) : saved(umask(mask)) {}
    ~Umask() { umask(saved); }
    mode_t saved;
};

// The buffer holds every line of the report: it is readable by its owner alone, whatever the
// umask lets a new file have.
TEST_F(BufferFile, OnlyItsOwnerMayReadIt)
{
    const Umask open_umask(0002);
    ControlMatrix_t *cm = new_cm();
    for (const bool shared : {false, true}) {
        if (shared) share(scratch);
        PrintHandle_t *h = create(cm);
        open(h, shared ? "shared.ps" : "private.ps");
        struct stat st {};
        ASSERT_EQ(stat(h->path, &st), 0) << h->path;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << h->path;
        close(h);
    }
}

// Whatever is under the buffer file's name beforehand is never written through: a file of another
// user, a link, or the buffer of a live run (a lock held) is left as it is and the buffer takes a
// name of its own beside it; the buffer a killed run left (no lock) is replaced. The report goes
// on either way, and its replays find the buffer through the handle.
TEST_F(BufferFile, WhatIsPlantedUnderItsNameIsLeftAlone)
{
    share(scratch);
    const fs::path usual = scratch / "rep.ps.buf", linked = scratch / "linked";
    const struct {
        const char *what;
        bool replaced;
    } cases[] = {{"another user's file", false},
                 {"a link", false},
                 {"a live run's buffer", false},
                 {"a killed run's buffer", true}};
    ControlMatrix_t *cm = new_cm();
    for (const auto &c : cases) {
        const std::string what = c.what;
        fs::remove(usual);
        int held = -1;
        if (what == "a link") {
            fs::create_symlink(linked, usual);
        } else {
            write_file(usual, "planted");
            if (what == "another user's file") {
                ASSERT_EQ(chown(usual.c_str(), lumba_test::OTHER_USER, lumba_test::OTHER_USER), 0);
            }
            if (what == "a live run's buffer") {
                held = ::open(usual.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(flock(held, LOCK_EX), 0);
            }
        }
        PrintHandle_t *h = create(cm);
        EXPECT_EQ(stop(in_IPSOPEN, {str("rep.ps"), str("A4P"), str("1.6,0.7,1,1"), str("mtag_a"), str("C"), str("N"),
                                    num(h), var(result)}),
                  "")
            << what;
        write(h, "line");
        close(h);
        EXPECT_EQ(std::string(h->path) == usual.string(), c.replaced) << what << ": " << h->path;
        EXPECT_EQ(fs::path(h->path).parent_path(), scratch) << what;
        struct stat st {};
        ASSERT_EQ(lstat(h->path, &st), 0) << what;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
        EXPECT_EQ(st.st_uid, geteuid()) << what;
        EXPECT_EQ(replay(h), "1(mtag_a|1.6,0.7,1,1|A4P|rep.ps|C|N) 4(line|||0.000000) ") << what;
        if (!c.replaced && what == "a link") {
            EXPECT_TRUE(fs::is_symlink(usual)) << what;
            EXPECT_FALSE(fs::exists(linked)) << what;
        } else if (!c.replaced) {
            EXPECT_EQ(contents(usual), "planted") << what;
        }
        const std::string path = h->path;
        destroy(h);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << what;
        if (held >= 0) ::close(held);
    }
}

// A write beside the buffer's name removes the buffers killed runs left under names of their own,
// and keeps those of live runs and other users, and links.
TEST_F(BufferFile, BuffersOfKilledRunsAreRemoved)
{
    for (const bool shared : {false, true}) {
        if (shared) share(scratch);
        const std::string name = shared ? "shared.ps" : "private.ps";
        const lumba_test::Leftovers left = lumba_test::plant_leftovers(scratch.string(), name + ".buf");
        PrintHandle_t *h = create(new_cm());
        open(h, name);
        lumba_test::expect_swept(left, name);
        close(h);
    }
}

}  // namespace
