// Charts over the rows of rebuilt tables. A sheet's chart names the cells it shows in its frame
// (draw:notify-on-update-of-ranges) and in its object's own content.xml (the plot area, the
// categories, each series); over a template's item row it shows one item however many the rows
// became. Its ranges follow the rows as the formulas do (a range over the item row grows to span
// every copy), and the picture of the chart the template was saved with, which the office suite
// would show as it is, is left out so that the suite draws the chart anew. Other objects, and
// charts over rows no rebuild touched, are copied as they are.
#include <string>
#include <string_view>
#include <utility>

#include "odf_insert.h"
#include "odf_package.h"
#include "read_error.h"

namespace {

// The attributes through which a chart's elements name cells of the document.
constexpr std::pair<std::string_view, std::string_view> RANGES[] = {
    {"chart:plot-area", "table:cell-range-address"}, {"chart:categories", "table:cell-range-address"},
    {"chart:domain", "table:cell-range-address"},    {"chart:series", "chart:values-cell-range-address"},
    {"chart:series", "chart:label-cell-address"},
};

void move_chart_ranges(IooNode_t *node, const InsertOoMeta_t *meta)
{
    for (; node; node = node->next) {
        insert_oo_safe_point();
        for (const auto &[element, attribute] : RANGES)
            if (node->name == element)
                if (IooAttr_t *a = ioo_find_attr(node, attribute); a && a->value) {
                    bool touched = false;
                    *a->value = insert_oo_move_ranges(*a->value, meta, &touched);
                }
        if (node->content) move_chart_ranges(node->content, meta);
    }
}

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
    stop_on(insert_oo_parse_xml(part->data, tree));
    move_chart_ranges(tree.get(), meta);
    std::string written;
    stop_on(insert_oo_write_xml(tree.get(), written));
    part->data = std::move(written);
}

}  // namespace

void insert_oo_do_charts(InsertOoMeta_t *meta, const std::vector<IooNode_t *> &objects)
{
    std::vector<std::string> pictures;
    for (IooNode_t *object : objects) {
        IooAttr_t *ranges = ioo_find_attr(object, "draw:notify-on-update-of-ranges");
        if (!ranges || !ranges->value) continue;
        bool touched = false;
        std::string moved = insert_oo_move_ranges(*ranges->value, meta, &touched);
        if (!touched && moved == *ranges->value) continue;
        *ranges->value = std::move(moved);
        const std::string name = package_path(ioo_find_attr(object, "xlink:href"));
        if (name.empty()) continue;
        move_object_ranges(name, meta);
        // The frame shows the chart's picture where the suite cannot draw the object; without it
        // the suite draws the chart.
        const std::string picture = "ObjectReplacements/" + name;
        if (IooNode_t *frame = ioo_parent(object))
            for (IooNode_t *c = frame->content; c;) {
                IooNode_t *next = c->next;
                if (c->name == "draw:image" && package_path(ioo_find_attr(c, "xlink:href")) == picture)
                    insert_oo_remove_child(frame, c);
                c = next;
            }
        pictures.push_back(picture);
    }
    if (!pictures.empty()) stop_on(odf_drop_entries(*meta->package, pictures));
}
