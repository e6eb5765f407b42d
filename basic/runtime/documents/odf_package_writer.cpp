// The writer of an OpenDocument package: its entries written with libzip as a new archive into a
// file beside the target, renamed over it once whole. See odf_package.h.
#include "odf_package.h"
#include "odf_package_parts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <zip.h>

#include "message.h"
#include "misc.h"
#include "shared_files.h"
#include "signals.h"

std::uint64_t odf_write_limit = ODF_PACKAGE_LIMIT;

namespace {

using ZipPtr = std::unique_ptr<zip_t, OdfArchiveDiscard>;

// Why the new archive could not be written: libzip's error (its code and cause), the entry it was
// adding when libzip told it there, and the text of a picture that could not be opened or of the
// bound the package passed, which is the stop's then.
struct WriteFailure {
    WriteFailure() { zip_error_init(&error); }
    ~WriteFailure() { zip_error_fini(&error); }
    WriteFailure(const WriteFailure &) = delete;
    WriteFailure &operator=(const WriteFailure &) = delete;

    // Takes the error from (libzip's own, which it keeps).
    void take(zip_error_t *from) { zip_error_set(&error, zip_error_code_zip(from), zip_error_code_system(from)); }

    zip_error_t error;
    std::string entry;
    std::string text;
};

// A signal that stopped the writing is acted on first; the caller has removed the new file. The
// stop gives libzip's code and its cause (a full disk, a file too large), the document and the
// entry.
[[noreturn]] void zip_failed(WriteFailure &failure, const char *target)
{
    check_signals();
    if (!failure.text.empty()) Abort("%s", failure.text.c_str());
    const int code = zip_error_code_zip(&failure.error);
    if (code == ZIP_ER_MEMORY) Abort("Out of memory");
    const std::string in = failure.entry.empty() ? std::string() : " (entry " + failure.entry + ")";
    Abort("Return value %d when attempting to zip the OpenOffice document %s%s: %s", code, target, in.c_str(),
          zip_error_strerror(&failure.error));
}

// The new archive's bytes go straight to the descriptor of its temporary file: libzip writes
// through this source instead of building the archive in memory or making a file of its own.
// libzip hands over a header or a compressed block at a time, and goes back to write each entry's
// header again once its data is written: the bytes are gathered in a window of the file, where a
// header written again is changed in place, and written in large pieces at their offsets. The
// position is kept here, so a seek or a tell costs no system call.
struct FdTarget {
    static constexpr std::size_t WINDOW = 64 * 1024;
    explicit FdTarget(int descriptor) : fd(descriptor) { zip_error_init(&error); }
    ~FdTarget() { zip_error_fini(&error); }
    FdTarget(const FdTarget &) = delete;
    FdTarget &operator=(const FdTarget &) = delete;

    int fd;
    zip_error_t error;
    std::array<char, WINDOW> window;  // the bytes held, [0, held), belong at offset `at`; not cleared
    std::size_t held = 0;
    zip_uint64_t at = 0;
    zip_uint64_t here = 0;   // where the next write goes
    zip_uint64_t size = 0;   // of the file, the bytes held included
    bool too_large = false;  // a write would have passed odf_write_limit
};

zip_int64_t fd_failed(FdTarget *t, int code)
{
    zip_error_set(&t->error, code, errno);
    return -1;
}

// Writes length bytes at offset; false with errno set.
bool write_at(int fd, const char *bytes, std::size_t length, zip_uint64_t offset)
{
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR && !pending_signal) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the bytes held; the window then begins where the next write goes.
bool flush(FdTarget *t)
{
    if (t->held && !write_at(t->fd, t->window.data(), t->held, t->at)) return false;
    t->held = 0;
    t->at = t->here;
    return true;
}

zip_int64_t target_write(FdTarget *t, const char *bytes, std::size_t length)
{
    // Each piece libzip hands over is a block at most: the safe point is never far.
    if (pending_signal) return odf_cancelled(&t->error);
    if (length > odf_write_limit || t->here > odf_write_limit - length) {
        t->too_large = true;
        zip_error_set(&t->error, ZIP_ER_WRITE, EFBIG);
        return -1;
    }
    // Outside the bytes held, or beyond the window: what is held goes out first.
    if (t->here < t->at || t->here > t->at + t->held || t->here - t->at + length > FdTarget::WINDOW) {
        if (!flush(t)) return fd_failed(t, ZIP_ER_WRITE);
        if (length >= FdTarget::WINDOW) {
            if (!write_at(t->fd, bytes, length, t->here)) return fd_failed(t, ZIP_ER_WRITE);
            t->here += length;
            t->at = t->here;
            t->size = std::max(t->size, t->here);
            return static_cast<zip_int64_t>(length);
        }
    }
    const std::size_t offset = t->here - t->at;
    std::memcpy(t->window.data() + offset, bytes, length);
    t->held = std::max(t->held, offset + length);
    t->here += length;
    t->size = std::max(t->size, t->here);
    return static_cast<zip_int64_t>(length);
}

zip_int64_t fd_target(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *t = static_cast<FdTarget *>(userdata);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
        // A new, empty archive.
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &t->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->valid |= ZIP_STAT_SIZE;
        st->size = 0;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
        auto *args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &t->error);
        if (!args) return -1;
        return zip_source_seek_compute_offset(0, 0, data, length, &t->error) < 0 ? -1 : 0;
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE: return 0;  // the caller keeps, places or removes the file
    case ZIP_SOURCE_BEGIN_WRITE:
        // The file is new and empty.
        t->held = 0;
        t->at = t->here = t->size = 0;
        return 0;
    case ZIP_SOURCE_COMMIT_WRITE: return flush(t) ? 0 : fd_failed(t, ZIP_ER_WRITE);
    case ZIP_SOURCE_WRITE: return target_write(t, static_cast<const char *>(data), length);
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(t->here, t->size, data, length, &t->error);
        if (to < 0) return -1;
        t->here = static_cast<zip_uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(t->here);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&t->error, data, length);
    default: zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// A picture goes into the new archive from a descriptor of ours, so that below a shared directory
// only a file of our own (or root's) is taken, never one reached through a link. It is opened only
// while libzip copies it: however many pictures a package takes, one descriptor at a time.
struct PictureFile {
    std::string path;
    zip_stat_t st;         // its size and time, as found when it was added
    std::string *failure;  // where the text of a failure to open it goes, for the stop
    int fd = -1;
    zip_error_t error;
};

zip_int64_t picture_failed(PictureFile *p, int code)
{
    if (p->failure->empty()) *p->failure = "Error " + misc_get_error() + " when attempting to open " + p->path;
    zip_error_set(&p->error, code, errno);
    return -1;
}

zip_int64_t picture_file(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *p = static_cast<PictureFile *>(userdata);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_OPEN: p->fd = open_to_read(p->path.c_str()); return p->fd < 0 ? picture_failed(p, ZIP_ER_OPEN) : 0;
    case ZIP_SOURCE_READ:
        // A read that a signal interrupts (a picture on a stalled pipe or mount) ends here.
        for (;;) {
            if (pending_signal) return odf_cancelled(&p->error);
            const ssize_t n = read(p->fd, data, length);
            if (n >= 0) return n;
            if (errno != EINTR) return picture_failed(p, ZIP_ER_READ);
        }
    case ZIP_SOURCE_CLOSE:
        if (p->fd >= 0) close(p->fd);
        p->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &p->error);
        if (!st) return -1;
        *st = p->st;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&p->error, data, length);
    case ZIP_SOURCE_FREE:
        if (p->fd >= 0) close(p->fd);
        zip_error_fini(&p->error);
        delete p;
        return 0;
    default: zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// The picture's source, or nullptr with its failure told (a picture that cannot be opened, or
// libzip's error in za).
zip_source_t *picture_source(zip_t *za, const std::string &file, std::string *failure)
{
    // Opened here once, to find its size and to stop before anything is written when it cannot be.
    const int fd = open_to_read(file.c_str());
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *failure = "Error " + misc_get_error() + " when attempting to open " + file;
        if (fd >= 0) close(fd);
        return nullptr;
    }
    close(fd);
    auto picture = std::make_unique<PictureFile>();
    picture->path = file;
    zip_stat_init(&picture->st);
    picture->st.valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    picture->st.size = static_cast<zip_uint64_t>(st.st_size);
    picture->st.mtime = st.st_mtime;
    picture->failure = failure;
    zip_error_init(&picture->error);
    zip_source_t *source = zip_source_function(za, picture_file, picture.get());
    if (source) picture.release();  // freed with the source
    return source;
}

// Adds one entry to the new archive; false with failure told (libzip's error, the entry, the text
// of a picture that could not be opened).
bool add_entry(zip_t *za, const OdfPackage &package, const OdfEntry &entry, WriteFailure &failure)
{
    const auto failed = [&](zip_error_t *error) {
        failure.take(error);
        failure.entry = entry.name;
        return false;
    };
    zip_int64_t index;
    zip_int32_t method = ZIP_CM_DEFAULT;
    if (entry.directory) {
        index = zip_dir_add(za, entry.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
        zip_source_t *source;
        if (!entry.file.empty()) {
            source = picture_source(za, entry.file, &failure.text);
            if (!source && !failure.text.empty()) return false;
        } else if (entry.in_source || entry.as_read) {
            // The whole entry: libzip copies its compressed bytes as they are, never inflated.
            source = zip_source_zip(za, package.archive.get(), entry.index, 0, 0, -1);
            zip_stat_t st;
            if (zip_stat_index(package.archive.get(), entry.index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD))
                method = st.comp_method;
        } else {
            source = zip_source_buffer(za, entry.data.data(), entry.data.size(), 0);
        }
        if (!source) return failed(zip_get_error(za));
        index = zip_file_add(za, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) zip_source_free(source);
    }
    if (index < 0) return failed(zip_get_error(za));
    // The format asks for the media type as the first entry, uncompressed, so that a reader can
    // recognise the package from its first bytes. A stored entry that is copied stays stored, as
    // a deflated one stays deflated.
    if (entry.name == ODF_MIMETYPE) method = ZIP_CM_STORE;
    if (method == ZIP_CM_STORE && zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
        return failed(zip_get_error(za));
    // What is deflated anew (the filled parts, pictures) is deflated at DEFLATE_LEVEL, where libzip
    // would take zlib's best compression.
    if (method == ZIP_CM_DEFAULT && !entry.directory &&
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, DEFLATE_LEVEL) != 0)
        return failed(zip_get_error(za));
    return true;
}

// Writes the package's entries as a new archive into fd: "mimetype" first and stored. False with
// failure told, the text of the bound the package would pass among it: the caller removes the file
// before it ends the run.
bool write_archive(const OdfPackage &package, int fd, const char *target, WriteFailure &failure)
{
    FdTarget sink(fd);
    zip_source_t *source = zip_source_function_create(fd_target, &sink, &failure.error);
    if (!source) return false;
    ZipPtr za(zip_open_from_source(source, ZIP_TRUNCATE, &failure.error));
    if (!za) {
        zip_source_free(source);
        return false;
    }
    bool written = true;
    for (const OdfEntry &e : package.entries)
        if (written && e.name == ODF_MIMETYPE) written = add_entry(za.get(), package, e, failure);
    for (const OdfEntry &e : package.entries)
        if (written && e.name != ODF_MIMETYPE) written = add_entry(za.get(), package, e, failure);
    if (written && zip_close(za.get()) != 0) {
        failure.take(zip_get_error(za.get()));
        written = false;
    }
    if (written) za.release();  // zip_close freed it
    za.reset();
    if (!written && sink.too_large) {
        char *text = g_strdup_printf("Writing the OpenOffice document %s stopped: it grows past the limit of %llu "
                                     "bytes for a package",
                                     target, static_cast<unsigned long long>(odf_write_limit));
        failure.text = text;
        g_free(text);
    }
    return written;
}

[[noreturn]] void write_failed(const char *target)
{
    Abort("Error %s when attempting to write the OpenOffice document %s", misc_get_error().c_str(), target);
}

// Gives the new file the old target's owner where permitted and its mode. A group that cannot be
// carried over takes no group permission with it: the new file is never more open than the old.
bool carry_protection(int fd, const struct stat &old)
{
    mode_t mode = old.st_mode & 07777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
        mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    return fchmod(fd, mode) == 0;
}

// Writes the package under target: into a new file beside it, renamed over it once complete, so
// a failure leaves an old target whole. The new file has the old target's protection before a
// byte is written. Where other users can write, the shared files' rules apply (no link followed
// on the way, nothing of another user's replaced or written).
void replace_target(const OdfPackage &package, const char *target)
{
    insert_oo_check_target(target);
    if (in_exposed_directory(target)) {
        NamedFile file(target, O_WRONLY | O_CREAT | O_TRUNC, 0666, NamedFile::ON_COMMIT);
        if (!file.ok()) write_failed(target);
        WriteFailure failure;
        if (!write_archive(package, file.fd(), target, failure)) {
            file = NamedFile();  // removes the new file: ending the run unwinds nothing
            zip_failed(failure, target);
        }
        // A signal met once the last byte was written still leaves the old document.
        if (pending_signal) {
            file = NamedFile();
            check_signals();
        }
        if (!file.commit()) write_failed(target);
        return;
    }
    struct stat old;
    const bool exists = stat(target, &old) == 0 && S_ISREG(old.st_mode);
    std::string temporary;
    // Owner only until the old target's protection is carried over; a new target gets the mode a
    // new file gets.
    int fd = create_aside(target, O_RDWR, exists ? 0600 : 0666, temporary);
    if (fd < 0) write_failed(target);
    const auto remove = [&] {
        const int saved = errno;
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        errno = saved;
    };
    if (exists && !carry_protection(fd, old)) {
        remove();
        write_failed(target);
    }
    WriteFailure failure;
    if (!write_archive(package, fd, target, failure)) {
        remove();
        zip_failed(failure, target);
    }
    if (pending_signal) {
        remove();
        fd = -1;
        check_signals();
    }
    // A duplicate keeps the new file locked from its close to its rename (see create_aside).
    const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const bool closed = close(fd) == 0;
    fd = held;
    if (!closed || rename(temporary.c_str(), target) != 0) {
        remove();
        write_failed(target);
    }
    close(held);
}
}  // namespace

void insert_oo_close_doc(const OdfPackage &package, const char *target) { replace_target(package, target); }

void insert_oo_check_target(const char *target)
{
    struct stat st;
    if (lstat(target, &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return;
    const char *kind = S_ISDIR(st.st_mode)    ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "no regular file";
    Abort("The OpenOffice document %s is not written: it is %s, not a regular file", target, kind);
}
