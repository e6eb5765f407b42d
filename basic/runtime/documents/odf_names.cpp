// The names the parts of a package hold, which the names the fill makes must not take: the OSKA_
// style names of the other part and of this part's common styles, and the names of the tables of
// both parts. Every name is read from a part's tree, by the one reader of attributes, so either
// quote and blanks around "=" are read as the office suite reads them: a scan of a part's bytes for
// `style:name="` of its own missed `style:name = "OSKA_NUM1"`, and the fill defined that style again.
// See odf_insert.h.
#include <algorithm>
#include <string>
#include <string_view>

#include "message.h"
#include "odf_insert.h"
#include "odf_package.h"

namespace {

// The OSKA_ style names (quoted) defined from node on, its following siblings and all inside them
// but a document's body: styles are defined in the style sections alone, and a sheet's body may
// hold a million cells. The styled values' text styles (OSKA_TEXTn) are left out: each part numbers
// its own past its own, and a letter of 20,000 styled values noted each for nothing.
void oska_style_names(const IooNode_t *node, InsertOoNames &names)
{
    for (; node; node = node->next) {
        if (node->type == IOO_TAG_BODY) continue;
        if (const IooAttr_t *a = ioo_find_attr(node, "style:name");
            a && a->value && a->value->starts_with("\"OSKA_") && !a->value->starts_with("\"OSKA_TEXT"))
            names.insert(*a->value);
        oska_style_names(node->content, names);
    }
}

// The names (quoted) of the tables from node on, its following siblings and all inside them.
void table_names(const IooNode_t *node, InsertOoNames &names)
{
    for (; node; node = node->next) {
        if (node->name == "table:table")
            if (const IooAttr_t *a = ioo_find_attr(node, "table:name"); a && a->value) names.insert(*a->value);
        table_names(node->content, names);
    }
}

// The other part than the one filled (styles.xml for content.xml and back), as it stands: read
// for the styles part once per pass (insert_oo_styles_part), for the content part into held.
const IooNode_t *other_part(InsertOoMeta_t *meta, IooTree &held)
{
    if (std::string_view(meta->part) == "content.xml") return insert_oo_styles_part(meta);
    if (!meta->package) return nullptr;
    const OdfEntry *entry = odf_entry(*meta->package, "content.xml");
    if (!entry) return nullptr;
    stop_on(insert_oo_parse_xml(entry->data, held, insert_oo_part_name(*meta->package, entry->name)));
    return held.get();
}

}  // namespace

const IooNode_t *insert_oo_styles_part(InsertOoMeta_t *meta)
{
    if (!meta->common_read) {
        meta->common_read = true;
        if (const OdfEntry *entry = meta->package ? odf_entry(*meta->package, "styles.xml") : nullptr)
            stop_on(insert_oo_parse_xml(entry->data, meta->common, insert_oo_part_name(*meta->package, entry->name)));
        ioo_mark_foreign(meta->common.get());
    }
    return meta->common.get();
}

void insert_oo_record_style_names(const InsertOoMeta_t &meta, OdfPackage &package)
{
    InsertOoNames &names = package.style_names[meta.part];
    names.clear();
    oska_style_names(meta.tree.get(), names);
}

const InsertOoNames &insert_oo_names_elsewhere(InsertOoMeta_t *meta)
{
    if (meta->names_elsewhere) return *meta->names_elsewhere;
    InsertOoNames &names = meta->names_elsewhere.emplace();
    const std::string other = std::string_view(meta->part) == "content.xml" ? "styles.xml" : "content.xml";
    // The other part's names as its pass left them, when it has run; else as the part stands.
    if (const OdfPackage *package = meta->package; package && package->style_names.contains(other)) {
        names = package->style_names.at(other);
    } else {
        IooTree read;
        oska_style_names(other_part(meta, read), names);
    }
    if (IooNode_t *root = insert_oo_document_root(meta->tree.get()))
        if (const IooNode_t *common = insert_oo_child(root, IOO_TAG_OSTYLES))
            for (const IooNode_t *s = common->content; s; s = s->next)
                if (const IooAttr_t *a = ioo_find_attr(s, "style:name");
                    a && a->value && a->value->starts_with("\"OSKA_"))
                    names.insert(*a->value);
    return names;
}

int insert_oo_cell_base(InsertOoMeta_t *meta)
{
    if (!meta->cell_base_read) {
        meta->cell_base_read = true;
        for (const std::string &name : insert_oo_names_elsewhere(meta))
            meta->cell_base = std::max({meta->cell_base, insert_oo_generated_number(name, "\"OSKA_CELL"),
                                        insert_oo_generated_number(name, "\"OSKA_NUM")});
    }
    return meta->cell_base;
}

const InsertOoNames &insert_oo_tables_held(InsertOoMeta_t *meta)
{
    if (meta->tables_held) return *meta->tables_held;
    InsertOoNames &names = meta->tables_held.emplace();
    table_names(meta->tree.get(), names);
    IooTree read;
    table_names(other_part(meta, read), names);
    return names;
}
