// The reader of an OpenDocument package: the template opened through a descriptor of ours, its
// entries checked before anything is inflated, and the parts the filling changes read into memory.
// The writer is odf_package_writer.cpp. See odf_package.h.
#include "odf_package.h"
#include "odf_package_parts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <zip.h>

#include "message.h"
#include "misc.h"
#include "odf_layout.h"
#include "odf_tree.h"
#include "read_error.h"
#include "shared_files.h"
#include "signals.h"

namespace {

struct ZipFileClose {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// What the filling reads and changes; every other entry is copied as it is stored.
constexpr std::array<std::string_view, 5> READ_PARTS = {ODF_MIMETYPE, ODF_MANIFEST, "content.xml", "styles.xml",
                                                        "meta.xml"};

// libzip could not read the archive, or the entry called entry in it (nullptr: none in
// particular), for the cause error gives. A signal that stopped the reading is acted on; running
// out of memory takes the run-time's road for that (the caller releases what it holds before the
// report is made); anything else is the reader's error, whose text gives libzip's code and its
// cause (a bad CRC, an encrypted entry, a damaged directory), the document and the entry.
ReadError unzip_failed(zip_error_t *error, const char *source, const char *entry = nullptr)
{
    check_signals();
    const int code = zip_error_code_zip(error);
    if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
    const std::string in = entry ? std::string(" (entry ") + entry + ")" : std::string();
    return read_error(OdfPackageCode::Unreadable, 0,
                      "Return value %d when attempting to unzip the OpenOffice document %s%s: %s", code, source,
                      in.c_str(), zip_error_strerror(error));
}

// The same for a failure told by its code alone (and errno, for a system error).
ReadError unzip_failed(int code, const char *source, const char *entry = nullptr)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ReadError failed;
    try {
        failed = unzip_failed(&error, source, entry);
    } catch (...) {
        zip_error_fini(&error);
        throw;
    }
    zip_error_fini(&error);
    return failed;
}

// A name that stays inside the package: relative, no component "..", and no backslash, which
// unpackers on other systems take for a separator.
bool inside(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// True unless the archive marks the entry a Unix object other than a file or directory (a
// symbolic link above all, which would lead an unpacking anywhere).
bool plain(zip_t *za, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0) return false;
    if (system != ZIP_OPSYS_UNIX) return true;
    // Many archivers store only the permission bits: no file type counts as a plain file.
    const mode_t mode = attributes >> 16;
    return (mode & S_IFMT) == 0 || S_ISREG(mode) || S_ISDIR(mode);
}

bool read_part(std::string_view name)
{
    for (std::string_view p : READ_PARTS)
        if (p == name) return true;
    return false;
}

// Reads a part into data piece by piece: never more than it declares (which the caller has held
// against the limit), whatever its compressed data inflates to.
ReadError read_entry(zip_t *za, zip_uint64_t index, const zip_stat_t &st, const char *source, std::string &data)
{
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(za, index, 0));
    if (!file) return unzip_failed(zip_get_error(za), source, st.name);
    data.clear();
    data.reserve(st.size);
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
        if (n < 0) return unzip_failed(zip_file_get_error(file.get()), source, st.name);
        if (n == 0) break;
        if (static_cast<zip_uint64_t>(n) > st.size - data.size())
            return read_error(OdfPackageCode::InflatesMore, 0,
                              "Entry %s of the OpenOffice document %s refused: it inflates to more than the %llu bytes "
                              "it declares",
                              st.name, source, static_cast<unsigned long long>(st.size));
        data.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (data.size() != st.size)
        return read_error(OdfPackageCode::InflatesFewer, 0,
                          "Entry %s of the OpenOffice document %s refused: it inflates to fewer than the %llu bytes it "
                          "declares",
                          st.name, source, static_cast<unsigned long long>(st.size));
    return {};
}

// The sizes an entry declares, held against the limits before anything of it is read: what it
// inflates to, and for an entry copied as it is stored its compressed bytes (in stored), which an
// entry declaring a byte may hold by the megabyte.
ReadError check_sizes(const zip_stat_t &st, bool parsed, bool copied, zip_uint64_t *total, zip_uint64_t *stored,
                      const char *source)
{
    const auto size = static_cast<unsigned long long>(st.size);
    if (st.size > ODF_ENTRY_LIMIT)
        return read_error(OdfPackageCode::EntryTooLarge, 0,
                          "Entry %s of the OpenOffice document %s refused: it inflates to %llu bytes, above the limit "
                          "of %llu bytes for an entry",
                          st.name, source, size, static_cast<unsigned long long>(ODF_ENTRY_LIMIT));
    if (parsed && st.size > ODF_PART_LIMIT)
        return read_error(OdfPackageCode::PartTooLarge, 0,
                          "Entry %s of the OpenOffice document %s refused: it inflates to %llu bytes, above the limit "
                          "of %llu bytes for a part that is filled",
                          st.name, source, size, static_cast<unsigned long long>(ODF_PART_LIMIT));
    *total += st.size;  // no wrap: each term is below ODF_ENTRY_LIMIT
    if (*total > ODF_PACKAGE_LIMIT)
        return read_error(OdfPackageCode::PackageTooLarge, 0,
                          "Entry %s of the OpenOffice document %s refused: with it the package inflates to more than "
                          "the limit of %llu bytes",
                          st.name, source, static_cast<unsigned long long>(ODF_PACKAGE_LIMIT));
    if (!copied) return {};
    if (st.comp_size > ODF_PACKAGE_LIMIT - *stored)
        return read_error(OdfPackageCode::PackageTooLarge, 0,
                          "Entry %s of the OpenOffice document %s refused: with it the package holds more than the "
                          "limit of %llu bytes of compressed data",
                          st.name, source, static_cast<unsigned long long>(ODF_PACKAGE_LIMIT));
    *stored += st.comp_size;
    return {};
}

// The media type the manifest gives the package's root into media, empty when it gives none.
ReadError root_media_type(const OdfEntry &manifest, std::string &media)
{
    IooTree tree;
    if (const ReadError error = insert_oo_parse_xml(manifest.data, tree, manifest.name))
        return read_error(OdfPackageCode::Manifest, error.offset, "%s", error.message.c_str());
    for (const IooNode_t *n = tree.get(); n; n = n->next) {
        if (n->type != IOO_TAG_MANIFEST) continue;
        for (const IooNode_t *e = n->content; e; e = e->next) {
            const IooAttr_t *path = ioo_find_attr(e, "manifest:full-path");
            const IooAttr_t *type = ioo_find_attr(e, "manifest:media-type");
            if (e->name == "manifest:file-entry" && path && path->value && odf_unquoted(*path->value) == "/" && type &&
                type->value) {
                media = odf_unquoted(*type->value);
                return {};
            }
        }
    }
    return {};
}

// The template, read through a descriptor of ours, so that below a shared directory only a
// document of our own (or root's) is opened, never through a link, and no FIFO is waited on.
// libzip seeks and reads a few bytes at a time (the directory, each entry's header, the data of an
// entry in blocks): the bytes come from a window of the file read at its offset, and the position
// is kept here, so a seek costs no system call.
struct TemplateFile {
    static constexpr std::size_t WINDOW = 64 * 1024;
    TemplateFile(int descriptor, const struct stat &st) : fd(descriptor)
    {
        zip_error_init(&error);
        zip_stat_init(&stat);
        stat.valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        stat.size = static_cast<zip_uint64_t>(st.st_size);
        stat.mtime = st.st_mtime;
    }
    ~TemplateFile()
    {
        close(fd);
        zip_error_fini(&error);
    }
    TemplateFile(const TemplateFile &) = delete;
    TemplateFile &operator=(const TemplateFile &) = delete;

    int fd;
    zip_stat_t stat;
    zip_error_t error;
    zip_uint64_t offset = 0;
    std::array<char, WINDOW> window;  // [0, held) are the file's bytes from window_at; not cleared
    zip_uint64_t window_at = 0;
    std::size_t held = 0;
};

// Reads into buffer at offset; the bytes read, 0 at the end, -1 with errno set.
ssize_t read_at(int fd, char *buffer, std::size_t length, zip_uint64_t offset)
{
    for (;;) {
        const ssize_t n = pread(fd, buffer, length, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR || pending_signal) return n;
    }
}

zip_int64_t template_read(TemplateFile *f, char *data, std::size_t length)
{
    // libzip reads the entries it copies through here, a block at a time.
    if (pending_signal) return odf_cancelled(&f->error);
    if (f->offset < f->window_at || f->offset >= f->window_at + f->held) {
        // Large reads go straight to the caller.
        if (length >= TemplateFile::WINDOW) {
            const ssize_t n = read_at(f->fd, data, length, f->offset);
            if (n < 0) {
                zip_error_set(&f->error, ZIP_ER_READ, errno);
                return -1;
            }
            f->offset += static_cast<zip_uint64_t>(n);
            return n;
        }
        const ssize_t n = read_at(f->fd, f->window.data(), f->window.size(), f->offset);
        if (n < 0) {
            zip_error_set(&f->error, ZIP_ER_READ, errno);
            return -1;
        }
        f->window_at = f->offset;
        f->held = static_cast<std::size_t>(n);
        if (n == 0) return 0;
    }
    const std::size_t from = f->offset - f->window_at;
    const std::size_t n = std::min(length, f->held - from);
    std::memcpy(data, f->window.data() + from, n);
    f->offset += n;
    return static_cast<zip_int64_t>(n);
}

zip_int64_t template_file(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *f = static_cast<TemplateFile *>(userdata);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_OPEN: f->offset = 0; return 0;
    case ZIP_SOURCE_READ: return template_read(f, static_cast<char *>(data), length);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(f->offset, f->stat.size, data, length, &f->error);
        if (to < 0) return -1;
        f->offset = static_cast<zip_uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(f->offset);
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &f->error);
        if (!st) return -1;
        *st = f->stat;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error, data, length);
    case ZIP_SOURCE_FREE: delete f; return 0;
    default: zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

ReadError not_package(const char *source, const char *why)
{
    return read_error(OdfPackageCode::NotPackage, 0, "The OpenOffice document %s is not an OpenDocument package: %s",
                      source, why);
}

// Entries whose bytes overlap are how a small template declares an enormous document (thousands of
// entries naming one blob of megabytes, each copied in full): the bytes of every entry, its local
// header and its data, must be its own and end before the central directory.
ReadError check_layout(zip_t *za, int fd, const struct stat &st, const char *source)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count <= 0) return not_package(source, "it holds no entries");
    std::vector<OdfListed> listed;
    listed.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t entry;
        const char *name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
        if (!name || zip_stat_index(za, i, 0, &entry) != 0 || !(entry.valid & ZIP_STAT_COMP_SIZE))
            return unzip_failed(zip_get_error(za), source, name);
        listed.push_back({name, entry.comp_size});
    }
    OdfLayout layout;
    if (!odf_read_layout(fd, static_cast<std::uint64_t>(st.st_size), listed, layout))
        return unzip_failed(ZIP_ER_INCONS, source);
    std::vector<std::size_t> order(listed.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        if (layout.entries[i].header && layout.entries[i].end > layout.directory)
            return read_error(OdfPackageCode::Overlapping, 0,
                              "Entry %s of the OpenOffice document %s refused: its data run into the package's "
                              "directory",
                              zip_get_name(za, i, 0), source);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return layout.entries[a].start < layout.entries[b].start; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const OdfEntryBytes &before = layout.entries[order[k - 1]], &after = layout.entries[order[k]];
        if (after.start < before.end)
            return read_error(OdfPackageCode::Overlapping, 0,
                              "Entry %s of the OpenOffice document %s refused: its bytes overlap those of entry %s",
                              zip_get_name(za, order[k], 0), source, zip_get_name(za, order[k - 1], 0));
    }
    // An entry without a local header inside another's data was refused above as overlapping it;
    // one elsewhere cannot be read.
    for (const OdfEntryBytes &e : layout.entries)
        if (!e.header) return unzip_failed(ZIP_ER_INCONS, source);
    return {};
}

// Opens the template into package.
ReadError open_template(const char *source, OdfPackage &package)
{
    const int fd = open_to_read(source);
    if (fd < 0) return unzip_failed(errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, source);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return unzip_failed(ZIP_ER_READ, source);
    }
    if (st.st_size == 0) {
        close(fd);
        return not_package(source, "it is empty");
    }
    auto file = std::make_unique<TemplateFile>(fd, st);  // which closes fd from now on
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *reader = zip_source_function_create(template_file, file.get(), &error);
    if (reader) file.release();  // freed with the source
    zip_t *za = reader ? zip_open_from_source(reader, ZIP_RDONLY, &error) : nullptr;
    if (!za) {
        if (reader) zip_source_free(reader);
        ReadError failed = unzip_failed(&error, source);
        zip_error_fini(&error);
        return failed;
    }
    zip_error_fini(&error);
    package.archive.reset(za);
    // The descriptor stays open with the archive.
    return check_layout(za, fd, st, source);
}

// The entries' names and sizes, each checked before anything is inflated.
ReadError list_entries(OdfPackage &package)
{
    zip_t *za = package.archive.get();
    const char *source = package.source.c_str();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::set<std::string> names;
    zip_uint64_t total = 0, stored = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_COMP_SIZE))
            return unzip_failed(zip_get_error(za), source, zip_get_name(za, index, ZIP_FL_ENC_RAW));
        const std::string_view name = st.name;
        if (!inside(name))
            return read_error(OdfPackageCode::OutsideName, 0,
                              "Entry %s of the OpenOffice document %s refused: its name leads outside the package",
                              st.name, source);
        if (!plain(za, index))
            return read_error(OdfPackageCode::NotPlain, 0,
                              "Entry %s of the OpenOffice document %s refused: it is not a plain file or directory",
                              st.name, source);
        if (!names.emplace(name).second)
            return read_error(OdfPackageCode::Duplicate, 0,
                              "Entry %s of the OpenOffice document %s refused: the package holds two entries of that "
                              "name",
                              st.name, source);
        const bool parsed = read_part(name);
        OdfEntry entry;
        entry.name = name;
        entry.directory = name.back() == '/';
        entry.index = index;
        entry.in_source = !entry.directory && !parsed;
        if (ReadError error = check_sizes(st, parsed, entry.in_source, &total, &stored, source)) return error;
        package.entries.push_back(std::move(entry));
    }
    return {};
}

// Reads the part e into its data, checked as every part the filling reads.
ReadError read_part_data(zip_t *za, OdfEntry &e, const char *source)
{
    zip_stat_t st;
    if (zip_stat_index(za, e.index, 0, &st) != 0) return unzip_failed(zip_get_error(za), source, e.name.c_str());
    if (ReadError error = read_entry(za, e.index, st, source, e.data)) return error;
    // A part cut short at such a byte would lose the rest of the letter without a word.
    if (e.name == ODF_MIMETYPE) return {};
    if (const ReadError bytes = ioo_check_bytes(e.data))
        return read_error(OdfPackageCode::NotXml, bytes.offset, "Entry %s of the OpenOffice document %s refused: %s",
                          e.name.c_str(), source, bytes.message.c_str());
    e.as_read = true;
    return {};
}

ReadError read_package(const char *source, OdfPackage &package)
{
    package.source = source;
    if (ReadError error = open_template(source, package)) return error;
    if (ReadError error = list_entries(package)) return error;
    // Read once every entry has passed: a refusal comes before anything is inflated.
    for (OdfEntry &e : package.entries)
        if (!e.directory && !e.in_source)
            if (ReadError error = read_part_data(package.archive.get(), e, source)) return error;
    if (!odf_entry(package, ODF_MIMETYPE))
        if (const OdfEntry *manifest = odf_entry(package, ODF_MANIFEST)) {
            std::string media;
            if (ReadError error = root_media_type(*manifest, media)) return error;
            if (!media.empty())
                package.entries.insert(package.entries.begin(),
                                       OdfEntry{ODF_MIMETYPE, std::move(media), false, {}, false, 0});
        }
    return {};
}

}  // namespace

ReadError insert_oo_open_doc(const char *source, OdfPackage &package)
{
    try {
        OdfPackage read;
        ReadError error = read_package(source, read);
        if (!error) package = std::move(read);
        return error;
    } catch (const std::bad_alloc &) {
        // What the archive took is released by now, so the report has room to be made.
        Abort("Out of memory");
    }
}

ReadError odf_read_part(OdfPackage &package, OdfEntry &entry)
{
    if (!entry.in_source) return {};
    zip_t *za = package.archive.get();
    const char *source = package.source.c_str();
    zip_stat_t st;
    if (zip_stat_index(za, entry.index, 0, &st) != 0)
        return unzip_failed(zip_get_error(za), source, entry.name.c_str());
    // Its size counts in the package's totals already, as an entry copied.
    zip_uint64_t total = 0, stored = 0;
    if (ReadError error = check_sizes(st, true, false, &total, &stored, source)) return error;
    OdfEntry read = entry;
    if (ReadError error = read_part_data(za, read, source)) return error;
    entry.data = std::move(read.data);
    entry.in_source = false;
    return {};
}
