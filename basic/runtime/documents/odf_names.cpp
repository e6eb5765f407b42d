// The names the other parts of a package hold, which the names the fill makes must not take: the
// OSKA_ style names of the other part and of this part's common styles. See odf_insert.h.
#include <cstring>
#include <string>
#include <string_view>

#include "odf_insert.h"
#include "odf_package.h"

namespace {

// The OSKA_ names standing as the value of a style:name attribute in the XML data, quoted. Longer
// names than any made here cannot be taken by one and are passed over.
void oska_style_names(std::string_view data, InsertOoNames &names)
{
    constexpr std::size_t LONGEST = 64;
    for (const char quote : {'"', '\''}) {
        const std::string start = std::string("style:name=") + quote + "OSKA_";
        for (const void *found = memmem(data.data(), data.size(), start.data(), start.size()); found;) {
            const std::size_t at = static_cast<const char *>(found) - data.data();
            found = memmem(data.data() + at + 1, data.size() - at - 1, start.data(), start.size());
            if (!at || (data[at - 1] != ' ' && data[at - 1] != '\t' && data[at - 1] != '\n' && data[at - 1] != '\r'))
                continue;
            const std::size_t from = at + start.size() - 5, end = data.find(quote, from);
            if (end == std::string_view::npos || end - from > LONGEST) continue;
            names.insert("\"" + std::string(data.substr(from, end - from)) + "\"");
        }
    }
}

}  // namespace

const InsertOoNames &insert_oo_names_elsewhere(InsertOoMeta_t *meta)
{
    if (meta->names_elsewhere) return *meta->names_elsewhere;
    InsertOoNames &names = meta->names_elsewhere.emplace();
    const char *other = std::string_view(meta->part) == "content.xml" ? "styles.xml" : "content.xml";
    if (meta->package)
        if (const OdfEntry *e = odf_entry(*meta->package, other)) oska_style_names(e->data, names);
    if (IooNode_t *root = insert_oo_document_root(meta->tree.get()))
        if (const IooNode_t *common = insert_oo_child(root, IOO_TAG_OSTYLES))
            for (const IooNode_t *s = common->content; s; s = s->next)
                if (const IooAttr_t *a = ioo_find_attr(s, "style:name");
                    a && a->value && a->value->starts_with("\"OSKA_"))
                    names.insert(*a->value);
    return names;
}
