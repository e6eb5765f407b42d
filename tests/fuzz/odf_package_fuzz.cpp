// libFuzzer target for the OpenDocument package reader: every input is written to a file and read
// as a template. It must end in a package or in the reader's error (a code, a message, the package
// given left as it was), never in a crash, an overrun, a leak or a hang. A package that reads must
// hold its entries' bytes in the input once each (entries sharing bytes write out far more than
// they take in), and is written as a new archive, which must read back with the same entries and
// the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib.h>
#include <zip.h>

#include "odf_package.h"
#include "read_error.h"
#include "test_host.h"

namespace {

std::string template_path, target_path;

[[noreturn]] void fault(const std::string &what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// An error must say what it is, with a code of the reader's, and leave the package as it was.
void check_error(const ReadError &error, const OdfPackage &package)
{
    const bool untouched = package.source == "untouched" && package.entries.empty() && !package.archive;
    if (!is_from<OdfPackageCode>(error) || error.code <= 0 || error.code > static_cast<int>(OdfPackageCode::NotXml) ||
        error.message.empty() || !untouched)
        fault("A refused package gave code " + std::to_string(error.code) + ", message \"" + error.message + "\"" +
              (untouched ? "" : ", and changed the package"));
}

// Every entry's bytes lie in the input once: its local header (30 bytes at least) and its
// compressed data before the central directory, whose record of it takes 46 bytes and its name,
// and the end record's 22 bytes after them.
void check_bytes_once(const OdfPackage &package, std::size_t size)
{
    zip_t *za = package.archive.get();
    std::uint64_t least = 22;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        const char *name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name || zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            fault("An entry read does not stat");
        least += 30 + 46 + std::string(name).size() + st.comp_size;
    }
    if (least > size)
        fault("The package's entries take " + std::to_string(least) + " bytes of an input of " + std::to_string(size) +
              ": some share bytes");
}

// What the new archive must hold again: each entry's name and kind, and the parts read; "mimetype"
// first, where the writer puts it.
std::string listing(const OdfPackage &package)
{
    std::string first, rest;
    for (const OdfEntry &e : package.entries) {
        std::string &out = e.name == "mimetype" ? first : rest;
        out += e.name +
               (e.directory   ? " dir "
                : e.in_source ? " copied "
                              : " read ") +
               std::to_string(e.data.size()) + "\n";
        if (!e.directory && !e.in_source) out += e.data + "\n";
    }
    return first + rest;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char *dir = g_dir_make_tmp("lumba-odf-package-fuzz-XXXXXX", nullptr);
    template_path = std::string(dir) + "/template.odt";
    target_path = std::string(dir) + "/filled.odt";
    g_free(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!g_file_set_contents(template_path.c_str(), reinterpret_cast<const char *>(data), static_cast<gssize>(size),
                             nullptr))
        return 0;
    OdfPackage package;
    package.source = "untouched";
    if (const ReadError error = insert_oo_open_doc(template_path.c_str(), package)) {
        check_error(error, package);
        return 0;
    }
    check_bytes_once(package, size);
    // An entry the reader took that libzip cannot write (an encrypted one, data that does not
    // inflate) ends the fill in the writer's stop, naming libzip's code.
    const std::string stop = lumba_test::abort_text([&] { insert_oo_close_doc(package, target_path.c_str()); });
    if (!stop.empty()) {
        if (stop.rfind("Return value ", 0) != 0) fault("The writer stopped with \"" + stop + "\"");
        return 0;
    }
    OdfPackage again;
    if (const ReadError error = insert_oo_open_doc(target_path.c_str(), again))
        fault("The written package does not read: " + error.message);
    const std::string before = listing(package), after = listing(again);
    if (before != after) fault("The written package holds other entries:\n" + before + "---- read again:\n" + after);
    return 0;
}
