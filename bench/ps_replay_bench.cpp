// The replay of a print buffer into PostScript (psprint_replay) against enscript turning the same
// report lines into PostScript, in the same run; then ghostscript's render time of both outputs
// (nullpage device), and the peak memory of a replay of 10,000 and of 100,000 lines (a fresh
// process per replay, this program started again, reporting its own peak resident size). The
// buffer has five segments a line, a two-line page heading, a footer and a multi-line remark every
// 500 lines (a note would need a program's Get_Note routine). The style tags file is the site's:
// the program runs under the with_site runner. Also the print conversion of a note of one long
// paragraph, against fold cutting the same text, and the replay of one line whose multi-line field
// holds a text of up to megabytes, against enscript wrapping the same text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <spawn.h>

#include "fresh_process.h"
#include "mem_mgt.h"
#include "note_print.h"
#include "print_handles.h"
#include "ps_replay.h"
#include "run_time.h"
#include "scratch_dir.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

const char *const TAGS = "mtag_base { print-family: Helvetica; print-size: 9pt; }\n"
                         "mtag_head { print-size: 14pt; print-weight: bold; }\n"
                         "mtag_code { print-family: Courier; }\n"
                         "mtag_right { print-align: right; }\n"
                         "mtag_amount { print-align: decimal; print-neg-colour: #ff0000; }\n"
                         "mtag_page { page-number: current; }\n"
                         "mtag_wrap { multi-line-wrap-width: 5cm; }\n"
                         "mtag_wrapdone { multi-line-wrap-width: 4cm; multi-line-completion: true; }\n";

const fs::path &dir()
{
    static const ScratchDir scratch("ps-replay-bench-XXXXXX");
    static const fs::path d = [] {
        std::ofstream(std::string(PPATH_ROOT) + "/conf/tags", std::ios::trunc) << TAGS;
        return fs::path(scratch.path);
    }();
    return d;
}

std::string line_text(int i)
{
    char text[96];
    std::snprintf(text, sizeof text, "%06d  Item %-18d%6d%12d.%02d%12d.%02d%s", i, i * 7 % 1000, i % 97, i % 5000,
                  i % 100, i % 3000, i % 100, i % 13 == 0 ? "-" : "");
    return text;
}

// The buffer of lines report lines and the same lines as plain text for enscript.
struct Report {
    fs::path buffer, output, text;
};

Report make_report(int lines)
{
    const std::string name = "r" + std::to_string(lines);
    Report r{dir() / (name + ".ps.buf"), dir() / (name + ".ps"), dir() / (name + ".txt")};
    if (fs::exists(r.buffer)) return r;
    std::FILE *b = std::fopen(r.buffer.c_str(), "w");
    std::ofstream plain(r.text);
    psprint_write_record_type(b, PR_OPEN);
    for (const std::string &t : {std::string("mtag_base"), std::string(""), std::string("A4"), r.output.string(),
                                 std::string("C"), std::string("N")})
        psprint_write_text(b, t);
    psprint_write_record_type(b, PR_HEADER);
    psprint_write_text(b, "Stock valuation\rNumber  Item                 Count       Price       Value");
    psprint_write_text(b, "1,,2,,mtag_head\r1,,2,,mtag_code");
    for (int v : {0, 0, 0}) psprint_write_integer(b, v);
    psprint_write_real(b, 0);
    psprint_write_real(b, 0);
    psprint_write_record_type(b, PR_FOOTER);
    psprint_write_text(b, "Page");
    psprint_write_text(b, "1,,10,,mtag_page");
    const std::string format = "1,6,2,,mtag_code;7,24,4;31,6,10,,mtag_right;37,15,14,,mtag_amount;52,,18,,mtag_amount";
    for (int i = 1; i <= lines; ++i) {
        std::string text = line_text(i), f = format;
        plain << text << '\n';
        if (i % 500 == 0) {
            f = "1,6,2,,mtag_code;7,24,4;31,6,10,,mtag_right;37,15,14,,mtag_amount;52,15,18,,mtag_amount;67,,20,,mtag_"
                "wrap";
            text.resize(66, ' ');
            text += "A remark long enough to wrap onto the next two lines of the report";
        }
        psprint_write_record_type(b, PR_WRITE);
        psprint_write_text(b, text);
        psprint_write_text(b, f);
        psprint_write_text(b, "");
        psprint_write_real(b, 0);
    }
    psprint_write_record_type(b, PR_CLOSE);
    std::fclose(b);
    return r;
}

void replay(const Report &r)
{
    PrintHandle_t handle{};
    handle.path = Strcpy(r.buffer.c_str());
    psprint_replay(&handle);
    DPS_FREE(handle.path);
}

// The processor time (user and system) of the children run so far, in seconds: on a machine busy
// with other work it varies far less than their wall time.
double children_cpu = 0;

// Runs argv to its end; its exit status.
int run(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (!started || wait4(child, &status, 0, &usage) != child) return -1;
    children_cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reports the children's processor time per iteration of the case, in ms.
class ChildrenCpu {
public:
    explicit ChildrenCpu(benchmark::State &state) : state_(state), start_(children_cpu) {}
    ~ChildrenCpu()
    {
        if (state_.iterations() > 0)
            state_.counters["child_cpu_ms"] = (children_cpu - start_) * 1000 / static_cast<double>(state_.iterations());
    }
    ChildrenCpu(const ChildrenCpu &) = delete;
    ChildrenCpu &operator=(const ChildrenCpu &) = delete;

private:
    benchmark::State &state_;
    double start_;
};

int pages_of(const fs::path &ps)
{
    std::ifstream in(ps);
    int pages = 0;
    for (std::string line; std::getline(in, line);)
        if (line == "S" || line.starts_with("S (")) ++pages;
    return pages;
}

void BM_replay(benchmark::State &state)
{
    const Report r = make_report(10000);
    for (auto _ : state) replay(r);
    if (pages_of(r.output) < 100) state.SkipWithError("the replay wrote too few pages");
    state.counters["pages"] = pages_of(r.output);
}
BENCHMARK(BM_replay)->Unit(benchmark::kMillisecond);

void BM_enscript(benchmark::State &state)
{
    const Report r = make_report(10000);
    const fs::path out = dir() / "enscript.ps";
    const ChildrenCpu cpu(state);
    for (auto _ : state)
        if (run({"enscript", "-q", "-B", "-f", "Courier9", "-p", out.string(), r.text.string()}) != 0)
            state.SkipWithError("enscript failed");
    state.counters["pages"] = pages_of(out);
}
BENCHMARK(BM_enscript)->Unit(benchmark::kMillisecond);

// ghostscript renders a report without output: on its nullpage device (argument 0), a 1-bit
// device that halftones every colour but black and white, or into a 72 dpi colour raster thrown
// away (argument 1), as a viewer or a colour printer renders it.
void render(benchmark::State &state, const fs::path &ps)
{
    std::vector<std::string> command = {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH"};
    if (state.range(0) == 0) {
        command.push_back("-sDEVICE=nullpage");
    } else {
        command.push_back("-sDEVICE=ppmraw");
        command.push_back("-r72");
        command.push_back("-sOutputFile=/dev/null");
    }
    command.push_back(ps.string());
    const ChildrenCpu cpu(state);
    for (auto _ : state)
        if (run(command) != 0) state.SkipWithError("ghostscript failed");
}

void BM_render_replay(benchmark::State &state)
{
    const Report r = make_report(10000);
    if (!fs::exists(r.output)) replay(r);
    render(state, r.output);
}
BENCHMARK(BM_render_replay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_render_enscript(benchmark::State &state)
{
    const Report r = make_report(10000);
    const fs::path out = dir() / "enscript.ps";
    if (!fs::exists(out)) run({"enscript", "-q", "-B", "-f", "Courier9", "-p", out.string(), r.text.string()});
    render(state, out);
}
BENCHMARK(BM_render_enscript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The option that makes this program a fresh process that replays one buffer and prints its own
// peak resident size: a forked child would count the benchmark's memory as its own (the kernel
// keeps the parent's pages, and their high-water mark, in the child's figure even across exec).
constexpr std::string_view PEAK_OPTION = "--replay-peak=";
// The most a replay may add to the resident size of the process it runs in, in KiB.
constexpr long PEAK_GROWTH_KIB = 4096;

// A figure of this process's /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when missing.
long status_kib(std::string_view name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name)) return std::atol(line.c_str() + name.size());
    return -1;
}

// Replays the buffer and prints the resident size of this process before it and its peak (KiB).
int replay_peak(const char *buffer)
{
    const long start = status_kib("VmRSS:");
    Report r{buffer, {}, {}};
    replay(r);
    const long peak = status_kib("VmHWM:");
    std::printf("%ld %ld\n", start, peak);
    return start > 0 && peak > 0 ? 0 : 1;
}

// The resident size at the start and the peak of a fresh process that replays the buffer, in
// KiB; -1 on a failure.
struct Peak {
    long start = -1, peak = -1;
};
Peak peak_of_replay(const fs::path &buffer)
{
    std::string text;
    int status = 0;
    if (!fresh::run_self({std::string(PEAK_OPTION) + buffer.string()}, status, text) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    Peak p;
    if (std::sscanf(text.c_str(), "%ld %ld", &p.start, &p.peak) != 2) return {};
    return p;
}

// The peak resident size of a fresh process that replays lines lines, and its resident size before
// the replay (its libraries loaded), in KiB.
void BM_peak_memory(benchmark::State &state)
{
    const Report r = make_report(static_cast<int>(state.range(0)));
    Peak p;
    for (auto _ : state)
        if ((p = peak_of_replay(r.buffer)).peak <= 0) state.SkipWithError("the replaying process failed");
    // The replay streams: what it holds does not grow with the lines (about 0.7 MiB at 10,000).
    if (p.peak - p.start > PEAK_GROWTH_KIB) state.SkipWithError("the replay held more than 4 MiB");
    state.counters["peak_kib"] = static_cast<double>(p.peak);
    state.counters["start_kib"] = static_cast<double>(p.start);
}
BENCHMARK(BM_peak_memory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A paragraph of bytes of words.
std::string words(std::size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) text += "lorem ipsum dolor sit amet ";
    text.resize(bytes);
    return text;
}

// A note of one paragraph of mib MiB of words: plain text, as a Get_Note routine may give it.
std::string long_note(long mib) { return words(static_cast<std::size_t>(mib) << 20); }

// The note field's segment of a report line: a 10 pt note wrapped at 4 cm, amounts after the text.
struct NoteSegment {
    NoteSegment()
    {
        tag = Alloc(PrintTag_t);
        tag->print_size = tag->screen_size = 10;
        tag->note_type = 1;
        tag->note_wrap_width = 4.0;
        value = FormatValue_t{1, 5, 12, 3.0, 2.0, tag, nullptr, nullptr};
    }
    ~NoteSegment() { postscript_print_tag_free(tag); }
    NoteSegment(const NoteSegment &) = delete;
    NoteSegment &operator=(const NoteSegment &) = delete;
    PrintTag_t *tag;
    FormatValue_t value;
};

// The print conversion of a note of 1, 2 or 10 MiB into its print lines (gnote_convert2print_note);
// the peer, fold -s cutting the same text at its blanks into lines of the same width.
void BM_note_print(benchmark::State &state)
{
    const std::string note = long_note(state.range(0));
    NoteSegment segment;
    PrintNote_t print{};
    print.note = Strcpy("N1");
    std::size_t lines = 0;
    for (auto _ : state) {
        gnote_convert2print_note(&print, note.c_str(), &segment.value, 0);
        lines = 0;
        for (const FormatValue_t *v = print.blocks ? print.blocks->items : nullptr; v; v = v->next) ++lines;
    }
    // Every line holds at most a line's width of the text: fewer lines than bytes / 30 lost text.
    if (!print.blocks || print.blocks->next || lines < note.size() / 30) state.SkipWithError("the note lost lines");
    state.counters["lines"] = static_cast<double>(lines);
    gnote_free_print_blocks(print.blocks);
    sfree(print.note);
}
BENCHMARK(BM_note_print)->Arg(1)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_note_print_fold(benchmark::State &state)
{
    const fs::path text = dir() / ("note" + std::to_string(state.range(0)) + ".txt");
    if (!fs::exists(text)) std::ofstream(text) << long_note(state.range(0));
    for (auto _ : state)
        if (run({"sh", "-c", "fold -s -w 24 \"$0\" > /dev/null", text.string()}) != 0)
            state.SkipWithError("fold failed");
}
BENCHMARK(BM_note_print_fold)->Arg(1)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

// A report of one line whose multi-line field (4 cm, completion asked for) holds kib KiB of words,
// and the same words as a text file; all of the text prints on flush lines below the line.
Report make_multi_line_report(long kib)
{
    const std::string name = "m" + std::to_string(kib);
    Report r{dir() / (name + ".ps.buf"), dir() / (name + ".ps"), dir() / (name + ".txt")};
    if (fs::exists(r.buffer)) return r;
    const std::string text = words(static_cast<std::size_t>(kib) << 10);
    std::ofstream(r.text) << text << '\n';
    std::FILE *b = std::fopen(r.buffer.c_str(), "w");
    psprint_write_record_type(b, PR_OPEN);
    for (const std::string &t : {std::string("mtag_base"), std::string(""), std::string("A4"), r.output.string(),
                                 std::string("C"), std::string("N")})
        psprint_write_text(b, t);
    psprint_write_record_type(b, PR_WRITE);
    psprint_write_text(b, "Remark " + text);
    psprint_write_text(b, "1,7,1,,mtag_base;8,,4,,mtag_wrapdone");
    psprint_write_text(b, "");
    psprint_write_real(b, 0);
    psprint_write_record_type(b, PR_CLOSE);
    std::fclose(b);
    return r;
}

// The lines placed in a report ("y n ..."): the line itself and its flush lines.
long placed_lines(const fs::path &ps)
{
    std::ifstream in(ps);
    long lines = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(" n ") != std::string::npos || line.find(" F ") != std::string::npos) ++lines;
    return lines;
}

// The replay of one line whose multi-line field holds 10 KiB to 2 MiB of words.
void BM_multi_line_print(benchmark::State &state)
{
    const Report r = make_multi_line_report(state.range(0));
    for (auto _ : state) replay(r);
    // Every flush line holds at most 4 cm of the text: fewer lines than bytes / 30 lost text.
    const long lines = placed_lines(r.output);
    if (lines < (state.range(0) << 10) / 30) state.SkipWithError("the multi-line text lost lines");
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_multi_line_print)->Arg(10)->Arg(100)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The peer: enscript turning the same words into PostScript, wrapped at its words.
void BM_multi_line_enscript(benchmark::State &state)
{
    const Report r = make_multi_line_report(state.range(0));
    const fs::path out = dir() / ("m" + std::to_string(state.range(0)) + "-enscript.ps");
    const ChildrenCpu cpu(state);
    for (auto _ : state)
        if (run({"enscript", "-q", "-B", "-f", "Helvetica9", "--word-wrap", "-p", out.string(), r.text.string()}) != 0)
            state.SkipWithError("enscript failed");
    state.counters["pages"] = pages_of(out);
}
BENCHMARK(BM_multi_line_enscript)->Arg(10)->Arg(100)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The two large print cases again, each in a fresh process: above, they run after the other cases,
// on the heap those left; here on a new one, the first run beside a repeat.
std::string fresh_note;  // made before the fresh case runs
std::string note_print_once(long)
{
    const std::string &note = fresh_note;
    NoteSegment segment;
    PrintNote_t print{};
    print.note = Strcpy("N1");
    gnote_convert2print_note(&print, note.c_str(), &segment.value, 0);
    std::size_t lines = 0;
    for (const FormatValue_t *v = print.blocks ? print.blocks->items : nullptr; v; v = v->next) ++lines;
    gnote_free_print_blocks(print.blocks);
    sfree(print.note);
    return lines < note.size() / 30 ? "the note lost lines" : "";
}
const bool note_case = fresh::add_case("note_print", note_print_once, [](long mib) { fresh_note = long_note(mib); });

const bool multi_line_case = fresh::add_case(
    "multi_line_print",
    [](long kib) -> std::string {
        const Report r = make_multi_line_report(kib);
        replay(r);
        return placed_lines(r.output) < (kib << 10) / 30 ? "the multi-line text lost lines" : "";
    },
    [](long kib) { make_multi_line_report(kib); });

void BM_fresh_note_print(benchmark::State &state) { fresh::measure(state, "note_print", state.range(0)); }
BENCHMARK(BM_fresh_note_print)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_fresh_multi_line_print(benchmark::State &state) { fresh::measure(state, "multi_line_print", state.range(0)); }
BENCHMARK(BM_fresh_multi_line_print)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]).starts_with(PEAK_OPTION))
        return replay_peak(argv[1] + PEAK_OPTION.size());
    return fresh::main(argc, argv);
}
