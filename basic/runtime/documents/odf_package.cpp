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

void OdfArchiveDiscard::operator()(zip *za) const { zip_discard(za); }

namespace {

constexpr std::string_view THUMBNAIL = "Thumbnails/thumbnail.png";

}  // namespace

OdfEntry *odf_entry(OdfPackage &package, const char *name)
{
    for (OdfEntry &e : package.entries)
        if (e.name == name) return &e;
    return nullptr;
}

void odf_set_data(OdfEntry &entry, std::string data)
{
    if (entry.as_read && data == entry.data) return;
    entry.data = std::move(data);
    entry.as_read = false;
}

ReadError odf_drop_entries(OdfPackage &package, const std::vector<std::string> &names)
{
    const auto named = [](const std::vector<std::string> &list, std::string_view name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    std::erase_if(package.entries, [&](const OdfEntry &e) { return named(names, e.name); });
    // Their folders go too once empty.
    std::vector<std::string> gone = names;
    for (const std::string &name : names) {
        const std::size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string folder = name.substr(0, slash + 1);
        if (named(gone, folder) || std::any_of(package.entries.begin(), package.entries.end(), [&](const OdfEntry &e) {
                return e.name.starts_with(folder) && e.name != folder;
            }))
            continue;
        std::erase_if(package.entries, [&](const OdfEntry &e) { return e.name == folder; });
        gone.push_back(folder);
    }
    OdfEntry *manifest = odf_entry(package, ODF_MANIFEST);
    if (!manifest || std::none_of(names.begin(), names.end(), [&](const std::string &name) {
            return manifest->data.find(name) != std::string::npos;
        }))
        return {};
    IooTree tree;
    if (const ReadError error = insert_oo_parse_xml(manifest->data, tree))
        return read_error(OdfPackageCode::Manifest, error.offset, "%s", error.message.c_str());
    for (IooNode_t *n = tree.get(); n; n = n->next) {
        if (n->type != IOO_TAG_MANIFEST) continue;
        for (IooNode_t *e = n->content; e;) {
            IooNode_t *next = e->next;
            const IooAttr_t *path = ioo_find_attr(e, "manifest:full-path");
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

ReadError odf_drop_thumbnail(OdfPackage &package) { return odf_drop_entries(package, {std::string(THUMBNAIL)}); }
