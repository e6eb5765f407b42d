// An OpenDocument package (a zip archive) while it is filled: the parts the filling reads and
// changes are held in memory, every other entry stays in the source archive and is copied from it
// compressed when the new archive is written beside the target and renamed over it.
// No outside program runs and no path is ever interpreted: names reach libzip as they are.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "odf_tree.h"
#include "read_error.h"

struct zip;

// What a package may inflate to. Sizes are the archive's own declarations, checked before anything
// is inflated or allocated; a part that is read must also hold no more than it declares.
constexpr std::uint64_t ODF_ENTRY_LIMIT = 512ull << 20;  // any one entry
// All entries together, both as declared and as the compressed bytes copied; the new package is
// stopped once it is written past it.
constexpr std::uint64_t ODF_PACKAGE_LIMIT = 1ull << 30;
constexpr std::uint64_t ODF_PART_LIMIT = 64ull << 20;  // a part read into memory and parsed

// The deflate level of the entries the write compresses: the fastest of zlib's levels that search
// for matches more than once. libzip's own choice, the best compression, took a third of a
// letter's whole fill for parts about a tenth smaller (a content.xml of 12 KB: 2,043 bytes against
// 2,286); an office suite compresses the document anew when it saves it.
constexpr std::uint32_t DEFLATE_LEVEL = 3;

struct OdfEntry {
    std::string name;  // as stored; a directory's ends in '/'
    std::string data;
    bool directory = false;
    std::string file;  // when set, the entry is written from this file instead of data
    // An entry the filling does not read: copied compressed from the source archive's entry of
    // this index (unless file is set).
    bool in_source = false;
    std::uint64_t index = 0;
    // A part read from the source archive whose data is still what that entry inflates to: it is
    // written as the source's compressed bytes (no deflating anew, no growth). Data is replaced
    // through odf_set_data, which keeps this true only for the same bytes.
    bool as_read = false;
};

struct OdfArchiveDiscard {
    void operator()(zip *za) const;
};

// The manifest while pictures are added to it: read at the first, written back once
// (odf_flush_manifest) where each picture read and wrote it whole, which made a package of many
// pictures quadratic.
struct OdfManifest {
    IooTree tree;  // none while nothing is pending
    // The media type and path (quoted) of the entries looked at for a picture's, as far as read.
    std::set<std::pair<std::string, std::string>> listed;
    const IooNode_t *read = nullptr;  // the last entry read into listed
};

struct OdfPackage {
    std::string source;  // the path it was read from, for messages
    std::vector<OdfEntry> entries;
    std::optional<std::uint32_t> note_tables;  // amount tables made for notes, so each gets its own name
    // The OSKA_ style names each part a pass filled holds (quoted), by its entry name: the styles the
    // next pass makes must not take them.
    std::map<std::string, std::set<std::string, std::less<>>> style_names;
    std::unique_ptr<zip, OdfArchiveDiscard> archive;  // the source, open until the package is written
    OdfManifest manifest;
    // The entries by name (odf_entry): made on first need, kept by odf_add_entry, made anew when
    // the entries changed otherwise; a look through the entries for each made a package of many
    // pictures quadratic.
    std::unordered_map<std::string, std::size_t> by_name;
    std::size_t indexed = 0;  // the entries by_name was made of
};

// What the reader finds wrong with a package: the code of a ReadError. The text names the entry
// where there is one (a refusal reads "Entry <name> of the OpenOffice document <source> refused:
// ..."). The offset is 0 (an archive has no one place where a fault is found), but for the
// manifest's fault, where it is the part reader's in the manifest.
enum class OdfPackageCode : int {
    None = 0,
    Unreadable,       // libzip cannot open or read the archive or an entry of it (its code in the text)
    OutsideName,      // an entry's name is absolute, climbs out with ".." or holds a backslash
    NotPlain,         // an entry is a link or another object than a plain file or directory
    Duplicate,        // a second entry of a name
    EntryTooLarge,    // an entry declares more than ODF_ENTRY_LIMIT
    PartTooLarge,     // a part the filling reads declares more than ODF_PART_LIMIT
    PackageTooLarge,  // the entries declare more than ODF_PACKAGE_LIMIT together
    InflatesMore,     // a part inflates to more than it declares
    InflatesFewer,    // a part inflates to fewer bytes than it declares
    Manifest,         // the manifest, read for the media type, does not read (the part reader's text)
    Overlapping,      // an entry's bytes overlap another entry's or run into the central directory
    NotPackage,       // an empty file, or an archive without entries
    NotXml,           // an XML part holds bytes XML in UTF-8 cannot hold (the offset is the part's)
};

// Reads the package at source into package: the media type, the manifest and the parts the
// filling changes into memory, the other entries by reference. An entry that is a link or any
// other kind of object than a plain file or directory, whose name is absolute, climbs out with
// ".." or holds a backslash, a second entry of a name, entries whose bytes overlap another's or
// the central directory, sizes above the limits and an archive that cannot be read are returned as
// the error, package left as it was. A package without "mimetype"
// gets one from the manifest's media type of its root. Running out of memory (in libzip too) ends
// the run in the "Out of memory" report, once what was read is released.
[[nodiscard]] ReadError insert_oo_open_doc(const char *source, OdfPackage &package);

// The entry called name, or nullptr.
OdfEntry *odf_entry(OdfPackage &package, const char *name);

// Adds entry behind the package's entries; the new one.
OdfEntry &odf_add_entry(OdfPackage &package, OdfEntry entry);

// Writes the manifest pictures were added to back into its entry. A manifest that does not write
// is the error.
[[nodiscard]] ReadError odf_flush_manifest(OdfPackage &package);

// Makes data the entry's new bytes; a part read from the source that comes out byte for byte as it
// was read keeps its compressed bytes (as_read).
void odf_set_data(OdfEntry &entry, std::string data);

// Reads entry, an entry copied from the source until now (a part inside an embedded object, say),
// into its data with the checks and limits of the parts the filling reads; from then on it is
// written from its data. A part that cannot be read is the error.
[[nodiscard]] ReadError odf_read_part(OdfPackage &package, OdfEntry &entry);

// Leaves the entries called names out of the package with their manifest entries, and their folders
// where nothing is left in them. A manifest that does not read is the error.
[[nodiscard]] ReadError odf_drop_entries(OdfPackage &package, const std::vector<std::string> &names);

// Leaves the template's thumbnail (a picture of its first page, tokens and all, which file managers
// and mail readers show) out of the package, with its manifest entry: the office suite makes a new
// one when it saves the document. A manifest that does not read is the error.
[[nodiscard]] ReadError odf_drop_thumbnail(OdfPackage &package);

// Writes the package as a new archive ("mimetype" first and stored, as the format asks) under a
// temporary name in the target's directory, with the old target's mode (and owner where
// permitted) from the start, and renames it over target, so a failure leaves an old target whole
// and none of its entries survive a success. Where other users can write (shared_files.h) no
// link on the way is followed and nothing of theirs is written. The write stops once it would pass
// odf_write_limit bytes, and at a signal (the safe point is reached after the new file is
// removed): the old target stays either way.
void insert_oo_close_doc(const OdfPackage &package, const char *target);

// Stops the run when target exists and is neither a regular file nor a symbolic link (which is
// replaced, as a file is): renamed over, a device node (as root, /dev/null) or a FIFO became a
// regular file. Called before anything is read or written, and again before the write.
void insert_oo_check_target(const char *target);

// The most a new package may be written to: ODF_PACKAGE_LIMIT; tests lower it.
extern std::uint64_t odf_write_limit;
