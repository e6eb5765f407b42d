// Opening and writing files by name where other users can write too.
//
// In a world-writable sticky directory (PPATH/temp, /tmp) another user may plant a symbolic link,
// a directory, a FIFO or a file of their own under any name the run is about to use; so may they
// in a directory below one that they may write. Such a directory is exposed. Every path is walked
// one component at a time from the root, and in an exposed directory:
//   - no symbolic link is followed, not even for a directory on the way (ELOOP);
//   - a directory must be the run's own or root's (EACCES);
//   - the file itself must be the run's own regular file with one name (else ELOOP, EISDIR,
//     EINVAL or EACCES), and a FIFO is never waited on;
//   - a new file, or the new contents of a copy, are written under a temporary name of the run's
//     own (O_EXCL, made aside as below) in the walked directory and renamed into place relative
//     to it, so what lay under the name is replaced, never written through.
// Elsewhere links are followed as the kernel would follow them, but by the walk itself, so a link
// that leads into an exposed directory is seen for what it is. A path that never passes a shared
// directory is opened exactly as open(2) would open it.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// True when the file path names lies in an exposed directory: there the rules above apply.
bool in_exposed_directory(const char *path);

// A file opened by name under those rules.
class NamedFile {
public:
    // When new contents are put under the name: at once (the file appears empty, as open(2)
    // with O_CREAT or O_TRUNC makes it), or only by commit() once they are complete, so a
    // failure leaves the old file as it was. ON_COMMIT does so in exposed directories; ASIDE
    // everywhere: with O_TRUNC, outside exposed directories too, the new contents of a regular
    // file of the run's own with one name (or of a missing file) are written aside (see below)
    // and renamed over the name by commit(); what else is there (a device, a FIFO, another
    // user's file, a file with further names) is opened in place, as open(2) opens it.
    enum Placing { AT_ONCE, ON_COMMIT, ASIDE };

    NamedFile() = default;
    // flags and mode as for open(2); O_CLOEXEC is always added. In an exposed directory O_CREAT
    // of a missing file makes a new file (placed as asked), and so does O_TRUNC placed on commit;
    // any other open of an existing file opens it in place. Elsewhere the file is opened as
    // open(2) does and placing changes nothing. On failure ok() is false and errno is set.
    NamedFile(const char *path, int flags, mode_t mode, Placing placing = AT_ONCE);
    NamedFile(NamedFile &&other) noexcept;
    NamedFile &operator=(NamedFile &&other) noexcept;
    NamedFile(const NamedFile &) = delete;
    NamedFile &operator=(const NamedFile &) = delete;
    // Closes the descriptor (unless released) and removes a new file not yet in place.
    ~NamedFile();

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool exposed() const { return exposed_; }
    // Puts new contents in place under the name; true when there is nothing to place. False with
    // errno set when the rename fails (the temporary file is then removed).
    bool commit();
    // The descriptor becomes the caller's. A new file not yet placed is still placed by commit(),
    // or removed when this ends; its lock stays held until then, whenever the caller closes it.
    int release();
    // Makes a rename in the walked directory last (fsync of the directory); nothing outside
    // exposed directories.
    void sync_directory() const;
    // A name of the open file itself ("/proc/<pid>/fd/<n>") for an outside program of the same
    // user to read or write, whatever lies under the file's own name meanwhile.
    std::string descriptor_name() const;

private:
    void close_all();
    void release_lock();
    // ASIDE outside exposed directories: true when name in dir is written aside.
    bool write_aside(int dir, const std::string &name, int flags, mode_t mode);

    int fd_ = -1;
    int lock_ = -1;          // a duplicate of a released descriptor, holding the lock until placed
    int dir_ = -1;           // the walked final directory, when exposed
    std::string name_;       // the final name in dir_
    std::string temporary_;  // the new file's name in dir_ until it is placed
    bool replace_ = false;   // the new file replaces what is under the name
    bool exposed_ = false;
};

// Files written aside. What is to take a file's place (a copy, a filled document, a report) is
// written into a new file beside it and renamed over the name once complete, so a kill or a
// signal leaves the old file. Its name, ".<name>.lumba-aside.<six letters>" (the name cut to leave
// room), carries a mark no file of a user's bears by chance. The writer holds a lock (flock) on it
// for as long as it writes, taken before the file has that name: it is made under a name no sweep
// looks at, locked, then renamed. So the lock, not a process id (which says nothing across PID
// namespaces or hosts sharing the directory), tells a live writer. Before such a file is made, a
// sweep removes what killed writers left beside the same name: files with the mark that are
// regular files of the run's own user with one name and whose lock it can take; a live writer's,
// another user's, a link, a name without the mark or anything else is kept. The six letters are
// the first free of eight that depend on the user and the name alone (random ones only when all
// eight are taken). The sweep reads no more than SWEEP_NAMES names of the directory, and looks up
// those eight when it could not read them all: names others put in it by the million cost each
// write only so much and do not hide the user's own leftovers from the next write there (only
// eight planted under just those names would, for the writes made meanwhile). It ends at a signal,
// which the caller's next safe point acts on. Every file this run makes aside or as a work file is
// noted before it is made (a file that cannot be noted is not made), and what is still under its
// name when the run ends (its exit, a fatal report, a signal) is removed then (remove_run_files).
inline constexpr char ASIDE_MARK[] = "lumba-aside";
inline constexpr int SWEEP_NAMES = 16384;

// A new file beside name in the directory dir (a descriptor, or AT_FDCWD), made with O_CREAT,
// O_EXCL and O_NOFOLLOW, flags' access mode and O_APPEND, close-on-exec, and mode, and locked:
// the descriptor, with the new file's name in temporary; -1 with errno set. The lock goes with the
// last descriptor of the file: one closed before its rename is kept open (a duplicate) until then.
int create_aside(int dir, const std::string &name, int flags, mode_t mode, std::string &temporary);
// The same beside the file path names (outside exposed directories: NamedFile walks those);
// temporary is then the new file's path.
int create_aside(const char *path, int flags, mode_t mode, std::string &temporary);
// Removes the files made aside by this run that are still under their temporary names, and its
// work files still noted (below). Uses no memory of its own, so a fatal report from a signal
// handler may call it.
void remove_run_files();

// A work file of the run's own at path (a report's buffer): a new file (never what is there
// already, nor what a link names), readable and writable by its owner alone, locked (flock) for
// as long as its descriptor is open. It takes the name itself when that is free, or when what is
// there is a work file of the run's user that no process holds (one left by a killed run: it is
// removed); else it keeps a name of its own beside it, as a file written aside has. The
// descriptor (the caller's), with the path used in used; -1 with errno set. The run's end removes
// it, by whatever road it ends, until forget_work_file.
int create_work_file(const char *path, std::string &used);
// The work file open on fd is no longer the run's end's to remove (its owner removed it, or is
// about to): called while fd is still open.
void forget_work_file(int fd);

// open(2) under the rules: the descriptor (the caller's), or -1 with errno set. A new file is put
// in place at once.
int open_by_name(const char *path, int flags, mode_t mode);
// openat(2) (dir a descriptor, or AT_FDCWD) made again when a signal that the safe point lets pass
// ends its wait, as on a FIFO without a reader or a writer.
int open_waiting(int dir, const char *name, int flags, mode_t mode = 0);

// link(2), unlink(2) and mkdir(2) under the rules: in an exposed directory no link on the way is
// followed, a directory of another user is refused, and only an entry of our own is given a
// second name or removed; 0, or -1 with errno set.
int link_by_name(const char *from, const char *to);
int unlink_by_name(const char *path);
int mkdir_by_name(const char *path, mode_t mode);

// Reading by name. In an exposed directory a file is read only when it is a regular file of the
// run's own or root's with one name, reached without a link: a link is refused with ELOOP, a
// directory with EISDIR, a FIFO or device with EINVAL (it is never waited on), another user's file
// or one with further names with EACCES. It is opened without waiting and checked again on its
// descriptor, so what is read is what was checked. Elsewhere a file is opened as open(2) opens
// it; a signal that ends a wait in the open (a FIFO without a writer) is acted on at the safe
// point. O_RDONLY, O_CLOEXEC and O_NOCTTY are always given; flags may add O_NONBLOCK, which the
// descriptor then keeps. The descriptor (the caller's), or -1 with errno set.
int open_to_read(const char *path, int flags = 0);
// stat(2) of what open_to_read would open, refused the same way, without opening it; 0 or -1
// with errno set.
int stat_to_read(const char *path, struct stat *st);
