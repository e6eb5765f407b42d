// One case of a benchmark program run in a fresh process, beside the same case run again in it.
// A benchmark that takes the fastest of several runs reports what a warm heap costs; a batch
// program that fills one document or imports one file pays the first run: fresh pages to fault in,
// a heap grown from nothing. The program runs itself again (/proc/self/exe) with
// --fresh-case=NAME:ARG:REPEATS; the child runs the case once, then REPEATS times more, and prints
// the CPU time and minor page faults of the first run and of the fastest repeat, and its peak
// resident size. A program using it registers its cases (fresh::add_case) and starts with
// LUMBA_FRESH_BENCHMARK_MAIN() in place of BENCHMARK_MAIN().
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fresh {

// A case: does its work once for the argument; returns what went wrong, empty when nothing did.
// Its preparation (making its input), if any, runs before and is not counted.
using Case = std::function<std::string(long arg)>;
using Prepare = std::function<void(long arg)>;

inline std::map<std::string, std::pair<Case, Prepare>> &cases()
{
    static std::map<std::string, std::pair<Case, Prepare>> all;
    return all;
}
// Registers a case; returns true, so that a program can register at its start:
// const bool registered = fresh::add_case(...);
inline bool add_case(const std::string &name, Case run, Prepare prepare = {})
{
    cases()[name] = {std::move(run), std::move(prepare)};
    return true;
}

inline constexpr std::string_view OPTION = "--fresh-case=";
inline constexpr std::string_view REPORT = "fresh-usage ";

struct Usage {
    double cpu_ms = -1;  // user and system time
    long minor_faults = -1;
};
struct Result {
    Usage first, repeated;  // repeated: the fastest of the repeats
    long peak_kib = -1;     // the child's peak resident size
    std::string error;
};

// This process's own peak resident size in KiB. Not ru_maxrss: Linux carries the spawning
// process's peak over an exec into it, so a child of a large benchmark would report its parent's.
inline long own_peak_kib()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

inline rusage usage_now()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u;
}
inline double cpu_ms(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
inline Usage between(const rusage &a, const rusage &b) { return {cpu_ms(b) - cpu_ms(a), b.ru_minflt - a.ru_minflt}; }

// The child's side: runs the case named by spec (NAME:ARG:REPEATS) and prints its report line.
inline int run_case(const std::string &spec)
{
    const auto colon = spec.find(':'), second = spec.find(':', colon + 1);
    if (colon == std::string::npos || second == std::string::npos) return 2;
    const auto found = cases().find(spec.substr(0, colon));
    if (found == cases().end()) return 2;
    const long arg = std::atol(spec.c_str() + colon + 1), repeats = std::atol(spec.c_str() + second + 1);
    const auto &[work, prepare] = found->second;
    if (prepare) prepare(arg);
    rusage before = usage_now();
    std::string error = work(arg);
    rusage after = usage_now();
    const Usage first = between(before, after);
    Usage best;
    for (long i = 0; i < repeats && error.empty(); ++i) {
        before = usage_now();
        error = work(arg);
        after = usage_now();
        const Usage u = between(before, after);
        if (best.cpu_ms < 0 || u.cpu_ms < best.cpu_ms) best = u;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::fflush(stdout);
    std::printf("\n%s%f %ld %f %ld %ld\n", REPORT.data(), first.cpu_ms, first.minor_faults, best.cpu_ms,
                best.minor_faults, own_peak_kib());
    return 0;
}

// Runs this program again with args, in a fresh process: false where it could not start, else its
// wait status in status and what it wrote on standard output in out.
inline bool run_self(std::vector<std::string> args, int &status, std::string &out)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<char *> argv{self.data()};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    pid_t child = 0;
    const bool started = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    out.clear();
    char chunk[256];
    for (ssize_t n; started && (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    return started && waitpid(child, &status, 0) == child;
}

// The parent's side: runs the case in a fresh process and reads its report.
inline Result run(const std::string &name, long arg, long repeats)
{
    Result r;
    std::string text;
    int status = 0;
    if (!run_self({std::string(OPTION) + name + ":" + std::to_string(arg) + ":" + std::to_string(repeats)}, status,
                  text))
        return r.error = "the child did not start", r;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r.error = "the child failed (see its standard error)", r;
    const auto at = text.rfind(REPORT);
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at + REPORT.size(), "%lf %ld %lf %ld %ld", &r.first.cpu_ms, &r.first.minor_faults,
                    &r.repeated.cpu_ms, &r.repeated.minor_faults, &r.peak_kib) != 5)
        r.error = "the child's report does not read";
    return r;
}

// A benchmark body: the case in a fresh process, its figures as counters (CPU times in ms, peak
// in MiB, the first run over the fastest repeat).
inline void measure(benchmark::State &state, const std::string &name, long arg, long repeats = 2)
{
    Result r;
    for (auto _ : state) r = run(name, arg, repeats);
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    state.counters["first_cpu_ms"] = r.first.cpu_ms;
    state.counters["first_minflt"] = static_cast<double>(r.first.minor_faults);
    state.counters["again_cpu_ms"] = r.repeated.cpu_ms;
    state.counters["again_minflt"] = static_cast<double>(r.repeated.minor_faults);
    state.counters["peak_MiB"] = static_cast<double>(r.peak_kib) / 1024.0;
    state.counters["first_over_again"] = r.repeated.cpu_ms > 0 ? r.first.cpu_ms / r.repeated.cpu_ms : 0;
}

// The program's start: a fresh case when asked for one, else the benchmarks.
inline int main(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]).starts_with(OPTION))
        return run_case(std::string(argv[1] + OPTION.size()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace fresh

#define LUMBA_FRESH_BENCHMARK_MAIN() \
    int main(int argc, char **argv) { return fresh::main(argc, argv); }
