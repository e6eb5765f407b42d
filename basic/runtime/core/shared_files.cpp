// Opening and writing files by name without following what another user planted in a shared
// directory (see shared_files.h).
#include "shared_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "signals.h"

namespace {

constexpr int LINKS_MAX = 40;  // links followed on one walk, as the kernel allows

bool shared_directory(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
}

// Whether a user other than us (or root) may add, remove or rename entries of the directory.
bool others_may_write(const struct stat &st)
{
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return true;
    return st.st_uid != geteuid() && st.st_uid != 0 && (st.st_mode & S_IWUSR);
}

// Why an existing entry of an exposed directory is not a file of the run's own (or, for a read,
// of root's), or 0.
int refusal(const struct stat &st, bool root_too = false)
{
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    const bool owner = st.st_uid == geteuid() || (root_too && st.st_uid == 0);
    if (!owner || st.st_nlink != 1) return EACCES;
    return 0;
}

}  // namespace

int open_waiting(int dir, const char *name, int flags, mode_t mode)
{
    int fd;
    do fd = openat(dir, name, flags, mode);
    while (fd < 0 && interrupted(errno));
    return fd;
}

namespace {

// The components of path, in order, without empty ones.
std::deque<std::string> components(const std::string &path)
{
    std::deque<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// A path walked from the root, one directory descriptor (O_PATH) per level.
//
// A directory is exposed when it is shared (world-writable and sticky), or lies below a shared
// one and another user may write it. Only there can a name be another user's doing, so only
// there is a link refused and a directory of another user too. A directory of our own that no
// one else may write, even below a shared one, holds only what we (or root) put there: its links
// are followed, by the walk itself, so their targets are walked by the same rules.
class Walk {
public:
    Walk(const char *path, bool follow_last) { walk(path, follow_last); }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;
    ~Walk()
    {
        for (const Level &l : levels_)
            if (l.fd >= 0) close(l.fd);
    }

    // A shared directory was passed: the path is not opened by open(2) again.
    bool passed_shared() const { return passed_; }
    // The final component lies in an exposed directory, or the walk failed in one.
    bool exposed() const { return error_ ? failed_exposed_ : !levels_.empty() && levels_.back().exposed; }
    int error() const { return error_; }
    // The final component, "" when the path names a directory ("/", "a/.", "a/").
    const std::string &last() const { return last_; }
    int directory() const { return levels_.back().fd; }
    // The final directory's descriptor becomes the caller's.
    int take_directory() { return std::exchange(levels_.back().fd, -1); }

private:
    struct Level {
        int fd;
        bool exposed;
    };

    bool fail(int error)
    {
        failed_exposed_ = !levels_.empty() && levels_.back().exposed;
        error_ = error;
        return false;
    }

    void up()
    {
        close(levels_.back().fd);
        levels_.pop_back();
    }

    // Puts the link's target in front of what is left of the walk.
    bool follow(const std::string &name, std::deque<std::string> &rest)
    {
        if (++links_ > LINKS_MAX) return fail(ELOOP);
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlinkat(directory(), name.c_str(), target.data(), target.size());
        if (n < 0) return fail(errno);
        if (static_cast<std::size_t>(n) >= target.size()) return fail(ENAMETOOLONG);
        target.resize(static_cast<std::size_t>(n));
        if (target.empty()) return fail(ENOENT);
        if (target.front() == '/')
            while (levels_.size() > 1) up();
        std::deque<std::string> parts = components(target);
        // A target ending in "/" names a directory: kept so for the last component.
        if (target.back() == '/' && rest.empty()) parts.push_back(".");
        rest.insert(rest.begin(), parts.begin(), parts.end());
        return true;
    }

    // One directory further down.
    bool descend(const std::string &name, std::deque<std::string> &rest)
    {
        const bool exposed_here = exposed();
        struct stat st;
        if (fstatat(directory(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
        if (S_ISLNK(st.st_mode)) return exposed_here ? fail(ELOOP) : follow(name, rest);
        // Opened without following a link, so a directory swapped for a link since the look
        // above is refused rather than followed; the checks are made on what was opened.
        const int fd = openat(directory(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        int error = fstat(fd, &st) != 0 ? errno : 0;
        // Root's directories are trusted as the shared directory itself is.
        if (!error && exposed_here && st.st_uid != geteuid() && st.st_uid != 0) error = EACCES;
        if (error) {
            close(fd);
            return fail(error);
        }
        if (shared_directory(st)) passed_ = true;
        levels_.push_back({fd, passed_ && (shared_directory(st) || others_may_write(st))});
        return true;
    }

    void walk(const char *path, bool follow_last)
    {
        std::string full = path ? path : "";
        if (full.empty()) {
            fail(ENOENT);
            return;
        }
        // A relative path is walked from the root through the working directory's real path,
        // so a working directory below a shared one is known as such.
        if (full.front() != '/') {
            char *cwd = getcwd(nullptr, 0);
            if (!cwd) {
                fail(errno);
                return;
            }
            full = std::string(cwd) + "/" + full;
            std::free(cwd);
        }
        const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            fail(errno);
            return;
        }
        levels_.push_back({root, false});
        std::deque<std::string> rest = components(full);
        if (full.back() == '/') rest.push_back(".");
        while (!rest.empty()) {
            std::string name = std::move(rest.front());
            rest.pop_front();
            last_.clear();
            if (name == ".") continue;
            if (name == "..") {
                // Links were followed by the walk itself, so the level above is the real parent.
                if (levels_.size() > 1) up();
                continue;
            }
            if (rest.empty()) {
                struct stat st;
                const bool link =
                    fstatat(directory(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                if (link && follow_last && !exposed()) {
                    if (!follow(name, rest)) return;
                    continue;
                }
                last_ = name;
                return;
            }
            if (!descend(name, rest)) return;
        }
    }

    std::vector<Level> levels_;
    std::string last_;
    bool passed_ = false;
    bool failed_exposed_ = false;
    int error_ = 0;
    int links_ = 0;
};

constexpr char SUFFIX_LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t SUFFIX_BASE = sizeof SUFFIX_LETTERS - 1;

// Six random letters and digits for a temporary name.
std::string random_suffix()
{
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        for (unsigned char &b : bytes) b = static_cast<unsigned char>(std::rand());
    std::string s;
    for (const unsigned char b : bytes) s += SUFFIX_LETTERS[b % SUFFIX_BASE];
    return s;
}

// The k-th of the user's own six letters for what is written aside beside name: the same in every
// run of the user (FNV-1a over the user, k and the name).
std::string own_suffix(const std::string &name, int k)
{
    std::uint64_t hash = 0xcbf29ce484222325;
    const auto mix = [&](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3; };
    const uid_t user = geteuid();
    for (std::size_t i = 0; i < sizeof user; ++i) mix(static_cast<unsigned char>(user >> (8 * i)));
    mix(static_cast<unsigned char>(k));
    for (const char c : name) mix(static_cast<unsigned char>(c));
    std::string s;
    for (int i = 0; i < 6; ++i, hash /= SUFFIX_BASE) s += SUFFIX_LETTERS[hash % SUFFIX_BASE];
    return s;
}

// ---- Files written aside ---------------------------------------------------------------------------

constexpr int ASIDE_TRIES = 100;
// A file made aside takes the first free one of OWN_NAMES names of its user's own for the name it
// is to replace, and a random one only when all are taken: so a later write finds what its user's
// killed writes left by looking at those names, however many others the directory holds.
constexpr int OWN_NAMES = 8;
// The mark of a file made aside before it is locked: no sweep looks at such a name.
constexpr char NASCENT_MARK[] = "lumba-new";
// The room a name keeps in ".<name>.<mark>.<six letters>".
constexpr std::size_t ASIDE_NAME_ROOM = NAME_MAX - (sizeof ASIDE_MARK - 1) - 9;

// ".<name>.<mark>." beside name.
std::string aside_stem(const std::string &name, const char *mark)
{
    // '.', not ".": GCC 12 at -O3 warns, wrongly, of an overlapping copy (-Wrestrict).
    return '.' + name.substr(0, ASIDE_NAME_ROOM) + "." + mark + ".";
}

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether entry is a name made aside with this stem: the stem and six letters or digits.
bool made_aside(const char *entry, const std::string &stem)
{
    if (std::strncmp(entry, stem.c_str(), stem.size()) != 0) return false;
    const char *p = entry + stem.size();
    int letters = 0;
    for (; letter_or_digit(*p); ++p) ++letters;
    return letters == 6 && *p == '\0';
}

// Removes what is under name when it was left by a writer that is gone: a regular file of our own
// with one name whose lock no process holds. A shared lock is all a reader may take on some
// network file systems; a live writer's exclusive one refuses it all the same.
bool remove_abandoned(int dir, const char *name)
{
    struct stat st, opened;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || refusal(st) != 0) return false;
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
        flock(fd, LOCK_SH | LOCK_NB) == 0 && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == opened.st_dev && st.st_ino == opened.st_ino)
        removed = unlinkat(dir, name, 0) == 0;
    close(fd);
    return removed;
}

struct CloseDirectory {
    void operator()(DIR *d) const { closedir(d); }
};

// Removes what killed writers left aside for name in dir, looking at no more than SWEEP_NAMES
// names: another user may plant millions beside a name, and every write there would read them.
// A signal ends the sweep at once; the caller's safe point, which follows, acts on it (acting on it
// here would end the run inside every caller's set-up, with what it holds not yet in its place).
void remove_leftovers(int dir, const std::string &name)
{
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, CloseDirectory> entries(fd < 0 ? nullptr : fdopendir(fd));
    if (!entries) {
        if (fd >= 0) close(fd);
        return;  // a directory we may not list keeps what is in it
    }
    const std::string stem = aside_stem(name, ASIDE_MARK);
    const dirent *e = nullptr;
    for (int looked = 0; looked < SWEEP_NAMES && !pending_signal && (e = readdir(entries.get())); ++looked)
        if (made_aside(e->d_name, stem)) remove_abandoned(fd, e->d_name);
    // Names past those read may hide the user's own leftovers: their names are looked up.
    if (e)
        for (int k = 0; k < OWN_NAMES && !pending_signal; ++k)
            remove_abandoned(fd, (stem + own_suffix(name, k)).c_str());
}

// What this run made aside, and its work files, for their removal when the run ends. The fatal
// path may come from a signal handler and must neither allocate nor meet a list half changed: the
// slots come in blocks that are only ever added, each linked once it is whole, and a slot is taken
// (with its own descriptor of the directory) before its file is made, so that every file made has
// one: a file that cannot be noted is not made.
enum SlotState : std::sig_atomic_t { SLOT_FREE, SLOT_TAKEN, SLOT_NOTED };
struct RunFileSlot {
    volatile std::sig_atomic_t state;  // a SlotState; only a noted slot's file is removed
    int dir;                           // the slot's own descriptor of the directory, once taken
    dev_t device;
    ino_t inode;
    char name[NAME_MAX + 1];
};
constexpr int RUN_FILE_SLOTS = 64;  // a block's
struct RunFileBlock {
    RunFileSlot slots[RUN_FILE_SLOTS];
    std::atomic<RunFileBlock *> next;
};
constinit RunFileBlock first_run_files{};  // free slots, no next block

template <class Each> void each_slot(Each each)
{
    for (RunFileBlock *b = &first_run_files; b; b = b->next.load(std::memory_order_acquire))
        for (RunFileSlot &slot : b->slots) each(slot);
}

// The slot's file is still under its name.
bool still_there(const RunFileSlot &slot, struct stat &st)
{
    return fstatat(slot.dir, slot.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == slot.device &&
           st.st_ino == slot.inode;
}

void free_slot(RunFileSlot &slot)
{
    slot.state = SLOT_FREE;
    close(slot.dir);
}

// A free slot; the slots of files renamed or removed since they were noted are freed first, and a
// new block is added when every file of every slot is still there.
RunFileSlot &free_run_file_slot()
{
    RunFileSlot *found = nullptr;
    each_slot([&](RunFileSlot &slot) {
        struct stat st;
        if (slot.state == SLOT_NOTED && !still_there(slot, st)) free_slot(slot);
        if (!found && slot.state == SLOT_FREE) found = &slot;
    });
    if (found) return *found;
    auto *block = new RunFileBlock{};
    RunFileBlock *last = &first_run_files;
    while (RunFileBlock *next = last->next.load(std::memory_order_acquire)) last = next;
    last->next.store(block, std::memory_order_release);
    return block->slots[0];
}

// Takes a slot for a file about to be made in dir: nullptr with errno set when the directory cannot
// be held (no descriptor left), and the file must not be made then.
RunFileSlot *take_run_file_slot(int dir)
{
    RunFileSlot &slot = free_run_file_slot();
    const int kept = dir == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) return nullptr;
    slot.dir = kept;
    slot.state = SLOT_TAKEN;
    return &slot;
}

// Notes the file open on fd under name in the slot's directory: from now on the run's end removes
// it while it is still there. False with errno set when it cannot be (the caller then removes it).
bool note_run_file(RunFileSlot &slot, const std::string &name, int fd)
{
    struct stat st;
    if (name.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (fstat(fd, &st) != 0) return false;
    // Not noted while the name changes, so that the fatal path never reads half a name.
    slot.state = SLOT_TAKEN;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.device = st.st_dev;
    slot.inode = st.st_ino;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.state = SLOT_NOTED;
    return true;
}

// rename(2) of from to to in dir, only while nothing is under to (EEXIST otherwise).
int rename_new(int dir, const char *from, const char *to)
{
    int r = renameat2(dir, from, dir, to, RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) {
        // A file system without that kind of rename: a second name, made only where none is.
        r = linkat(dir, from, dir, to, 0);
        if (r == 0) unlinkat(dir, from, 0);
    }
    return r;
}

// A new file in dir under stem and six letters, made with open_flags and mode: the descriptor,
// with its name in made; -1 with errno set.
int create_new(int dir, const std::string &stem, int open_flags, mode_t mode, std::string &made)
{
    for (int tries = 0; tries < ASIDE_TRIES; ++tries) {
        made = stem + random_suffix();
        const int fd = openat(dir, made.c_str(), open_flags, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Renames from in dir to a free name made aside for name: the first free of the user's own, else
// a random one; the name in made, or -1 with errno set.
int rename_aside(int dir, const std::string &from, const std::string &name, std::string &made)
{
    const std::string stem = aside_stem(name, ASIDE_MARK);
    for (int tries = 0; tries < OWN_NAMES + ASIDE_TRIES; ++tries) {
        made = stem + (tries < OWN_NAMES ? own_suffix(name, tries) : random_suffix());
        const int r = rename_new(dir, from.c_str(), made.c_str());
        if (r == 0 || errno != EEXIST) return r;
    }
    return -1;
}

// Gives the slot back when what it was taken for was not made; errno stays.
void give_back(RunFileSlot &slot)
{
    const int error = errno;
    free_slot(slot);
    errno = error;
}

// create_aside, with the slot of the new file, noted under each name it has from the moment it is
// made until the run's end or forget_work_file.
int create_noted_aside(int dir, const std::string &name, int flags, mode_t mode, std::string &temporary,
                       RunFileSlot *&slot)
{
    remove_leftovers(dir, name);
    temporary.clear();
    slot = take_run_file_slot(dir);
    if (!slot) return -1;
    const int open_flags = (flags & (O_ACCMODE | O_APPEND)) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    std::string nascent;
    const int fd = create_new(dir, aside_stem(name, NASCENT_MARK), open_flags, mode, nascent);
    if (fd < 0) {
        give_back(*slot);
        return -1;
    }
    // Locked before it bears the mark, so no sweep ever takes a live writer's file. Where the file
    // system keeps no locks no sweep can take one either, and the file is kept all the same.
    flock(fd, LOCK_EX | LOCK_NB);
    // Noted under each name it has; a name tried and found taken is another's.
    const std::string *under = &nascent;
    if (note_run_file(*slot, nascent, fd) && rename_aside(dir, nascent, name, temporary) == 0) {
        under = &temporary;
        if (note_run_file(*slot, temporary, fd)) return fd;
    }
    const int error = errno;
    close(fd);
    unlinkat(dir, under->c_str(), 0);
    temporary.clear();
    errno = error;
    give_back(*slot);
    return -1;
}

}  // namespace

int create_aside(int dir, const std::string &name, int flags, mode_t mode, std::string &temporary)
{
    RunFileSlot *slot = nullptr;
    return create_noted_aside(dir, name, flags, mode, temporary, slot);
}

int create_aside(const char *path, int flags, mode_t mode, std::string &temporary)
{
    const std::string full = path ? path : "";
    const std::size_t slash = full.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    const std::string name = full.substr(directory.size());
    if (name.empty()) {
        errno = full.empty() ? ENOENT : EISDIR;
        return -1;
    }
    const int dir = open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    std::string made;
    const int fd = create_aside(dir, name, flags, mode, made);
    const int error = errno;
    close(dir);
    errno = error;
    if (fd < 0) return -1;
    temporary = directory + made;
    return fd;
}

void remove_run_files()
{
    each_slot([](RunFileSlot &slot) {
        struct stat st;
        if (slot.state == SLOT_NOTED && still_there(slot, st) && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlinkat(slot.dir, slot.name, 0);
    });
}

int create_work_file(const char *path, std::string &used)
{
    Walk walk(path, false);
    int error = walk.error();
    if (!error && walk.last().empty()) error = EISDIR;
    if (error) {
        errno = error;
        return -1;
    }
    // Made aside, so locked before it has the name: a work file under the name is always a held
    // one while its run lives.
    std::string temporary;
    RunFileSlot *slot = nullptr;
    const int fd = create_noted_aside(walk.directory(), walk.last(), O_WRONLY, 0600, temporary, slot);
    if (fd < 0) return -1;
    const std::string full = path;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (rename_new(walk.directory(), temporary.c_str(), walk.last().c_str()) == 0) {
            used = full;
            // Its slot follows it to its name: the same file, so the same room.
            if (!note_run_file(*slot, walk.last(), fd)) {
                const int failed = errno;
                unlinkat(walk.directory(), walk.last().c_str(), 0);
                close(fd);
                give_back(*slot);
                errno = failed;
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST || !remove_abandoned(walk.directory(), walk.last().c_str())) break;
    }
    // The name is another's (a live run's, another user's, a link or anything else): the work
    // file keeps its own.
    used = full.substr(0, full.rfind('/') + 1) + temporary;
    return fd;
}

void forget_work_file(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    each_slot([&](RunFileSlot &slot) {
        if (slot.state == SLOT_NOTED && slot.device == st.st_dev && slot.inode == st.st_ino) free_slot(slot);
    });
}

bool in_exposed_directory(const char *path) { return Walk(path, true).exposed(); }

NamedFile::NamedFile(const char *path, int flags, mode_t mode, Placing placing)
{
    flags |= O_CLOEXEC;
    Walk walk(path, !(flags & O_NOFOLLOW));
    const bool walked = !walk.error() && !walk.last().empty();
    if (placing == ASIDE && walked && !walk.exposed() && write_aside(walk.directory(), walk.last(), flags, mode)) {
        dir_ = walk.take_directory();
        return;
    }
    if (!walk.passed_shared()) {
        // Outside shared directories, and where a walk failed before it reached one, the file
        // is opened as it always was, and the system reports what it finds.
        fd_ = open_waiting(AT_FDCWD, path, flags, mode);
        return;
    }
    int error = walk.error();
    if (!error && walk.last().empty()) error = EISDIR;
    if (error) {
        errno = error;
        return;
    }
    if (!walk.exposed()) {
        // A directory only we may write: opened there as open(2) would, without the path
        // being looked up again through the shared directory above.
        fd_ = open_waiting(walk.directory(), walk.last().c_str(), flags, mode);
        return;
    }
    exposed_ = true;
    name_ = walk.last();
    dir_ = walk.take_directory();
    // A file that turns up under the name between the look and the rename is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        const bool exists = fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            error = errno;
        else if (!exists && !(flags & O_CREAT))
            error = ENOENT;
        const bool in_place = exists && !((flags & O_TRUNC) && placing != AT_ONCE);
        if (!error && exists && (flags & O_CREAT) && (flags & O_EXCL)) error = EEXIST;
        // What is opened in place is checked on its descriptor below; the open itself tells a
        // FIFO without a reader or a directory first, as open(2) would.
        if (!error && exists) error = in_place && !S_ISLNK(st.st_mode) ? 0 : refusal(st);
        if (error) break;
        if (in_place) {
            // Update in place: the existing file is opened relative to the walked directory
            // without following a link and without waiting on a FIFO, then checked again on the
            // descriptor itself, so what is written (or emptied, for O_TRUNC) is the regular,
            // one-named file of our own that was checked. Another user can neither rename nor
            // remove it in a sticky directory, nor reach it through a second name, since one
            // with two names is refused. Its identity is kept, so the region locks of other
            // processes that have it open still meet ours.
            fd_ = openat(dir_, name_.c_str(),
                         (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (fd_ < 0) {
                error = errno;
                break;
            }
            struct stat opened;
            error = fstat(fd_, &opened) != 0 ? errno : refusal(opened);
            if (!error && !(flags & O_NONBLOCK) && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
                error = errno;
            if (!error && (flags & O_TRUNC) && ftruncate(fd_, 0) != 0) error = errno;
            if (!error) return;
            break;
        }
        // A new file under a temporary name of our own, with the mode a new file gets or the
        // permissions of the own file it is to replace.
        fd_ = create_aside(dir_, name_, flags, exists ? 0600 : mode, temporary_);
        if (fd_ < 0) {
            error = errno;
            break;
        }
        if (exists && fchmod(fd_, st.st_mode & 07777) != 0) {
            error = errno;
            break;
        }
        replace_ = exists;
        if (placing != AT_ONCE || commit()) return;
        error = errno;
        if (error != EEXIST || (flags & O_EXCL)) break;
        close(fd_);
        fd_ = -1;
        error = 0;
    }
    close_all();
    errno = error;
}

bool NamedFile::write_aside(int dir, const std::string &name, int flags, mode_t mode)
{
    if (!(flags & O_TRUNC) || (flags & O_EXCL)) return false;
    struct stat st;
    const bool exists = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && (errno != ENOENT || !(flags & O_CREAT))) return false;
    // A link left by O_NOFOLLOW, a device, a FIFO, another user's file or one with further names
    // keeps its identity: it is opened in place, and open(2) reports what it finds.
    if (exists && refusal(st) != 0) return false;
    std::string temporary;
    const int fd = create_aside(dir, name, flags, exists ? 0600 : mode, temporary);
    // A directory that may not be written: the file itself may still be.
    if (fd < 0) return false;
    // The old file's permissions and group; one whose group cannot be carried over is written in
    // place, so that it never loses its group nor gives one more.
    if (exists && ((st.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) ||
                   fchmod(fd, st.st_mode & 07777) != 0)) {
        close(fd);
        unlinkat(dir, temporary.c_str(), 0);
        return false;
    }
    fd_ = fd;
    name_ = name;
    temporary_ = temporary;
    replace_ = true;
    return true;
}

NamedFile::NamedFile(NamedFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lock_(std::exchange(other.lock_, -1)), dir_(std::exchange(other.dir_, -1)),
      name_(std::move(other.name_)), temporary_(std::move(other.temporary_)), replace_(other.replace_),
      exposed_(other.exposed_)
{
    other.temporary_.clear();
}

NamedFile &NamedFile::operator=(NamedFile &&other) noexcept
{
    if (this != &other) {
        close_all();
        fd_ = std::exchange(other.fd_, -1);
        lock_ = std::exchange(other.lock_, -1);
        dir_ = std::exchange(other.dir_, -1);
        name_ = std::move(other.name_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
        replace_ = other.replace_;
        exposed_ = other.exposed_;
    }
    return *this;
}

NamedFile::~NamedFile()
{
    const int error = errno;
    close_all();
    errno = error;
}

void NamedFile::close_all()
{
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlinkat(dir_, temporary_.c_str(), 0);
    release_lock();
    if (dir_ >= 0) close(dir_);
    fd_ = dir_ = -1;
    temporary_.clear();
}

bool NamedFile::commit()
{
    if (temporary_.empty()) return true;
    // The rename works on the directory that was walked, never on the path again. A new name
    // is taken only while nothing is under it; an own file is replaced as a whole.
    const int r = replace_ ? renameat(dir_, temporary_.c_str(), dir_, name_.c_str())
                           : rename_new(dir_, temporary_.c_str(), name_.c_str());
    const int error = errno;
    if (r != 0) unlinkat(dir_, temporary_.c_str(), 0);
    // In place the file is the name's like any other: a channel kept open on it holds no lock.
    if (r == 0 && (fd_ >= 0 || lock_ >= 0)) flock(fd_ >= 0 ? fd_ : lock_, LOCK_UN);
    temporary_.clear();
    release_lock();
    errno = error;
    return r == 0;
}

int NamedFile::release()
{
    // The file made aside stays locked, whenever the caller closes the descriptor, until it is
    // in place or removed.
    if (!temporary_.empty() && fd_ >= 0 && lock_ < 0) lock_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return std::exchange(fd_, -1);
}

void NamedFile::release_lock()
{
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}

void NamedFile::sync_directory() const
{
    if (dir_ < 0) return;
    const int fd = openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string NamedFile::descriptor_name() const
{
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

int open_by_name(const char *path, int flags, mode_t mode)
{
    NamedFile file(path, flags, mode);
    return file.release();
}

int link_by_name(const char *from, const char *to)
{
    const Walk source(from, false), target(to, false);
    if (!source.passed_shared() && !target.passed_shared()) return link(from, to);
    int error = source.error() ? source.error() : target.error();
    if (!error && source.last().empty()) error = EPERM;
    if (!error && target.last().empty()) error = EEXIST;
    struct stat st;
    if (!error && source.exposed()) {
        // Only a file of our own is given a second name.
        error = fstatat(source.directory(), source.last().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ? errno : refusal(st);
    }
    if (error) {
        errno = error;
        return -1;
    }
    return linkat(source.directory(), source.last().c_str(), target.directory(), target.last().c_str(), 0);
}

int unlink_by_name(const char *path)
{
    const Walk walk(path, false);
    if (!walk.passed_shared()) return unlink(path);
    int error = walk.error();
    if (!error && walk.last().empty()) error = EISDIR;
    struct stat st;
    if (!error && walk.exposed()) {
        // Never another user's entry, whatever root may do.
        if (fstatat(walk.directory(), walk.last().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            error = errno;
        else if (st.st_uid != geteuid())
            error = EACCES;
    }
    if (error) {
        errno = error;
        return -1;
    }
    return unlinkat(walk.directory(), walk.last().c_str(), 0);
}

int mkdir_by_name(const char *path, mode_t mode)
{
    // "dir/" names the directory to make, not one to walk into.
    std::string name = path ? path : "";
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const Walk walk(name.c_str(), false);
    if (!walk.passed_shared()) return mkdir(path, mode);
    int error = walk.error();
    if (!error && walk.last().empty()) error = EEXIST;
    if (error) {
        errno = error;
        return -1;
    }
    return mkdirat(walk.directory(), walk.last().c_str(), mode);
}

int open_to_read(const char *path, int flags)
{
    flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (flags & O_NONBLOCK);
    const Walk walk(path, true);
    if (!walk.passed_shared()) return open_waiting(AT_FDCWD, path, flags);
    int error = walk.error();
    if (!error && walk.last().empty()) error = EISDIR;
    if (error) {
        errno = error;
        return -1;
    }
    if (!walk.exposed()) return open_waiting(walk.directory(), walk.last().c_str(), flags);
    // Another user may have put anything under the name: it is opened without following a link
    // and without waiting for a FIFO's writer, and judged by what the descriptor shows.
    const int fd = open_waiting(walk.directory(), walk.last().c_str(), flags | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    error = fstat(fd, &st) != 0 ? errno : refusal(st, true);
    if (!error && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
    if (error) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int stat_to_read(const char *path, struct stat *st)
{
    const Walk walk(path, true);
    if (!walk.passed_shared()) return stat(path, st);
    int error = walk.error();
    if (!error && walk.last().empty()) error = EISDIR;
    if (!error && fstatat(walk.directory(), walk.last().c_str(), st, walk.exposed() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        error = errno;
    if (!error && walk.exposed()) error = refusal(*st, true);
    if (error) {
        errno = error;
        return -1;
    }
    return 0;
}
