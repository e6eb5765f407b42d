// Charts over the rows of rebuilt tables. A chart names the cells it shows in its frame
// (draw:notify-on-update-of-ranges: a sheet's ranges, or the text table a text document's chart
// shows) and in its object's own content.xml (the plot area, the categories, each series); over a
// template's item row it shows one item however many the rows became. Its ranges follow the rows as
// every reference does (a range over the item row grows to span every copy), and the picture of the
// chart the template was saved with, which the office suite would show as it is, is left out so
// that the suite draws the chart anew. Other objects, and charts over rows no rebuild touched, are
// copied as they are.
#include <algorithm>
#include <string>
#include <string_view>

#include "odf_insert.h"
#include "odf_package.h"
#include "read_error.h"

namespace {

// The package path a link names: "./Object 1" gives "Object 1". Empty for none.
std::string package_path(const IooAttr_t *href)
{
    if (!href || !href->value) return {};
    std::string_view path = *href->value;
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    if (path.starts_with("./")) path.remove_prefix(2);
    if (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

// Rewrites the ranges of the chart's own part, read now: it is copied as stored otherwise.
void move_object_ranges(const std::string &object, InsertOoMeta_t *meta)
{
    OdfEntry *part = odf_entry(*meta->package, (object + "/content.xml").c_str());
    if (!part) return;
    stop_on(odf_read_part(*meta->package, *part));
    IooTree tree;
    stop_on(insert_oo_parse_xml(part->data, tree, insert_oo_part_name(*meta->package, part->name)));
    insert_oo_move_references(tree.get(), meta);
    std::string written;
    stop_on(insert_oo_write_xml(tree.get(), written));
    part->data = std::move(written);
}

}  // namespace

void insert_oo_do_charts(InsertOoMeta_t *meta, const std::vector<IooNode_t *> &objects)
{
    std::vector<std::string> pictures;
    for (IooNode_t *object : objects) {
        const std::string name = package_path(ioo_find_attr(object, "xlink:href"));
        if (name.empty()) continue;
        const std::string picture = "ObjectReplacements/" + name;
        // A chart copied with the row it stands in names its part again: the part moves once.
        if (std::find(pictures.begin(), pictures.end(), picture) == pictures.end()) {
            move_object_ranges(name, meta);
            pictures.push_back(picture);
        }
        // The frame shows the chart's picture where the suite cannot draw the object; without it
        // the suite draws the chart.
        if (IooNode_t *frame = ioo_parent(object))
            for (IooNode_t *c = frame->content; c;) {
                IooNode_t *next = c->next;
                if (c->name == "draw:image" && package_path(ioo_find_attr(c, "xlink:href")) == picture)
                    insert_oo_remove_child(frame, c);
                c = next;
            }
    }
    if (!pictures.empty()) stop_on(odf_drop_entries(*meta->package, pictures));
}
