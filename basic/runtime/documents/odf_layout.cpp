// Reading where a package's entries lie from its central directory. See odf_layout.h.
#include "odf_layout.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t END_SIGNATURE = 0x06054b50;        // end of central directory
constexpr std::uint32_t LOCATOR_SIGNATURE = 0x07064b50;    // where the 64-bit end record is
constexpr std::uint32_t END64_SIGNATURE = 0x06064b50;      // 64-bit end of central directory
constexpr std::uint32_t DIRECTORY_SIGNATURE = 0x02014b50;  // an entry of the central directory
constexpr std::uint32_t HEADER_SIGNATURE = 0x04034b50;     // an entry's local header
constexpr std::size_t END_SIZE = 22, LOCATOR_SIZE = 20, END64_SIZE = 56, DIRECTORY_SIZE = 46, HEADER_SIZE = 30;
constexpr std::size_t LONGEST_COMMENT = 0xFFFF;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;

std::uint16_t le16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char *p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const unsigned char *p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// The file's bytes through a window read at its offset: a directory entry (at most 46 bytes and
// three fields of 64 KiB) always fits, and entries read in order cost a read a window. The window
// is no larger than the file and is not cleared: only bytes read into it are ever looked at, and a
// small package is filled many times a second.
class Bytes {
public:
    Bytes(int fd, std::uint64_t size)
        : fd_(fd), size_(size), room_(static_cast<std::size_t>(std::min<std::uint64_t>(size, WINDOW))),
          window_(std::make_unique_for_overwrite<unsigned char[]>(room_))
    {}

    // The length bytes at offset, or nullptr when the file does not hold them all.
    const unsigned char *at(std::uint64_t offset, std::size_t length)
    {
        if (length > room_ || offset > size_ || length > size_ - offset) return nullptr;
        if (offset < from_ || offset - from_ + length > held_) {
            held_ = 0;
            from_ = offset;
            while (held_ < room_ && from_ + held_ < size_) {
                const ssize_t n = pread(fd_, window_.get() + held_, room_ - held_, static_cast<off_t>(from_ + held_));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                held_ += static_cast<std::size_t>(n);
            }
            if (length > held_) return nullptr;
        }
        return window_.get() + (offset - from_);
    }

private:
    static constexpr std::size_t WINDOW = 256 * 1024;
    int fd_;
    std::uint64_t size_;
    std::size_t room_;  // the window's size
    std::unique_ptr<unsigned char[]> window_;
    std::uint64_t from_ = 0;
    std::size_t held_ = 0;
};

struct Directory {
    std::uint64_t count, offset, size, end;  // end: where what follows the directory begins
};

// The directory an end record at offset at describes, with the 64-bit record where its locator
// stands right before it.
std::optional<Directory> directory_of(Bytes &bytes, std::uint64_t at)
{
    const unsigned char *end = bytes.at(at, END_SIZE);
    if (!end || le32(end) != END_SIGNATURE) return std::nullopt;
    Directory d{le16(end + 10), le32(end + 16), le32(end + 12), at};
    if (at >= LOCATOR_SIZE)
        if (const unsigned char *locator = bytes.at(at - LOCATOR_SIZE, LOCATOR_SIZE);
            locator && le32(locator) == LOCATOR_SIGNATURE) {
            const std::uint64_t record_at = le64(locator + 8);
            const unsigned char *record = bytes.at(record_at, END64_SIZE);
            if (!record || le32(record) != END64_SIGNATURE || record_at > at - LOCATOR_SIZE) return std::nullopt;
            d = {le64(record + 32), le64(record + 48), le64(record + 40), record_at};
        }
    if (d.offset > d.end || d.size > d.end - d.offset) return std::nullopt;
    return d;
}

// A 64-bit value of an entry's extra field that stands for a 32-bit one of all ones, taken in the
// order the format gives them (size, compressed size, offset).
bool widen(std::string_view extra, std::initializer_list<std::uint64_t *> fields)
{
    while (extra.size() >= 4) {
        const auto *p = reinterpret_cast<const unsigned char *>(extra.data());
        const std::uint16_t id = le16(p), length = le16(p + 2);
        if (length > extra.size() - 4) return false;
        std::string_view data = extra.substr(4, length);
        if (id == ZIP64_EXTRA) {
            for (std::uint64_t *field : fields) {
                if (*field != 0xFFFFFFFF) continue;
                if (data.size() < 8) return false;
                *field = le64(reinterpret_cast<const unsigned char *>(data.data()));
                data.remove_prefix(8);
            }
            return true;
        }
        extra.remove_prefix(4 + length);
    }
    for (const std::uint64_t *field : fields)
        if (*field == 0xFFFFFFFF) return false;
    return true;
}

// The entries of directory d if they are exactly those listed; their local headers are read next.
bool read_directory(Bytes &bytes, const Directory &d, const std::vector<OdfListed> &listed, OdfLayout &layout)
{
    if (d.count != listed.size()) return false;
    layout.directory = d.offset;
    layout.entries.clear();
    std::uint64_t at = d.offset;
    const std::uint64_t stop = d.offset + d.size;
    for (const OdfListed &entry : listed) {
        const unsigned char *e = bytes.at(at, DIRECTORY_SIZE);
        if (!e || le32(e) != DIRECTORY_SIGNATURE) return false;
        const std::size_t name = le16(e + 28), extra = le16(e + 30), comment = le16(e + 32);
        const std::size_t whole = DIRECTORY_SIZE + name + extra + comment;
        e = bytes.at(at, whole);
        if (!e || whole > stop - at) return false;
        const auto *text = reinterpret_cast<const char *>(e + DIRECTORY_SIZE);
        std::uint64_t size = le32(e + 24), comp_size = le32(e + 20), start = le32(e + 42);
        if (!widen({text + name, extra}, {&size, &comp_size, &start})) return false;
        if (std::string_view(text, name) != entry.name || comp_size != entry.comp_size) return false;
        layout.entries.push_back({start, 0, 0});
        at += whole;
    }
    return true;
}

// Where each entry's data begins, after its local header; its end then follows from its size.
bool read_headers(Bytes &bytes, const std::vector<OdfListed> &listed, OdfLayout &layout)
{
    // In the file's order, so that the window moves forward.
    std::vector<std::size_t> order(listed.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return layout.entries[a].start < layout.entries[b].start; });
    for (const std::size_t i : order) {
        OdfEntryBytes &e = layout.entries[i];
        const unsigned char *h = bytes.at(e.start, HEADER_SIZE);
        if (!h) return false;
        if (le32(h) != HEADER_SIGNATURE) {
            e = {e.start, e.start, e.start, false};
            continue;
        }
        e.data = e.start + HEADER_SIZE + le16(h + 26) + le16(h + 28);
        // Saturated: an end past every offset still tells that it runs on too far.
        e.end = listed[i].comp_size > UINT64_MAX - e.data ? UINT64_MAX : e.data + listed[i].comp_size;
    }
    return true;
}

}  // namespace

bool odf_read_layout(int fd, std::uint64_t size, const std::vector<OdfListed> &listed, OdfLayout &layout)
{
    if (size < END_SIZE) return false;
    Bytes bytes(fd, size);
    // End records from the last one back; the comment follows the record, so it lies within the
    // last 64 KiB and 22 bytes.
    const std::uint64_t lowest = size - END_SIZE > LONGEST_COMMENT ? size - END_SIZE - LONGEST_COMMENT : 0;
    const unsigned char *tail = bytes.at(lowest, static_cast<std::size_t>(size - lowest));
    if (!tail) return false;
    const std::vector<unsigned char> last(tail, tail + (size - lowest));
    for (std::size_t i = last.size() - END_SIZE + 1; i-- > 0;) {
        if (le32(&last[i]) != END_SIGNATURE) continue;
        const std::optional<Directory> d = directory_of(bytes, lowest + i);
        if (d && read_directory(bytes, *d, listed, layout)) return read_headers(bytes, listed, layout);
    }
    return false;
}
