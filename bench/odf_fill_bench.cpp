// Filling an OpenDocument template (IINSERT_OO_DO's work, in-process: read the package, fill 20
// tokens in a content.xml of about 30 KB, styles.xml and meta.xml, write a new package) against a
// plain libzip copy of the same package, every entry read and written and deflated at the filling's
// own level (DEFLATE_LEVEL; a copy at libzip's best compression beside it), in the same run. The
// smoke run checks that every token was replaced and that the copy holds every entry. A second
// pair fills a multi-row table (three tokens a row, 200, 1,000 and 10,000 rows) against the libzip
// copy of its template, with the process's peak memory as a counter. A third fills letters of
// 10,000 and 80,000 paragraphs each holding one token (against a libzip copy of the filled letter);
// the smoke run wants 80,000 within 20 times 10,000, measured in a child, and the 20-token fill
// within a bound of its copy at the same level. Large tables (one table of many rows, a sheet, many
// one-row tables, one cell of many paragraphs) and long formulas (many references, many bare '&')
// are filled at two sizes in a child; the smoke run wants 80,000 rows within 20 times 8,000 and a
// formula ten times as long within 20 times. So are places each holding a token of its own (a
// table, a sheet, a letter's paragraphs), 20,000 within 20 times 2,000, registering 100,000
// tokens (texts, pictures) within 20 times 2,000, and 20,000 styled values, tokens marked for
// multi-row mode or pictures placed twice within 20 times 2,000. Children fill a template
// with a 200 MB picture (against a libzip copy of it) and hostile packages (forged sizes, zip bombs,
// duplicate and backslash names); the smoke run holds their peak memory to its bounds and wants a
// clear stop from each hostile one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <zip.h>

#include "fresh_process.h"
#include "hostile_zip.h"
#include "odf_insert.h"
#include "odf_package.h"
#include "report_sink.h"
#include "scratch_dir.h"
#include "style_tags.h"

namespace {

namespace fs = std::filesystem;

constexpr int TOKENS = 20;
constexpr std::size_t CONTENT_SIZE = 30 * 1024;

const char *const NS = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                       "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"";

std::string content()
{
    std::string body;
    for (int i = 0; body.size() < CONTENT_SIZE; ++i) {
        body += "<text:p text:style-name=\"P1\">Paragraph " + std::to_string(i) +
                " of the letter, with some ordinary words to fill the line";
        if (i < TOKENS) body += " and the value {T" + std::to_string(i) + "} in it";
        body += ".</text:p>\n";
    }
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + NS +
           "><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\"/>"
           "</office:automatic-styles><office:body><office:text>" +
           body + "</office:text></office:body></office:document-content>\n";
}

struct Template {
    ScratchDir scratch{"odf-bench-XXXXXX"};
    fs::path dir = scratch.path, source, target, copy;
    Template()
    {
        source = dir / "template.odt";
        target = dir / "filled.odt";
        copy = dir / "copy.odt";
        const std::vector<std::pair<std::string, std::string>> parts = {
            {"mimetype", "application/vnd.oasis.opendocument.text"},
            {"META-INF/manifest.xml", "<?xml version=\"1.0\"?>\n<manifest:manifest/>"},
            {"content.xml", content()},
            {"styles.xml",
             std::string("<?xml version=\"1.0\"?>\n<office:document-styles ") + NS +
                 "><office:automatic-styles><style:style style:name=\"M\"/></office:automatic-styles>"
                 "<office:master-styles><text:p>{T0}</text:p></office:master-styles></office:document-styles>"},
            {"meta.xml", std::string("<?xml version=\"1.0\"?>\n<office:document-meta ") + NS +
                             "><office:meta><meta:generator>Bench</meta:generator><meta:editing-cycles>1"
                             "</meta:editing-cycles></office:meta></office:document-meta>"},
        };
        write_package(source, parts);
    }
    static void write_package(const fs::path &path, const std::vector<std::pair<std::string, std::string>> &parts)
    {
        int error = 0;
        zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const auto &[name, data] : parts) {
            zip_source_t *s = zip_source_buffer(za, data.data(), data.size(), 0);
            const zip_int64_t i = zip_file_add(za, name.c_str(), s, 0);
            if (name == "mimetype") zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        }
        zip_close(za);
    }
};

const Template &the_template()
{
    static const Template t;
    return t;
}

// The peer: every entry read and written into a new archive, as the filling does, deflated at
// level (the filling's own, unless told otherwise).
int libzip_copy(const char *from, const char *to, zip_uint32_t level = DEFLATE_LEVEL)
{
    int error = 0;
    zip_t *in = zip_open(from, ZIP_RDONLY, &error);
    zip_t *out = zip_open(to, ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<std::string> data;
    const zip_int64_t n = zip_get_num_entries(in, 0);
    data.reserve(static_cast<std::size_t>(n));
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &st);
        zip_file_t *f = zip_fopen_index(in, static_cast<zip_uint64_t>(i), 0);
        std::string &d = data.emplace_back(st.size, '\0');
        zip_fread(f, d.data(), st.size);
        zip_fclose(f);
        zip_source_t *s = zip_source_buffer(out, d.data(), d.size(), 0);
        const zip_int64_t j = zip_file_add(out, st.name, s, 0);
        if (i == 0)
            zip_set_file_compression(out, static_cast<zip_uint64_t>(j), ZIP_CM_STORE, 0);
        else
            zip_set_file_compression(out, static_cast<zip_uint64_t>(j), ZIP_CM_DEFLATE, level);
    }
    zip_close(out);
    zip_close(in);
    return static_cast<int>(n);
}

// A handle of the registry's own kind with the letter's 20 plain text values; no style tags, so
// the site's tags file is not needed.
void letter_values(InsertOoHandle_t &handle)
{
    for (int i = 0; i < TOKENS; ++i) {
        auto value = std::make_unique<InsertOoValue_t>();
        value->text = insert_oo_parse_text("value number " + std::to_string(i) + " & more");
        insert_oo_add_item(&handle, std::move(value), IOO_TP_TEXT, "{T" + std::to_string(i) + "}");
    }
}

void BM_insert_oo_do(benchmark::State &state)
{
    const Template &t = the_template();
    InsertOoHandle_t handle;
    letter_values(handle);
    int cycles = 0;
    std::string generator;
    for (auto _ : state)
        benchmark::DoNotOptimize(insert_oo_fill(&handle, t.source.c_str(), t.target.c_str(), &cycles, &generator));
    OdfPackage filled;
    if (insert_oo_open_doc(t.target.c_str(), filled)) return state.SkipWithError("the filled package does not read");
    const std::string &text = odf_entry(filled, "content.xml")->data;
    if (text.find("{T") != std::string::npos || text.find("value number 19 &amp; more") == std::string::npos ||
        generator != "Bench")
        state.SkipWithError("the template was not filled");
}

// The argument is the deflate level: the filling's own, and libzip's own choice (the best
// compression) beside it.
void BM_libzip_copy(benchmark::State &state)
{
    const Template &t = the_template();
    const auto level = static_cast<zip_uint32_t>(state.range(0));
    int entries = 0;
    for (auto _ : state) benchmark::DoNotOptimize(entries = libzip_copy(t.source.c_str(), t.copy.c_str(), level));
    if (entries != 5) state.SkipWithError("the copy lost entries");
}

// A package of content.xml and the plain manifest, styles and meta the table and the letters share.
void write_with_content(const fs::path &path, const std::string &content)
{
    Template::write_package(path,
                            {{"mimetype", "application/vnd.oasis.opendocument.text"},
                             {"META-INF/manifest.xml", "<?xml version=\"1.0\"?>\n<manifest:manifest/>"},
                             {"content.xml", content},
                             {"styles.xml", std::string("<?xml version=\"1.0\"?>\n<office:document-styles ") + NS +
                                                "><office:automatic-styles><style:style style:name=\"M\"/>"
                                                "</office:automatic-styles><office:master-styles><text:p>Page</text:p>"
                                                "</office:master-styles></office:document-styles>"},
                             {"meta.xml", std::string("<?xml version=\"1.0\"?>\n<office:document-meta ") + NS +
                                              "><office:meta><meta:generator>Bench</meta:generator></office:meta>"
                                              "</office:document-meta>"}});
}

// A template whose table has a header row, the row {D} {T} {A} and a total row.
struct TableTemplate {
    ScratchDir scratch{"odf-bench-XXXXXX"};
    fs::path dir = scratch.path, source, target, copy;
    TableTemplate()
    {
        source = dir / "table.odt";
        target = dir / "filled.odt";
        copy = dir / "copy.odt";
        auto row = [](const char *a, const char *b, const char *c) {
            return std::string("<table:table-row><table:table-cell><text:p>") + a +
                   "</text:p></table:table-cell><table:table-cell><text:p>" + b +
                   "</text:p></table:table-cell><table:table-cell><text:p>" + c +
                   "</text:p></table:table-cell></table:table-row>";
        };
        const std::string content =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + NS +
            " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:automatic-styles>"
            "<style:style style:name=\"P1\" style:family=\"paragraph\"/></office:automatic-styles><office:body>"
            "<office:text><text:p>Statement</text:p><table:table table:name=\"Lines\"><table:table-column "
            "table:number-columns-repeated=\"3\"/>" +
            row("Date", "Text", "Amount") + row("{D}", "{T}", "{A}") + row("", "Total", "") +
            "</table:table></office:text></office:body></office:document-content>\n";
        write_with_content(source, content);
    }
};

const TableTemplate &the_table_template()
{
    static const TableTemplate t;
    return t;
}

void add_text(InsertOoHandle_t &handle, const char *token, const std::string &text)
{
    auto value = std::make_unique<InsertOoValue_t>();
    value->text = insert_oo_parse_text(text);
    insert_oo_add_item(&handle, std::move(value), IOO_TP_TEXT, token);
}

// A handle with rows lines of date, text and amount for the table template.
void table_values(InsertOoHandle_t &handle, int rows)
{
    insert_oo_add_multi_row(&handle, "{D}");
    for (int i = 0; i < rows; ++i) {
        add_text(handle, "{D}", "2026-12-" + std::to_string(1 + i % 28));
        add_text(handle, "{T}", "Line " + std::to_string(i) + " of the statement");
        add_text(handle, "{A}", std::to_string(i) + ".50");
    }
}

void BM_table_fill(benchmark::State &state)
{
    const TableTemplate &t = the_table_template();
    const auto rows = static_cast<int>(state.range(0));
    InsertOoHandle_t handle;
    table_values(handle, rows);
    int cycles = 0;
    std::string generator;
    for (auto _ : state)
        benchmark::DoNotOptimize(insert_oo_fill(&handle, t.source.c_str(), t.target.c_str(), &cycles, &generator));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    OdfPackage filled;
    if (insert_oo_open_doc(t.target.c_str(), filled)) return state.SkipWithError("the filled package does not read");
    const std::string &text = odf_entry(filled, "content.xml")->data;
    std::size_t made = 0;
    for (std::size_t at = 0; (at = text.find("<table:table-row>", at)) != std::string::npos; ++at) ++made;
    const std::string last = "Line " + std::to_string(rows - 1) + " of the statement";
    // The header, a row a line and the total row under them.
    if (made != static_cast<std::size_t>(rows) + 2 || text.find(last) == std::string::npos ||
        text.find('{') != std::string::npos || text.rfind("Total") < text.find(last))
        state.SkipWithError("the table was not filled");
}

// The first fill of a large table in a fresh process beside the same fill run again there: what a
// batch program filling one document pays. The values are registered before, as a program
// registers them while it runs: the fill is what is timed.
std::unique_ptr<InsertOoHandle_t> fresh_table_values;

const bool table_case = fresh::add_case(
    "table_fill",
    [](long) -> std::string {
        const TableTemplate &t = the_table_template();
        int cycles = 0;
        std::string generator;
        if (insert_oo_fill(fresh_table_values.get(), t.source.c_str(), t.target.c_str(), &cycles, &generator) != 1)
            return "the table was not filled";
        return "";
    },
    [](long rows) {
        the_table_template();
        fresh_table_values = std::make_unique<InsertOoHandle_t>();
        table_values(*fresh_table_values, static_cast<int>(rows));
    });

void BM_fresh_table_fill(benchmark::State &state) { fresh::measure(state, "table_fill", state.range(0)); }

// The peer of the 200-row fill: a copy of a package as large as the one the fill writes (the
// template filled once), read and written entry by entry, deflated at the level of the argument.
void BM_table_copy(benchmark::State &state)
{
    const auto level = static_cast<zip_uint32_t>(state.range(0));
    const TableTemplate &t = the_table_template();
    const fs::path filled = t.dir / "filled-200.odt";
    {
        InsertOoHandle_t handle;
        table_values(handle, 200);
        int cycles = 0;
        std::string generator;
        insert_oo_fill(&handle, t.source.c_str(), filled.c_str(), &cycles, &generator);
    }
    int entries = 0;
    for (auto _ : state) benchmark::DoNotOptimize(entries = libzip_copy(filled.c_str(), t.copy.c_str(), level));
    if (entries != 5) state.SkipWithError("the copy lost entries");
}

// ---- Big and hostile packages, each filled by a child process ----------------------------------

// The child's fatal report: its text on standard error and the end of the child, status 3.
void child_report(const Report &report)
{
    if (report.kind != ReportKind::fatal) return;
    std::fprintf(stderr, "%s\n", report.text);
    std::fflush(stderr);
    _exit(3);
}

long resident_kib()
{
    long pages = 0, resident = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct ChildRun {
    int status = -1;
    std::string err;
    double base_mb = 0, peak_mb = 0;
};

// Runs work in a forked child: its exit status, what it wrote on standard error, the resident size
// it had before the work (told through a shared page) and its peak (the child's getrusage).
template <class Work> ChildRun in_child(Work work)
{
    ChildRun run;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return run;
    void *page = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return run;
    auto *base = static_cast<volatile long *>(page);
    *base = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        set_report_sink(child_report);
        *base = resident_kib();
        _exit(work());
    }
    close(pipe_fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        run.err.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    rusage usage{};
    int status = 0;
    if (wait4(pid, &status, 0, &usage) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.base_mb = static_cast<double>(*base) / 1024.0;
    munmap(page, sizeof(long));
    return run;
}

const char *const BIG_CONTENT = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content><office:body>"
                                "<office:text><text:p>Dear {T0}</text:p></office:text></office:body>"
                                "</office:document-content>\n";
const char *const BIG_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content>";

std::vector<hostile_zip::Entry> parts(std::vector<hostile_zip::Entry> extra)
{
    std::vector<hostile_zip::Entry> entries{
        {"mimetype", "application/vnd.oasis.opendocument.text", {}},
        {"META-INF/manifest.xml", "<?xml version=\"1.0\"?>\n<manifest:manifest/>", {}},
        {"content.xml", BIG_CONTENT, {}},
        {"styles.xml",
         "<?xml version=\"1.0\"?>\n<office:document-styles><office:master-styles><text:p>P</text:p>"
         "</office:master-styles></office:document-styles>",
         {}},
        {"meta.xml",
         "<?xml version=\"1.0\"?>\n<office:document-meta><office:meta><meta:generator>Bench"
         "</meta:generator></office:meta></office:document-meta>",
         {}}};
    for (auto &e : extra) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto &p) { return p.name == e.name; });
        if (same != entries.end() && e.text != "#second")
            *same = std::move(e);
        else
            entries.push_back(std::move(e));
    }
    return entries;
}

hostile_zip::Entry with(std::string name, hostile_zip::Stored stored)
{
    return {std::move(name), {}, std::move(stored)};
}

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t PICTURE_MIB = 200;

struct BigTemplates {
    ScratchDir scratch{"odf-bench-XXXXXX"};
    fs::path dir = scratch.path;
    fs::path make(const std::string &name, const std::vector<hostile_zip::Entry> &entries) const
    {
        const fs::path path = dir / name;
        if (!fs::exists(path)) hostile_zip::write(path, entries);
        return path;
    }
    // A letter with a photograph of 200 MB, stored as photographs are.
    fs::path picture() const
    {
        std::string block(MiB, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
        return make("picture.odt", parts({with("Pictures/photo.jpg", hostile_zip::stored(block, PICTURE_MIB))}));
    }
};

const BigTemplates &big_templates()
{
    static const BigTemplates t;
    return t;
}

// ---- Many values --------------------------------------------------------------------------------

// A letter of n paragraphs, each holding {NAME}, made once for each n beside the big templates.
fs::path letter(int n)
{
    const fs::path path = big_templates().dir / ("letter-" + std::to_string(n) + ".odt");
    if (fs::exists(path)) return path;
    std::string body;
    for (int i = 0; i < n; ++i) body += "<text:p text:style-name=\"P1\">Dear {NAME},</text:p>";
    write_with_content(path, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + NS +
                                 "><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\"/>"
                                 "</office:automatic-styles><office:body><office:text>" +
                                 body + "</office:text></office:body></office:document-content>\n");
    return path;
}

// Fills the letter of n paragraphs into target; the seconds it took.
double fill_letter(int n, const fs::path &target)
{
    const fs::path source = letter(n);
    InsertOoHandle_t handle;
    add_text(handle, "{NAME}", "Ms Who");
    int cycles = 0;
    std::string generator;
    const auto start = std::chrono::steady_clock::now();
    insert_oo_fill(&handle, source.c_str(), target.c_str(), &cycles, &generator);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether every paragraph of the letter of n was filled.
bool letter_filled(int n, const fs::path &target)
{
    OdfPackage filled;
    if (insert_oo_open_doc(target.c_str(), filled)) return false;
    const std::string &text = odf_entry(filled, "content.xml")->data;
    std::size_t made = 0;
    for (std::size_t at = 0; (at = text.find(">Dear Ms Who,<", at)) != std::string::npos; ++at) ++made;
    return made == static_cast<std::size_t>(n) && text.find("{NAME}") == std::string::npos;
}

void BM_many_values(benchmark::State &state)
{
    const auto n = static_cast<int>(state.range(0));
    const fs::path target = big_templates().dir / "filled.odt";
    letter(n);
    for (auto _ : state) benchmark::DoNotOptimize(fill_letter(n, target));
    if (!letter_filled(n, target)) state.SkipWithError("the letter was not filled");
}

// The peer: the filled letter copied by libzip, every entry read and written.
void BM_many_values_copy(benchmark::State &state)
{
    const auto n = static_cast<int>(state.range(0));
    const fs::path filled = big_templates().dir / ("filled-" + std::to_string(n) + ".odt");
    fill_letter(n, filled);
    int entries = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(entries = libzip_copy(filled.c_str(), (big_templates().dir / "copy.odt").c_str()));
    if (entries != 5) state.SkipWithError("the copy lost entries");
}

// 80,000 values against 10,000 in one run: linear is 8 times; the smoke run fails above 20 (a
// fill quadratic in its values took 168 times). On a machine whose page faults are dear, glibc
// giving the heap back after each fill decides the figures: the child measuring fixes the
// allocator's thresholds, fills 80,000 first to fault the heap in, and takes the faster of two
// fills of each size.
constexpr double MANY_VALUES_RATIO = 20;

void BM_many_values_scaling(benchmark::State &state)
{
    const fs::path target = big_templates().dir / "scaled.odt";
    letter(10000);
    letter(80000);
    ChildRun last;
    for (auto _ : state)
        last = in_child([&] {
            mallopt(M_TRIM_THRESHOLD, 256 << 20);
            mallopt(M_MMAP_THRESHOLD, 256 << 20);
            fill_letter(80000, target);
            const double small = std::min(fill_letter(10000, target), fill_letter(10000, target));
            const double large = std::min(fill_letter(80000, target), fill_letter(80000, target));
            std::fprintf(stderr, "%f\n", large / small);
            return 0;
        });
    if (last.status != 0) return state.SkipWithError(("the child failed: " + last.err).c_str());
    const double ratio = std::strtod(last.err.c_str(), nullptr);
    state.counters["ratio"] = ratio;
    if (!(ratio > 0 && ratio <= MANY_VALUES_RATIO))
        state.SkipWithError("80,000 values took more than 20 times what 10,000 took");
}

// ---- Large tables and long formulas ------------------------------------------------------------

// The shapes of large tables, each holding {NAME} n times, registered once (default mode).
enum class Shape { Rows, Sheet, Tables, Paragraphs };
const char *const SHAPES[] = {"rows", "sheet", "tables", "paragraphs"};

std::string cell(const std::string &text)
{
    return "<table:table-cell><text:p>" + text + "</text:p></table:table-cell>";
}

// A package at path whose document text (of a spreadsheet or a text) is body.
void write_body(const fs::path &path, bool sheet, const std::string &body)
{
    const char *kind = sheet ? "spreadsheet" : "text";
    write_with_content(path,
                       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + NS +
                           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:automatic-styles>"
                           "<style:style style:name=\"P1\" style:family=\"paragraph\"/></office:automatic-styles>"
                           "<office:body>"
                           "<office:" +
                           kind + "><text:p>Rows</text:p>" + body + "</office:" + kind +
                           "></office:body></office:document-content>\n");
}

// A template of the shape with n places of {NAME}, made once beside the big templates: one table
// of n rows, a sheet of n rows, n tables of one row, one cell of n paragraphs.
fs::path large_table(Shape shape, int n)
{
    const fs::path path = big_templates().dir /
                          ("large-" + std::string(SHAPES[static_cast<int>(shape)]) + "-" + std::to_string(n) + ".odt");
    if (fs::exists(path)) return path;
    std::string body;
    const std::string column = "<table:table-column/>";
    switch (shape) {
    case Shape::Rows:
    case Shape::Sheet:
        body = "<table:table table:name=\"T\">" + column;
        for (int i = 0; i < n; ++i)
            body += "<table:table-row>" + cell("Dear {NAME} " + std::to_string(i)) + "</table:table-row>";
        body += "</table:table>";
        break;
    case Shape::Tables:
        for (int i = 0; i < n; ++i)
            body += "<table:table table:name=\"T" + std::to_string(i) + "\">" + column + "<table:table-row>" +
                    cell("{NAME}") + "</table:table-row></table:table>";
        break;
    case Shape::Paragraphs:
        body = "<table:table table:name=\"T\">" + column + "<table:table-row><table:table-cell>";
        for (int i = 0; i < n; ++i) body += "<text:p>Dear {NAME} " + std::to_string(i) + "</text:p>";
        body += "</table:table-cell></table:table-row></table:table>";
        break;
    }
    write_body(path, shape == Shape::Sheet, body);
    return path;
}

// The long formulas: a sheet with a total row holding one formula of k ranges over the item row
// {ITEM} (multi-row, 8 values) eight rows below it, or of k '&' operators (each "&amp;" in the
// part) and such a range: each range grows to span the eight, and its end gets a digit more.
enum class Formula { References, Ampersands };
const char *const FORMULAS[] = {"references", "ampersands"};

fs::path long_formula(Formula kind, int k)
{
    const fs::path path = big_templates().dir / ("formula-" + std::string(FORMULAS[static_cast<int>(kind)]) + "-" +
                                                 std::to_string(k) + ".ods");
    if (fs::exists(path)) return path;
    std::string formula = "of:=[.A9:.A9]";
    if (kind == Formula::References) {
        formula.reserve(10u * static_cast<unsigned>(k));
        for (int i = 1; i < k; ++i) formula += "+[.A9:.A9]";
    } else {
        formula.reserve(5u * static_cast<unsigned>(k) + 20);
        for (int i = 0; i < k; ++i) formula += "&amp;";
        formula += "[.A9:.A9]";
    }
    write_with_content(path,
                       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + NS +
                           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:automatic-styles>"
                           "<style:style style:name=\"P1\" style:family=\"paragraph\"/></office:automatic-styles>"
                           "<office:body>"
                           "<office:spreadsheet><table:table table:name=\"T\"><table:table-column/>"
                           "<table:table-row><table:table-cell table:formula=\"" +
                           formula +
                           "\"/></table:table-row><table:table-row table:number-rows-repeated=\"7\">"
                           "<table:table-cell/></table:table-row><table:table-row>" +
                           cell("{ITEM}") +
                           "</table:table-row></table:table></office:spreadsheet></office:body>"
                           "</office:document-content>\n");
    return path;
}

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Fills source into target with handle; the CPU seconds it took (a busy machine's other work does
// not count).
double timed_fill(InsertOoHandle_t &handle, const fs::path &source, const fs::path &target)
{
    int cycles = 0;
    std::string generator;
    const double start = thread_seconds();
    insert_oo_fill(&handle, source.c_str(), target.c_str(), &cycles, &generator);
    return thread_seconds() - start;
}

double fill_large_table(Shape shape, int n, const fs::path &target)
{
    InsertOoHandle_t handle;
    add_text(handle, "{NAME}", "Ms Who");
    return timed_fill(handle, large_table(shape, n), target);
}

double fill_long_formula(Formula kind, int k, const fs::path &target)
{
    InsertOoHandle_t handle;
    insert_oo_add_multi_row(&handle, "{ITEM}");
    for (int i = 0; i < 8; ++i) add_text(handle, "{ITEM}", "Item " + std::to_string(i));
    return timed_fill(handle, long_formula(kind, k), target);
}

// Whether the target holds text count times and no token.
bool filled_with(const fs::path &target, const std::string &text, std::size_t count)
{
    OdfPackage filled;
    if (insert_oo_open_doc(target.c_str(), filled)) return false;
    const std::string &content = odf_entry(filled, "content.xml")->data;
    std::size_t made = 0;
    for (std::size_t at = 0; (at = content.find(text, at)) != std::string::npos; ++at) ++made;
    return made == count && content.find('{') == std::string::npos;
}

void BM_large_table(benchmark::State &state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    state.SetLabel(SHAPES[state.range(0)]);
    const fs::path target = big_templates().dir / "large.odt";
    large_table(shape, n);
    for (auto _ : state) benchmark::DoNotOptimize(fill_large_table(shape, n, target));
    if (!filled_with(target, "Ms Who", static_cast<std::size_t>(n))) state.SkipWithError("the table was not filled");
}

void BM_long_formula(benchmark::State &state)
{
    const auto kind = static_cast<Formula>(state.range(0));
    const auto k = static_cast<int>(state.range(1));
    state.SetLabel(FORMULAS[state.range(0)]);
    const fs::path target = big_templates().dir / "formula.ods";
    long_formula(kind, k);
    for (auto _ : state) benchmark::DoNotOptimize(fill_long_formula(kind, k, target));
    // Every range spans the eight items.
    if (!filled_with(target, "[.A9:.A16]", kind == Formula::References ? static_cast<std::size_t>(k) : 2))
        state.SkipWithError("the formula was not rewritten");
}

// The larger size's CPU time over the smaller's, in a child as BM_many_values_scaling measures it
// (the fastest of five fills of the smaller, of three of the larger).
template <class Fill> void scaling(benchmark::State &state, int small, int large, double bound, Fill fill)
{
    ChildRun last;
    for (auto _ : state)
        last = in_child([&] {
            mallopt(M_TRIM_THRESHOLD, 256 << 20);
            mallopt(M_MMAP_THRESHOLD, 256 << 20);
            fill(large);
            double a = fill(small), b = fill(large);
            for (int i = 0; i < 4; ++i) a = std::min(a, fill(small));
            for (int i = 0; i < 2; ++i) b = std::min(b, fill(large));
            std::fprintf(stderr, "%f %f\n", a * 1000, b * 1000);
            return 0;
        });
    if (last.status != 0) return state.SkipWithError(("the child failed: " + last.err).c_str());
    char *end = nullptr;
    const double small_ms = std::strtod(last.err.c_str(), &end), large_ms = std::strtod(end, nullptr);
    const double ratio = small_ms > 0 ? large_ms / small_ms : 0;
    state.counters["small_ms"] = small_ms;
    state.counters["large_ms"] = large_ms;
    state.counters["ratio"] = ratio;
    if (!(ratio > 0 && ratio <= bound)) state.SkipWithError("the larger took more than its bound over the smaller");
}

// 80,000 rows against 8,000 (or tables, or paragraphs of one cell): linear is 10 times, but on the
// development machine 80,000 rows miss the caches that 8,000 fit in, and a linear fill takes 11 to 14
// times (a fill of the same template without a value, no table rebuilt, 11 to 12.5): the smoke run
// fails above 20. A quadratic fill takes about 100 times (a table of 40,000 rows took 27 times one
// of 10,000).
constexpr double LARGE_TABLE_RATIO = 20;

void BM_large_table_scaling(benchmark::State &state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    state.SetLabel(SHAPES[state.range(0)]);
    large_table(shape, 8000);
    large_table(shape, 80000);
    const fs::path target = big_templates().dir / "large-scaled.odt";
    scaling(state, 8000, 80000, LARGE_TABLE_RATIO, [&](int n) { return fill_large_table(shape, n, target); });
}

// A formula ten times as long within 20 times: linear is 10 (a formula of 800,000 references took 16
// times one of 200,000, quadratic).
constexpr double LONG_FORMULA_RATIO = 20;

void BM_long_formula_scaling(benchmark::State &state)
{
    const auto kind = static_cast<Formula>(state.range(0));
    state.SetLabel(FORMULAS[state.range(0)]);
    const int small = kind == Formula::References ? 40000 : 160000;
    long_formula(kind, small);
    long_formula(kind, small * 10);
    const fs::path target = big_templates().dir / "formula-scaled.ods";
    scaling(state, small, small * 10, LONG_FORMULA_RATIO, [&](int k) { return fill_long_formula(kind, k, target); });
}

// ---- A long formula in a fresh process ---------------------------------------------------------

// A clerk's program fills one document and ends, so a long formula's cost is its whole process's:
// what the fill allocates and the pages it touches, which a benchmark repeating the fill in one
// process hides. A sheet whose first row holds one formula of k single references to the row after
// the item row {ITEM}: each moves down by the seven copies the 8 items add.
fs::path moving_formula(int k)
{
    const fs::path path = big_templates().dir / ("moving-formula-" + std::to_string(k) + ".ods");
    if (fs::exists(path)) return path;
    std::string formula = "of:=[.A10]";
    formula.reserve(9u * static_cast<unsigned>(k));
    for (int i = 1; i < k; ++i) formula += "+[.A10]";
    write_with_content(path, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + NS +
                                 " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
                                 "<office:spreadsheet><table:table table:name=\"T\"><table:table-column/>"
                                 "<table:table-row><table:table-cell table:formula=\"" +
                                 formula +
                                 "\"/></table:table-row><table:table-row table:number-rows-repeated=\"7\">"
                                 "<table:table-cell/></table:table-row><table:table-row>" +
                                 cell("{ITEM}") + "</table:table-row><table:table-row>" + cell("1") +
                                 "</table:table-row></table:table></office:spreadsheet></office:body>"
                                 "</office:document-content>\n");
    return path;
}

// The fresh process's side (the benchmark run again as "odf_fill_bench --fill-formula SOURCE
// TARGET"): fills source with the 8 items and ends.
int fill_formula_main(const char *source, const char *target)
{
    set_report_sink(child_report);
    InsertOoHandle_t handle;
    insert_oo_add_multi_row(&handle, "{ITEM}");
    for (int i = 0; i < 8; ++i) add_text(handle, "{ITEM}", "Item " + std::to_string(i));
    int cycles = 0;
    std::string generator;
    insert_oo_fill(&handle, source, target, &cycles, &generator);
    std::printf("peak_kib %ld\n", fresh::own_peak_kib());
    return 0;
}

// The smoke run's bound on the fresh process's peak for 800,000 references (a formula of 5.6 MB,
// read, rewritten and written): 129 MB while an offset was kept for each character, 74 MB since.
constexpr double FRESH_FORMULA_PEAK_MB = 90;

void BM_long_formula_fresh(benchmark::State &state)
{
    const auto k = static_cast<int>(state.range(0));
    const fs::path source = moving_formula(k), target = big_templates().dir / "moving-formula-filled.ods";
    int status = -1;
    double seconds = 0;
    std::string report;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!fresh::run_self({"--fill-formula", source.string(), target.string()}, status, report)) status = -1;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    long peak_kib = -1;
    if (const auto at = report.rfind("peak_kib "); at != std::string::npos)
        peak_kib = std::strtol(report.c_str() + at + 9, nullptr, 10);
    const double peak_mb = static_cast<double>(peak_kib) / 1024.0;
    state.counters["peak_MB"] = peak_mb;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("the fresh process failed");
    if (!filled_with(target, "[.A17]", static_cast<std::size_t>(k)))
        return state.SkipWithError("the references did not move");
    if (peak_kib < 0) return state.SkipWithError("the fresh process gave no peak");
    if (k == 800000 && peak_mb > FRESH_FORMULA_PEAK_MB)
        state.SkipWithError(("the fill's peak, " + std::to_string(peak_mb) + " MB, is above its bound (" +
                             std::to_string(seconds) + " s)")
                                .c_str());
}

// ---- Distinct tokens ----------------------------------------------------------------------------

// Templates of n places, each holding a token of its own, {R0} to {R<n-1>}, each registered once
// with one plain value (default mode): one table of n rows, a sheet of n rows, a letter of n
// paragraphs outside any table.
enum class Distinct { Rows, Sheet, Paragraphs };
const char *const DISTINCT[] = {"rows", "sheet", "paragraphs"};

fs::path distinct_tokens(Distinct shape, int n)
{
    const fs::path path = big_templates().dir / ("distinct-" + std::string(DISTINCT[static_cast<int>(shape)]) + "-" +
                                                 std::to_string(n) + (shape == Distinct::Sheet ? ".ods" : ".odt"));
    if (fs::exists(path)) return path;
    std::string body;
    if (shape == Distinct::Paragraphs) {
        for (int i = 0; i < n; ++i) body += "<text:p>Dear {R" + std::to_string(i) + "},</text:p>";
    } else {
        body = "<table:table table:name=\"T\"><table:table-column/>";
        for (int i = 0; i < n; ++i)
            body += "<table:table-row>" + cell("Dear {R" + std::to_string(i) + "},") + "</table:table-row>";
        body += "</table:table>";
    }
    write_body(path, shape == Distinct::Sheet, body);
    return path;
}

// The handle of n distinct tokens, registered once for each n (registering is not what is timed).
InsertOoHandle_t &distinct_values(int n)
{
    static std::map<int, std::unique_ptr<InsertOoHandle_t>> handles;
    std::unique_ptr<InsertOoHandle_t> &handle = handles[n];
    if (!handle) {
        handle = std::make_unique<InsertOoHandle_t>();
        for (int i = 0; i < n; ++i)
            add_text(*handle, ("{R" + std::to_string(i) + "}").c_str(), "V" + std::to_string(i));
    }
    return *handle;
}

double fill_distinct(Distinct shape, int n, const fs::path &target)
{
    return timed_fill(distinct_values(n), distinct_tokens(shape, n), target);
}

void BM_distinct_tokens(benchmark::State &state)
{
    const auto shape = static_cast<Distinct>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    state.SetLabel(DISTINCT[state.range(0)]);
    const fs::path target = big_templates().dir / "distinct.odt";
    distinct_tokens(shape, n);
    distinct_values(n);
    for (auto _ : state) benchmark::DoNotOptimize(fill_distinct(shape, n, target));
    // Every place has its own value, and none of another's.
    OdfPackage filled;
    bool right = !insert_oo_open_doc(target.c_str(), filled);
    const std::string &text = right ? odf_entry(filled, "content.xml")->data : std::string();
    for (int i = 0, from = 0; right && i < n; ++i) {
        const std::size_t at = text.find("Dear V" + std::to_string(i) + ",", static_cast<std::size_t>(from));
        right = at != std::string::npos;
        from = static_cast<int>(at);
    }
    if (!right || text.find('{') != std::string::npos) state.SkipWithError("the places were not filled");
}

// 20,000 places of their own tokens against 2,000: linear is 10 times; a fill whose search for a
// token's first place starts at the table's first row, or whose scan tries every token on every
// text, took 190 times (2,000 rows 50 ms, 20,000 rows 9.5 s). The smoke run fails above 20.
constexpr double DISTINCT_RATIO = 20;

void BM_distinct_tokens_scaling(benchmark::State &state)
{
    const auto shape = static_cast<Distinct>(state.range(0));
    state.SetLabel(DISTINCT[state.range(0)]);
    for (int n : {2000, 20000}) {
        distinct_tokens(shape, n);
        distinct_values(n);
    }
    const fs::path target = big_templates().dir / "distinct-scaled.odt";
    scaling(state, 2000, 20000, DISTINCT_RATIO, [&](int n) { return fill_distinct(shape, n, target); });
}

// ---- Registering tokens ------------------------------------------------------------------------

// n values, each under a token of its own ({R0} to {R<n-1>}): plain texts, as IINSERT_OO_ADD_TEXT
// registers them, or pictures of files of their own, as IINSERT_OO_ADD_GRAPHIC does (the files are
// read only by the fill). Registering looked for each token among those registered one by one, and
// gave each picture its number by a look at every value: 20,000 texts took 0.38 s, 100,000 17 s.
enum class Registered { Texts, Pictures };
const char *const REGISTERED[] = {"texts", "pictures"};

// Registers n values of the shape on handle; the CPU seconds it took.
double register_values(InsertOoHandle_t &handle, Registered shape, int n)
{
    std::vector<std::string> tokens;
    tokens.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) tokens.push_back("{R" + std::to_string(i) + "}");
    const double start = thread_seconds();
    for (int i = 0; i < n; ++i) {
        auto value = std::make_unique<InsertOoValue_t>();
        if (shape == Registered::Texts) {
            value->text = insert_oo_parse_text("V" + std::to_string(i));
            insert_oo_add_item(&handle, std::move(value), IOO_TP_TEXT, tokens[static_cast<std::size_t>(i)]);
        } else {
            value->text = "/pictures/p" + std::to_string(i) + ".png";
            InsertOoValue_t *added = value.get();
            insert_oo_add_graphic_id(
                &handle,
                insert_oo_add_item(&handle, std::move(value), IOO_TP_GRAPHIC, tokens[static_cast<std::size_t>(i)]),
                added);
        }
    }
    return thread_seconds() - start;
}

// Whether the handle holds the n values in order, each under its own token (a picture numbered
// one past the one before), and finds each token's entry by its text.
bool registered(const InsertOoHandle_t &handle, Registered shape, int n)
{
    if (handle.tokens.size() != static_cast<std::size_t>(n) || handle.by_text.size() != handle.tokens.size())
        return false;
    for (int i = 0; i < n; ++i) {
        const InsertOoToken_t &t = *handle.tokens[static_cast<std::size_t>(i)];
        const InsertOoValue_t &v = *t.values.front();
        const bool right = shape == Registered::Texts ? v.text == "V" + std::to_string(i)
                                                      : v.picture == static_cast<std::uint32_t>(i + 1);
        if (t.token != "{R" + std::to_string(i) + "}" || t.values.size() != 1 || !right ||
            handle.by_text.at(t.token) != &t)
            return false;
    }
    return true;
}

void BM_registering(benchmark::State &state)
{
    const auto shape = static_cast<Registered>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    state.SetLabel(REGISTERED[state.range(0)]);
    bool right = true;
    for (auto _ : state) {
        auto handle = std::make_unique<InsertOoHandle_t>();
        benchmark::DoNotOptimize(register_values(*handle, shape, n));
        state.PauseTiming();
        right = right && registered(*handle, shape, n);
        handle.reset();
        state.ResumeTiming();
    }
    if (!right) state.SkipWithError("the values were not registered in order under their tokens");
}

// 20,000 registered against 2,000: linear is 10 times (13 on the development machine, where the
// larger handle's tables outgrow caches the smaller fits in; 100,000 against 10,000 took 18 to 25
// times, for 10.1 times the instructions); registering quadratic in the tokens took about 60 times.
// The smoke run fails above 20.
constexpr double REGISTERING_RATIO = 20;

void BM_registering_scaling(benchmark::State &state)
{
    const auto shape = static_cast<Registered>(state.range(0));
    state.SetLabel(REGISTERED[state.range(0)]);
    scaling(state, 2000, 20000, REGISTERING_RATIO, [&](int n) {
        InsertOoHandle_t handle;
        return register_values(handle, shape, n);
    });
}

// ---- Styled values, marked tokens, pictures placed twice --------------------------------------

// n values of each shape, registered and filled (both timed, in a child as the cases above):
// `styled`, a multi-row table whose item row holds {A} in a paragraph of a common style, and n
// values each registered with its own bold tag, as IINSERT_OO_ADD_TEXT registers "mtag_bold" for
// each line (a style each); `marked`, a table of n rows, each holding a token of its own with one
// value, every token marked for multi-row mode as IINSERT_OO_SET_TABLE_MULTI_ROW_MODE marks it;
// `pictures`, a letter of n pictures, each a file of its own, each placed alone in a paragraph and
// amid text (a frame number and style for each placement); `lone`, a letter of 10n paragraphs of
// text, every tenth holding a token of its own alone, every value the same picture (one file in
// the package, one frame style): each picture alone asks whether its paragraph stands in a page
// header, up through its ancestors, where a walk back over each one's earlier siblings made the
// letter quadratic in its paragraphs.
enum class Work { Styled, Marked, Pictures, Lone };
const char *const WORKS[] = {"styled", "marked", "pictures", "lone"};

// A PNG of one pixel.
const unsigned char PIXEL[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                               0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                               0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

fs::path picture_file(int i) { return big_templates().dir / "pixels" / ("p" + std::to_string(i) + ".png"); }

fs::path work_template(Work work, int n)
{
    const fs::path path =
        big_templates().dir / ("work-" + std::string(WORKS[static_cast<int>(work)]) + "-" + std::to_string(n) + ".odt");
    if (fs::exists(path)) return path;
    std::string body;
    switch (work) {
    case Work::Styled:
        body = "<table:table table:name=\"T\"><table:table-column/><table:table-row>" + cell("Item") +
               "</table:table-row><table:table-row><table:table-cell><text:p text:style-name=\"Table_20_Contents\">"
               "{A}</text:p></table:table-cell></table:table-row></table:table>";
        break;
    case Work::Marked:
        body = "<table:table table:name=\"T\"><table:table-column/>";
        for (int i = 0; i < n; ++i)
            body += "<table:table-row>" + cell("Dear {R" + std::to_string(i) + "},") + "</table:table-row>";
        body += "</table:table>";
        break;
    case Work::Pictures:
        fs::create_directories(picture_file(0).parent_path());
        for (int i = 0; i < n; ++i) {
            const std::string t = "{P" + std::to_string(i) + "}";
            body += "<text:p>" + t + "</text:p><text:p>Stamp " + t + " here</text:p>";
            std::ofstream(picture_file(i), std::ios::binary).write(reinterpret_cast<const char *>(PIXEL), sizeof PIXEL);
        }
        break;
    case Work::Lone:
        fs::create_directories(picture_file(0).parent_path());
        std::ofstream(picture_file(0), std::ios::binary).write(reinterpret_cast<const char *>(PIXEL), sizeof PIXEL);
        for (int i = 0; i < n; ++i) {
            body += "<text:p>{P" + std::to_string(i) + "}</text:p>";
            for (int k = 1; k < 10; ++k) body += "<text:p>Line " + std::to_string(k) + "</text:p>";
        }
        break;
    }
    write_body(path, false, body);
    if (work == Work::Pictures || work == Work::Lone) {
        // A manifest listing the parts, which a picture's entry joins.
        OdfPackage package;
        if (insert_oo_open_doc(path.c_str(), package)) return path;
        std::vector<std::pair<std::string, std::string>> parts;
        for (const OdfEntry &e : package.entries) parts.emplace_back(e.name, e.data);
        for (auto &[name, data] : parts)
            if (name == "META-INF/manifest.xml")
                data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest xmlns:manifest=\"urn:oasis:"
                       "names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry manifest:full-path=\"/\" "
                       "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
                       "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>";
        Template::write_package(path, parts);
    }
    return path;
}

// The bold tag each styled value is registered with, as the site's tags file gives it.
const PrintTag_t *bold_tag()
{
    static PrintTag_t *const bold = [] {
        PrintTag_t *tag = postscript_print_tag_initialise(0);
        tag->print_weight = 1;
        return tag;
    }();
    return bold;
}

// Registers n values of the shape and fills its template into target; the CPU seconds both took.
double fill_work(Work work, int n, const fs::path &target)
{
    const fs::path source = work_template(work, n);
    InsertOoHandle_t handle;
    std::vector<std::string> tokens;
    const bool pictures = work == Work::Pictures || work == Work::Lone;
    for (int i = 0; i < n; ++i) tokens.push_back(std::string(pictures ? "{P" : "{R") + std::to_string(i) + "}");
    const double start = thread_seconds();
    for (int i = 0; i < n; ++i) {
        auto value = std::make_unique<InsertOoValue_t>();
        const auto at = static_cast<std::size_t>(i);
        switch (work) {
        case Work::Styled:
            value->text = insert_oo_parse_text("Line " + std::to_string(i));
            value->tags = {bold_tag()};
            insert_oo_add_item(&handle, std::move(value), IOO_TP_TEXT, "{A}");
            if (i == 0) insert_oo_add_multi_row(&handle, "{A}");
            break;
        case Work::Marked:
            value->text = insert_oo_parse_text("V" + std::to_string(i));
            insert_oo_add_item(&handle, std::move(value), IOO_TP_TEXT, tokens[at]);
            insert_oo_add_multi_row(&handle, tokens[at]);
            break;
        case Work::Pictures:
        case Work::Lone: {
            value->text = picture_file(work == Work::Lone ? 0 : i);
            InsertOoValue_t *added = value.get();
            insert_oo_add_graphic_id(&handle, insert_oo_add_item(&handle, std::move(value), IOO_TP_GRAPHIC, tokens[at]),
                                     added);
            break;
        }
        }
    }
    int cycles = 0;
    std::string generator;
    insert_oo_fill(&handle, source.c_str(), target.c_str(), &cycles, &generator);
    return thread_seconds() - start;
}

// Whether the fill of n values of the shape is whole: every value in its place, in order, and no
// token left; a style for each styled value; two frames for each picture, its file and manifest
// entry once.
bool work_filled(Work work, int n, const fs::path &target)
{
    OdfPackage filled;
    if (insert_oo_open_doc(target.c_str(), filled)) return false;
    const std::string &text = odf_entry(filled, "content.xml")->data;
    const auto count = [](const std::string &in, const std::string &what) {
        std::size_t made = 0;
        for (std::size_t at = 0; (at = in.find(what, at)) != std::string::npos; ++at) ++made;
        return made;
    };
    bool right = text.find('{') == std::string::npos;
    for (int i = 0, from = 0; right && i < n; ++i) {
        const std::string value = work == Work::Styled   ? ">Line " + std::to_string(i) + "<"
                                  : work == Work::Marked ? "Dear V" + std::to_string(i) + ","
                                  : work == Work::Lone   ? "\"Pictures/p0.png.png\""
                                                         : "\"Pictures/p" + std::to_string(i) + ".png.png\"";
        const std::size_t at = text.find(value, static_cast<std::size_t>(from));
        right = at != std::string::npos;
        from = static_cast<int>(at);
    }
    const auto m = static_cast<std::size_t>(n);
    if (work == Work::Styled) right = right && count(text, "style:name=\"OSKA_TEXT") == m;
    if (work == Work::Pictures)
        right = right && count(text, "<draw:frame ") == 2 * m && filled.entries.size() == 5 + m &&
                count(odf_entry(filled, "META-INF/manifest.xml")->data, "image/png") == m;
    if (work == Work::Lone)
        right = right && count(text, "<draw:frame ") == m && filled.entries.size() == 6 &&
                count(odf_entry(filled, "META-INF/manifest.xml")->data, "image/png") == 1;
    return right;
}

void BM_fill_work(benchmark::State &state)
{
    const auto work = static_cast<Work>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    state.SetLabel(WORKS[state.range(0)]);
    const fs::path target = big_templates().dir / "work.odt";
    work_template(work, n);
    for (auto _ : state) benchmark::DoNotOptimize(fill_work(work, n, target));
    if (!work_filled(work, n, target)) state.SkipWithError("the values were not filled");
}

// 20,000 values against 2,000: linear is 10 times. The smoke run fails above 20.
constexpr double WORK_RATIO = 20;

void BM_fill_work_scaling(benchmark::State &state)
{
    const auto work = static_cast<Work>(state.range(0));
    state.SetLabel(WORKS[state.range(0)]);
    for (int n : {2000, 20000}) work_template(work, n);
    const fs::path target = big_templates().dir / "work-scaled.odt";
    scaling(state, 2000, 20000, WORK_RATIO, [&](int n) { return fill_work(work, n, target); });
}

int fill_in_child(const fs::path &source, const fs::path &target)
{
    InsertOoHandle_t handle;
    add_text(handle, "{T0}", "Ms Who");
    int cycles = 0;
    std::string generator;
    return insert_oo_fill(&handle, source.c_str(), target.c_str(), &cycles, &generator) == 1 ? 0 : 1;
}

// The peer: the package copied entry by entry with libzip, every entry's compressed bytes as
// they are (zip_source_zip), into a new archive file.
int copy_in_child(const fs::path &source, const fs::path &target)
{
    int error = 0;
    zip_t *in = zip_open(source.c_str(), ZIP_RDONLY, &error);
    zip_t *out = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const zip_int64_t n = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &st);
        const zip_int64_t j =
            zip_file_add(out, st.name, zip_source_zip(out, in, static_cast<zip_uint64_t>(i), 0, 0, -1), 0);
        if (st.comp_method == ZIP_CM_STORE)
            zip_set_file_compression(out, static_cast<zip_uint64_t>(j), ZIP_CM_STORE, 0);
    }
    const int closed = zip_close(out);
    zip_close(in);
    return closed == 0 ? 0 : 1;
}

// Peak memory above the start of the child: the smoke run holds it under 64 MB.
constexpr double PICTURE_GROWTH_MB = 64;

void picture_case(benchmark::State &state, int (*run)(const fs::path &, const fs::path &))
{
    const fs::path source = big_templates().picture(), target = big_templates().dir / "out.odt";
    ChildRun last;
    for (auto _ : state) last = in_child([&] { return run(source, target); });
    state.counters["base_MB"] = last.base_mb;
    state.counters["peak_MB"] = last.peak_mb;
    if (last.status != 0) return state.SkipWithError(("the child failed: " + last.err).c_str());
    if (last.peak_mb - last.base_mb > PICTURE_GROWTH_MB) state.SkipWithError("more than 64 MB above the child's start");
    int error = 0;
    zip_t *za = zip_open(target.c_str(), ZIP_RDONLY, &error);
    zip_stat_t st;
    const bool kept = za && zip_stat(za, "Pictures/photo.jpg", 0, &st) == 0 && st.comp_method == ZIP_CM_STORE &&
                      st.size == PICTURE_MIB * MiB;
    if (za) zip_discard(za);
    if (!kept) state.SkipWithError("the picture did not come through stored and whole");
}

void BM_picture_fill(benchmark::State &state) { picture_case(state, fill_in_child); }
void BM_picture_copy(benchmark::State &state) { picture_case(state, copy_in_child); }

// Hostile packages: each must end in a clear stop naming its entry, promptly and in little memory.
constexpr double HOSTILE_PEAK_MB = 300;

struct HostileCase {
    const char *name;
    std::vector<hostile_zip::Entry> (*entries)();
    const char *refusal;  // what the stop says after the entry's name
};

const std::string &zeros()
{
    static const std::string z(MiB, '\0');
    return z;
}

const HostileCase hostile_cases[] = {
    {"forged_1TiB", [] { return parts({with("content.xml", hostile_zip::forged("<?xml?>", 1ull << 40))}); },
     "Entry content.xml of the OpenOffice document"},
    {"forged_4GiB", [] { return parts({with("content.xml", hostile_zip::forged("<?xml?>", 0xFFFFFFF0))}); },
     "Entry content.xml of the OpenOffice document"},
    {"content_2GiB_zeros", [] { return parts({with("content.xml", hostile_zip::deflated(BIG_HEAD, zeros(), 2048))}); },
     "Entry content.xml of the OpenOffice document"},
    {"content_1GB_blanks",
     [] { return parts({with("content.xml", hostile_zip::deflated(BIG_HEAD, std::string(MiB, ' '), 1000))}); },
     "Entry content.xml of the OpenOffice document"},
    {"extra_2GiB_zeros", [] { return parts({with("zeros.bin", hostile_zip::deflated("", zeros(), 2048))}); },
     "Entry zeros.bin of the OpenOffice document"},
    {"duplicate_names",
     [] {
         return parts({{"content.xml", "#second", {}}});
     },
     "Entry content.xml of the OpenOffice document"},
    {"backslash_name",
     [] {
         return parts({{"..\\..\\win", "x", {}}});
     },
     "Entry ..\\..\\win of the OpenOffice document"},
};

void BM_hostile(benchmark::State &state)
{
    const HostileCase &c = hostile_cases[state.range(0)];
    state.SetLabel(c.name);
    const fs::path source = big_templates().make(std::string(c.name) + ".odt", c.entries()),
                   target = big_templates().dir / "out.odt";
    ChildRun last;
    for (auto _ : state) last = in_child([&] { return fill_in_child(source, target); });
    state.counters["base_MB"] = last.base_mb;
    state.counters["peak_MB"] = last.peak_mb;
    if (last.status != 3 || last.err.find(c.refusal) != 0 || last.err.find(" refused: ") == std::string::npos)
        return state.SkipWithError(("no clear stop: " + last.err).c_str());
    if (last.peak_mb > HOSTILE_PEAK_MB) state.SkipWithError("above 300 MB");
}

// ---- The letter's fill against its copy, measured for the smoke run ----------------------------

// The 20-token fill against the libzip copy in a child, the way the figures are taken: glibc's trim
// and mmap thresholds fixed (neither side pays for faulting in heap the other gave back), the
// packages on a tmpfs (/dev/shm; ext4 discards the blocks of every file a rename replaces), fill
// and copies alternating, each side's least CPU time of RATIO_PASSES passes (a pass that another
// process slowed takes longer, never less). The copy deflates at the fill's level (the ratio the
// smoke run holds to FILL_OVER_COPY); a copy at libzip's own level, the best compression, is
// measured beside it (ratio_9), with the sizes of what each side wrote. At the same level the fill
// took 1.63 to 1.68 times the copy: the rest is content.xml read into its tree, looked through,
// written and freed (bench/README.md). The bound is the least ratio measured and a quarter.
constexpr double FILL_OVER_COPY = 1.63 * 1.25;
constexpr int RATIO_PASSES = 200;

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_fill_over_copy(benchmark::State &state)
{
    const Template &t = the_template();
    ChildRun last;
    for (auto _ : state)
        last = in_child([&] {
            mallopt(M_TRIM_THRESHOLD, 256 << 20);
            mallopt(M_MMAP_THRESHOLD, 256 << 20);
            char name[] = "/dev/shm/odf-bench.XXXXXX";
            const fs::path dir = mkdtemp(name) ? fs::path(name) : t.dir;
            const fs::path source = dir / "template-copy.odt", target = dir / "filled-copy.odt",
                           copy = dir / "copied.odt", copy_9 = dir / "copied-9.odt";
            fs::copy_file(t.source, source, fs::copy_options::overwrite_existing);
            InsertOoHandle_t handle;
            letter_values(handle);
            int cycles = 0;
            std::string generator;
            double fill = 1e9, copied = 1e9, copied_9 = 1e9;
            for (int i = -RATIO_PASSES / 10; i < RATIO_PASSES; ++i) {
                const double start = cpu_seconds();
                insert_oo_fill(&handle, source.c_str(), target.c_str(), &cycles, &generator);
                const double filled = cpu_seconds();
                libzip_copy(source.c_str(), copy.c_str());
                const double end = cpu_seconds();
                libzip_copy(source.c_str(), copy_9.c_str(), 9);
                const double end_9 = cpu_seconds();
                if (i < 0) continue;  // warming up
                fill = std::min(fill, filled - start);
                copied = std::min(copied, end - filled);
                copied_9 = std::min(copied_9, end_9 - end);
            }
            std::fprintf(stderr, "%.9f %.9f %.9f %ju %ju %ju\n", fill, copied, copied_9,
                         static_cast<std::uintmax_t>(fs::file_size(target)),
                         static_cast<std::uintmax_t>(fs::file_size(copy)),
                         static_cast<std::uintmax_t>(fs::file_size(copy_9)));
            if (dir != t.dir) fs::remove_all(dir);
            return 0;
        });
    if (last.status != 0) return state.SkipWithError(("the child failed: " + last.err).c_str());
    double fill = 0, copied = 0, copied_9 = 0, bytes = 0, copy_bytes = 0, copy_9_bytes = 0;
    if (std::sscanf(last.err.c_str(), "%lf %lf %lf %lf %lf %lf", &fill, &copied, &copied_9, &bytes, &copy_bytes,
                    &copy_9_bytes) != 6 ||
        copied <= 0 || copied_9 <= 0)
        return state.SkipWithError(("the child measured nothing: " + last.err).c_str());
    state.counters["fill_ms"] = fill * 1e3;
    state.counters["copy_ms"] = copied * 1e3;
    state.counters["ratio"] = fill / copied;
    state.counters["copy_9_ms"] = copied_9 * 1e3;
    state.counters["ratio_9"] = fill / copied_9;
    state.counters["fill_bytes"] = bytes;
    state.counters["copy_bytes"] = copy_bytes;
    state.counters["copy_9_bytes"] = copy_9_bytes;
    if (fill / copied > FILL_OVER_COPY) {
        char said[160];
        std::snprintf(said, sizeof said, "the fill took %.3f ms, %.2f times the copy's %.3f ms, above %.2f", fill * 1e3,
                      fill / copied, copied * 1e3, FILL_OVER_COPY);
        state.SkipWithError(said);
    }
}

}  // namespace

BENCHMARK(BM_picture_fill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_picture_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_hostile)->DenseRange(0, std::size(hostile_cases) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_insert_oo_do)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libzip_copy)->Arg(DEFLATE_LEVEL)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_over_copy)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_table_fill)->Arg(200)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fresh_table_fill)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_table_copy)->Arg(DEFLATE_LEVEL)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_many_values)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_many_values_copy)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_many_values_scaling)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_large_table)
    ->ArgsProduct({{0, 1, 2, 3}, {8000, 80000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_large_table_scaling)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_long_formula)
    ->ArgsProduct({{0}, {40000, 400000}})
    ->ArgsProduct({{1}, {160000, 1600000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_long_formula_scaling)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_long_formula_fresh)->Arg(800000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_distinct_tokens)
    ->ArgsProduct({{0, 1, 2}, {2000, 20000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_distinct_tokens_scaling)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_registering)->ArgsProduct({{0, 1}, {2000, 20000, 100000}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_registering_scaling)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_fill_work)->ArgsProduct({{0, 1, 2, 3}, {2000, 20000}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_fill_work_scaling)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// The long formula's own child (--fill-formula) first; every other child goes to the harness.
int main(int argc, char **argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--fill-formula") return fill_formula_main(argv[2], argv[3]);
    return fresh::main(argc, argv);
}
