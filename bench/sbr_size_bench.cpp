// The SBR XML import's size: peak memory and time of sbr_xml_parse on a generated facts document of
// 4 MiB and of 100 MiB, against libxml2's streaming reader (an xmlReaderForFile loop, as xmllint
// --stream --noout reads) on the same file. Each side runs in a forked child whose peak resident
// memory (getrusage's high-water mark) is taken above what the child held when it started, so the
// figures are the work's own. The smoke run reads the 4 MiB document and checks the lists and
// the bounds: peak at most PEAK_BOUND times the document, time at most TIME_BOUND times the stream.
// The documents are sbr_document.h's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/xmlreader.h>
#include <malloc.h>

#include "axml.h"
#include "ilist.h"
#include "read_error.h"
#include "sbr_document.h"

namespace {

// The smoke run's bounds on the small document, above what it measured (8.1x the document, and
// 8x to 21x the stream as the machine's load went from 2 to 17): they catch a lost proportion,
// not the target.
constexpr double PEAK_BOUND = 10;
constexpr double TIME_BOUND = 60;
constexpr long SMOKE_MIB = 4;

using sbr_bench::Document;

// The document of about mib MiB, written once per size; the documents are removed when the
// program ends (the large one is 100 MiB).
const Document &document(long mib)
{
    static sbr_bench::Documents documents;
    return documents.of_mib(mib);
}

long max_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What a child reports: its run time, its peak above its start, and whether the work read the
// document right.
struct Measure {
    double seconds = -1;
    long peak_kib = -1;
    bool right = false;
};

// Runs work in a forked child. The high-water mark of a fresh child is what it inherited; the
// parent has given its free heap back first, so that mark is the parent's live size.
template <class Work> Measure in_child(Work work)
{
    Measure m;
    int fds[2];
    if (pipe(fds) != 0) return m;
    std::fflush(stdout);
    malloc_trim(0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const long before = max_rss_kib();
        const auto start = std::chrono::steady_clock::now();
        Measure out;
        out.right = work();
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.peak_kib = max_rss_kib() - before;
        (void)!write(fds[1], &out, sizeof out);
        _exit(0);
    }
    close(fds[1]);
    if (child < 0 || read(fds[0], &m, sizeof m) != sizeof m) m = Measure{};
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return m;
}

bool import_right(const Document &d)
{
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);  // the import writes a line per pass
    dup2(null, 1);
    SbrResult_t lists{};
    if (sbr_xml_parse(d.path.c_str(), lists)) return false;
    // A fact gives its name and its path a value, a tuple one value; the DIN is listed once.
    const bool right = ilist_length(lists.lists[SBR_VALUES]) > 2 * d.facts + d.facts / 50;
    const bool din = ilist_length(lists.lists[SBR_DINS]) == 1 &&
                     std::string(ilist_sfetch(lists.lists[SBR_VALUES], 0, "Item7")) == "49.50";
    sbr_result_free(lists);
    return right && din;
}

bool stream_right(const Document &d)
{
    xmlTextReaderPtr reader = xmlReaderForFile(d.path.c_str(), nullptr, 0);
    long nodes = 0;
    int ret = -1;
    while (reader && (ret = xmlTextReaderRead(reader)) == 1) ++nodes;
    xmlFreeTextReader(reader);
    return ret == 0 && nodes >= 3 * d.facts;
}

void BM_SbrImportSize(benchmark::State &state)
{
    const long mib = state.range(0);
    const Document &d = document(mib);
    Measure imported, stream;
    for (auto _ : state) {
        stream = in_child([&] { return stream_right(d); });
        imported = in_child([&] { return import_right(d); });
        state.SetIterationTime(imported.seconds > 0 ? imported.seconds : 0);
    }
    const double peak_ratio = imported.peak_kib * 1024.0 / static_cast<double>(d.bytes);
    const double time_ratio = imported.seconds / stream.seconds;
    state.counters["doc_MiB"] = static_cast<double>(d.bytes) / (1 << 20);
    state.counters["facts"] = static_cast<double>(d.facts);
    state.counters["peak_MiB"] = imported.peak_kib / 1024.0;
    state.counters["peak_x_doc"] = peak_ratio;
    state.counters["stream_s"] = stream.seconds;
    state.counters["stream_peak_MiB"] = stream.peak_kib / 1024.0;
    state.counters["time_x_stream"] = time_ratio;
    if (!stream.right)
        state.SkipWithError("the stream did not read the document");
    else if (!imported.right)
        state.SkipWithError("the lists do not hold the document's facts");
    else if (mib == SMOKE_MIB && peak_ratio > PEAK_BOUND)
        state.SkipWithError("the import's peak is above its bound");
    else if (mib == SMOKE_MIB && time_ratio > TIME_BOUND)
        state.SkipWithError("the import's time is above its bound");
}

}  // namespace

BENCHMARK(BM_SbrImportSize)->Arg(SMOKE_MIB)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
