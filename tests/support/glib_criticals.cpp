/*
 * Sends every GLib and GTK log message through one writer that fails the running gtest test on a
 * critical, keeps each warning in a process-wide list behind a mutex, and then hands the message
 * to GLib's default writer. fail_on_criticals installs that writer once. A test reads the list by
 * index: a mark from warnings_logged before, warnings_since after. critical_lines works apart from
 * the writer, on a child's captured output.
 */
#include "glib_criticals.h"

#include <mutex>
#include <sstream>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace lumba_test {
namespace {

std::string field_text(const GLogField &f)
{
    // A field without a value gives "".
    if (!f.value) return {};
    const auto *text = static_cast<const char *>(f.value);
    // A length of -1 in a structured log field means the value is a NUL-terminated string.
    return f.length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(f.length));
}

// The warnings logged, from whichever thread logged them.
std::mutex warnings_lock;
std::vector<std::string> &warnings()
{
    static std::vector<std::string> logged;
    return logged;
}

// Every message of the process passes here: GLib's own g_log and g_return_if_fail as well as the
// structured log of GTK. Warnings are kept; everything goes on to GLib's writer unchanged.
GLogWriterOutput fail_on_critical(GLogLevelFlags level, const GLogField *fields, gsize n, gpointer)
{
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::string domain, message;
        for (gsize i = 0; i < n; ++i) {
            if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
                domain = field_text(fields[i]);
            else if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
                message = field_text(fields[i]);
        }
        // E.g. domain "Gtk" gives "Gtk-WARNING: ..."; a message without a domain gets no prefix.
        const std::string prefix = domain.empty() ? "" : domain + "-";
        if (level & G_LOG_LEVEL_CRITICAL)
            ADD_FAILURE() << prefix << "CRITICAL: " << message;
        else {
            const std::lock_guard hold(warnings_lock);
            warnings().push_back(prefix + "WARNING: " + message);
        }
    }
    // Passing on every message keeps GLib's own output, which children's tests read from their
    // output files.
    return g_log_writer_default(level, fields, n, nullptr);
}

}  // namespace

std::string critical_lines(const std::string &output)
{
    std::istringstream in(output);
    std::string line, found;
    while (std::getline(in, line))
        if (line.find("CRITICAL **") != std::string::npos) found += line + "\n";
    return found;
}

std::size_t warnings_logged()
{
    const std::lock_guard hold(warnings_lock);
    return warnings().size();
}

std::string warnings_since(std::size_t mark)
{
    const std::lock_guard hold(warnings_lock);
    std::string text;
    for (std::size_t i = mark; i < warnings().size(); ++i) text += warnings()[i] + "\n";
    return text;
}

void fail_on_criticals()
{
    // A function-local static runs its initialiser only once, even across threads, because GLib
    // lets the writer be set only once per process.
    static const bool installed = [] {
        g_log_set_writer_func(fail_on_critical, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace lumba_test
