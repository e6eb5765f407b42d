// The trace ring: the last 100 entries and exits of forms and widget functions.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "mem_mgt.h"

char trace_log[TRACE_SIZE][TRACE_LINE];
int p_trace;
char trace_path[TRACE_DEPTH];
int trace_level;

namespace {

// Appends text to the entry at *at, as far as the entry's last byte, which the terminator keeps.
void put(char *entry, std::size_t &at, std::string_view text)
{
    const std::size_t n = std::min(text.size(), std::size_t(TRACE_LINE - 1) - at);
    std::memcpy(entry + at, text.data(), n);
    at += n;
}

std::string_view text_of(const char *text) { return text ? std::string_view(text) : std::string_view("(null)"); }

// " --TRACE <path><kind> <what> -- <file>:<line>", cut to the entry. Put together piece by piece:
// the report renderers pass here twice a line, and snprintf cost more than their own work.
void trace_write(const char *kind, const char *what, const char *file, int line)
{
    char *entry = trace_log[p_trace];
    std::size_t at = 0;
    for (std::string_view piece :
         {std::string_view(" --TRACE "), std::string_view(trace_path), text_of(kind), std::string_view(" "),
          text_of(what), std::string_view(" -- "), text_of(file), std::string_view(":")})
        put(entry, at, piece);
    char number[16];
    const auto [end, error] = std::to_chars(number, number + sizeof number, line);
    put(entry, at, std::string_view(number, error == std::errc{} ? std::size_t(end - number) : 0));
    entry[at] = '\0';
    p_trace = (p_trace + 1) % TRACE_SIZE;
}

}  // namespace

void trace_in(const char *func, const char *file, int line)
{
    // The path stays terminated: its last byte is never written.
    trace_path[trace_level] = '-';
    if (trace_level < TRACE_DEPTH - 1) ++trace_level;
    trace_path[trace_level] = '\0';
    trace_write("IN:", func, file, line);
}

void trace_out(const char *func, const char *file, int line)
{
    trace_write("OUT", func, file, line);
    if (trace_level > 0) --trace_level;
    trace_path[trace_level] = '\0';
}

void trace_mark(const char *text, const char *file, int line) { trace_write("MARK", text, file, line); }
