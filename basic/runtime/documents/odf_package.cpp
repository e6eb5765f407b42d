// An OpenDocument package in memory: its entries found and dropped, with their manifest entries.
// The reader is odf_package_reader.cpp, the writer odf_package_writer.cpp. See odf_package.h.
#include "odf_package.h"
#include "odf_package_parts.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "odf_tree.h"
#include "read_error.h"

// Deleter for the source archive's unique_ptr: zip_discard closes the archive and frees it without
// writing anything back to the source file.
void OdfArchiveDiscard::operator()(zip *za) const { zip_discard(za); }

namespace {

constexpr std::string_view THUMBNAIL = "Thumbnails/thumbnail.png";

// Rebuilds the name index from scratch; emplace keeps the first position when two entries share a
// name, and indexed records how many entries the map was built from.
void index_entries(OdfPackage &package)
{
    package.by_name.clear();
    for (std::size_t i = 0; i < package.entries.size(); ++i) package.by_name.emplace(package.entries[i].name, i);
    package.indexed = package.entries.size();
}

}  // namespace

OdfEntry *odf_entry(OdfPackage &package, const char *name)
{
    // Made anew when entries came or went, or were moved about, since the index was made.
    if (package.indexed != package.entries.size()) index_entries(package);
    auto at = package.by_name.find(name);
    // A matching count does not prove the index current: an erase followed by an add leaves the
    // same size with shifted positions, so a hit whose name differs forces a rebuild.
    if (at != package.by_name.end() && package.entries[at->second].name != name) {
        index_entries(package);
        at = package.by_name.find(name);
    }
    // The pointer lives in the vector, so a later odf_add_entry that reallocates invalidates it.
    return at == package.by_name.end() ? nullptr : &package.entries[at->second];
}

OdfEntry &odf_add_entry(OdfPackage &package, OdfEntry entry)
{
    // Checked before the push: a stale index is left stale, so the next odf_entry rebuilds it
    // whole rather than the map being patched.
    const bool indexed = package.indexed == package.entries.size();
    OdfEntry &added = package.entries.emplace_back(std::move(entry));
    if (indexed) {
        package.by_name.emplace(added.name, package.entries.size() - 1);
        package.indexed = package.entries.size();
    }
    return added;
}

ReadError odf_flush_manifest(OdfPackage &package)
{
    if (!package.manifest.tree) return {};
    // Moving the tree out and resetting the manifest also clears listed and read, so a second call
    // finds no tree and returns at once.
    const IooTree tree = std::move(package.manifest.tree);
    package.manifest = {};
    std::string written;
    if (const ReadError error = insert_oo_write_xml(tree.get(), written)) return error;
    // With no manifest entry in the package, the written text is dropped.
    if (OdfEntry *entry = odf_entry(package, ODF_MANIFEST)) odf_set_data(*entry, std::move(written));
    return {};
}

void odf_set_data(OdfEntry &entry, std::string data)
{
    // as_read survives only for identical bytes; any change clears it so the entry is deflated
    // from data.
    if (entry.as_read && data == entry.data) return;
    entry.data = std::move(data);
    entry.as_read = false;
}

ReadError odf_drop_entries(OdfPackage &package, const std::vector<std::string> &names)
{
    // The manifest is read below as it stands: pictures' entries go in first.
    if (const ReadError error = odf_flush_manifest(package)) return error;
    const auto named = [](const std::vector<std::string> &list, std::string_view name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    // Entries go: the index of names is made anew.
    package.indexed = static_cast<std::size_t>(-1);
    // The positions stored in by_name are stale after this erase.
    std::erase_if(package.entries, [&](const OdfEntry &e) { return named(names, e.name); });
    // Their folders go too once empty.
    std::vector<std::string> gone = names;
    for (const std::string &name : names) {
        const std::size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        // For example, "Pictures/a.png" gives the folder "Pictures/"; a name without a slash has
        // no folder.
        const std::string folder = name.substr(0, slash + 1);
        // The folder's own directory entry does not count as content, and a folder already removed
        // is skipped.
        if (named(gone, folder) || std::any_of(package.entries.begin(), package.entries.end(), [&](const OdfEntry &e) {
                return e.name.starts_with(folder) && e.name != folder;
            }))
            continue;
        std::erase_if(package.entries, [&](const OdfEntry &e) { return e.name == folder; });
        // Folders go into gone so their manifest entries are removed along with the named entries.
        gone.push_back(folder);
    }
    OdfEntry *manifest = odf_entry(package, ODF_MANIFEST);
    // A substring test avoids parsing the manifest when no dropped name appears anywhere in its
    // text.
    if (!manifest || std::none_of(names.begin(), names.end(), [&](const std::string &name) {
            return manifest->data.find(name) != std::string::npos;
        }))
        return {};
    IooTree tree;
    if (const ReadError error = insert_oo_parse_xml(manifest->data, tree, manifest->name))
        return read_error(OdfPackageCode::Manifest, error.offset, "%s", error.message.c_str());
    for (IooNode_t *n = tree.get(); n; n = n->next) {
        if (n->type != IOO_TAG_MANIFEST) continue;
        for (IooNode_t *e = n->content; e;) {
            // The next sibling is taken before e is unlinked from its parent.
            IooNode_t *next = e->next;
            const IooAttr_t *path = ioo_find_attr(e, "manifest:full-path");
            // Manifest paths are held quoted, so they are unquoted before being compared.
            if (path && path->value && named(gone, odf_unquoted(*path->value))) insert_oo_remove_child(n, e);
            e = next;
        }
    }
    std::string written;
    if (const ReadError error = insert_oo_write_xml(tree.get(), written))
        return read_error(OdfPackageCode::Manifest, 0, "%s", error.message.c_str());
    odf_set_data(*manifest, std::move(written));
    return {};
}

// Once the thumbnail is gone, an empty "Thumbnails/" folder goes with it.
ReadError odf_drop_thumbnail(OdfPackage &package) { return odf_drop_entries(package, {std::string(THUMBNAIL)}); }
