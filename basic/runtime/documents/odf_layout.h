// Where the entries of a package lie in its file. libzip tells an entry's name and sizes but not
// where its bytes are, and it copies whatever bytes an entry's header points at: a few megabytes
// named by thousands of entries would be written out thousands of times. The package reader holds
// the places read here against each other before anything is copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry as libzip lists it: its name as stored (no conversion) and its compressed size.
struct OdfListed {
    std::string name;
    std::uint64_t comp_size = 0;
};

// The bytes of one entry: its local header from start, its data from data up to end. Where no
// local header stands at start (inside another entry's data, say), header is false and the entry
// takes no bytes: data and end are start.
struct OdfEntryBytes {
    std::uint64_t start = 0, data = 0, end = 0;
    bool header = true;
};

struct OdfLayout {
    std::uint64_t directory = 0;         // where the central directory begins; every entry ends before it
    std::vector<OdfEntryBytes> entries;  // in the directory's order
};

// Reads the central directory at the end of the file of fd (size bytes) and the local header of
// each entry. Of the end records found (an archive's comment may hold what looks like one), the
// one whose directory lists exactly the entries libzip listed, in order, is taken. False when none
// does or when a header would lie outside the file; true with the entries' bytes in layout
// otherwise, those without a header among them.
// An entry that runs past the start of the directory is told by its end, not refused here.
bool odf_read_layout(int fd, std::uint64_t size, const std::vector<OdfListed> &listed, OdfLayout &layout);
