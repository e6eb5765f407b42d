// The namespace pass over a filled part: the prefixes its filled and copied mark-up uses are
// declared on the part's root, by the names the part they came from or the office suite gives
// them; a part that binds one otherwise is refused. See odf_insert.h.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message.h"
#include "odf_insert.h"
#include "odf_package.h"

namespace {

// The namespaces of the prefixes the filling writes (own) and of those the office suite writes,
// which copies of a template's mark-up may bring, by the names the suite gives them.
struct Namespace {
    std::string_view prefix, name;
    bool own;  // the filling's own mark-up uses it: its names are of this namespace in any part
};
constexpr Namespace ODF_NAMESPACES[] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0", true},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0", true},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0", true},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0", true},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0", true},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0", true},
    {"xlink", "http://www.w3.org/1999/xlink", true},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0", true},
    {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0", true},
    {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0", false},
    {"dc", "http://purl.org/dc/elements/1.1/", false},
    {"presentation", "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0", false},
    {"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0", false},
    {"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0", false},
    {"math", "http://www.w3.org/1998/Math/MathML", false},
    {"form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0", false},
    {"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0", false},
    {"config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0", false},
    {"of", "urn:oasis:names:tc:opendocument:xmlns:of:1.2", false},
    {"ooo", "http://openoffice.org/2004/office", false},
    {"ooow", "http://openoffice.org/2004/writer", false},
    {"oooc", "http://openoffice.org/2004/calc", false},
    {"dom", "http://www.w3.org/2001/xml-events", false},
    {"xforms", "http://www.w3.org/2002/xforms", false},
    {"xsd", "http://www.w3.org/2001/XMLSchema", false},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", false},
    {"rpt", "http://openoffice.org/2005/report", false},
    {"xhtml", "http://www.w3.org/1999/xhtml", false},
    {"grddl", "http://www.w3.org/2003/g/data-view#", false},
    {"css3t", "http://www.w3.org/TR/css3-text/", false},
    {"officeooo", "http://openoffice.org/2009/office", false},
    {"tableooo", "http://openoffice.org/2009/table", false},
    {"drawooo", "http://openoffice.org/2010/draw", false},
    {"calcext", "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0", false},
    {"loext", "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0", false},
    {"field", "urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0", false},
    {"formx", "urn:openoffice:names:experimental:ooxml-odf-interop:xmlns:form:1.0", false},
};

// A prefix the filled mark-up uses, and the root of the part that binds it: the part's own, the
// other part's for a copy of its mark-up, none for the filling's own mark-up.
struct PrefixUse {
    std::string_view prefix;
    const IooNode_t *source;
};

void note_prefix(std::string_view name, const IooNode_t *source, std::vector<PrefixUse> &uses)
{
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    const std::string_view prefix = name.substr(0, colon);
    if (prefix == "xml" || prefix == "xmlns") return;  // bound by XML itself
    for (const PrefixUse &u : uses)
        if (u.prefix == prefix && u.source == source) return;
    uses.push_back({prefix, source});
}

// The prefixes of the elements and attributes the filling made from node on (its following
// siblings and everything inside; copies of the template's rows and styles among them, some from
// another part, whose root is foreign), and of the mark-up it put into texts: a text read from a
// part holds no "<", so every one there begins a tag of the filling's.
void prefixes_used(const IooNode_t *node, const IooNode_t *own, const IooNode_t *foreign, std::vector<PrefixUse> &uses)
{
    for (; node; node = node->next) {
        if (node->text) {
            const std::string_view text = *node->text;
            for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
                std::string_view tag = text.substr(at + (at + 1 < text.size() && text[at + 1] == '/' ? 2 : 1));
                note_prefix(tag.substr(0, tag.find_first_of(" />")), nullptr, uses);
            }
            continue;
        }
        const IooNode_t *source = node->foreign ? foreign : own;
        if (!node->read) note_prefix(node->name, source, uses);
        for (const IooAttr_t *a = node->attributes; a; a = a->next)
            if (!a->read) note_prefix(a->name, source, uses);
        prefixes_used(node->content, own, foreign, uses);
    }
}

// An attribute's value as stored, without its quotes.
std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The namespace the filled mark-up's prefix names, as written in an attribute value (quoted): the
// filling's own for its prefixes; else the one the part it came from binds it to, or the one the
// office suite gives it; none where neither is known.
// Concatenations here start with a char ('"' + ...), not a one-character string: GCC 12 at -O3
// warns, wrongly, of an overlapping copy (-Wrestrict) in "x" + a temporary string.
std::optional<std::string> namespace_of(const PrefixUse &use, const Namespace *known)
{
    if (known && known->own) return '"' + std::string(known->name) + '"';
    if (use.source)
        if (const IooAttr_t *bound = ioo_find_attr(use.source, "xmlns:" + std::string(use.prefix));
            bound && bound->value)
            return *bound->value;
    if (known) return '"' + std::string(known->name) + '"';
    return std::nullopt;
}

}  // namespace

IooNode_t *insert_oo_document_root(IooNode_t *head)
{
    while (head && head->type != IOO_TAG_DOC_CONTENT && head->type != IOO_TAG_DOC_STYLES) head = head->next;
    return head;
}

// A part written by hand or by a small generator may declare only the namespaces its own mark-up
// uses: a reader refuses the filled part where a bold value, a note table or a picture brings
// others, or a copy of another part's mark-up (a number format of styles.xml's) the office suite's
// own. Each namespace the filled mark-up uses is declared on the part's root where it is not; a
// part that binds one of its prefixes to another name is refused, as the mark-up would say
// something else there.
void insert_oo_declare_namespaces(const InsertOoMeta_t &meta, const char *part)
{
    IooNode_t *root = insert_oo_document_root(meta.tree.get());
    if (!root) return;
    std::vector<PrefixUse> uses;
    prefixes_used(root->content, root, insert_oo_document_root(meta.common.get()), uses);
    // The known prefixes in the table's order, the others as met.
    const auto row = [](std::string_view prefix) -> const Namespace * {
        for (const Namespace &ns : ODF_NAMESPACES)
            if (ns.prefix == prefix) return &ns;
        return nullptr;
    };
    const auto rank = [&](const PrefixUse &u) {
        const Namespace *known = row(u.prefix);
        return known ? known - ODF_NAMESPACES : std::ssize(ODF_NAMESPACES);
    };
    std::stable_sort(uses.begin(), uses.end(), [&](const auto &a, const auto &b) { return rank(a) < rank(b); });
    for (const PrefixUse &use : uses) {
        const Namespace *known = row(use.prefix);
        const std::optional<std::string> name = namespace_of(use, known);
        if (!name) continue;  // the part it came from leaves it unbound as well
        const std::string attribute = "xmlns:" + std::string(use.prefix);
        const IooAttr_t *bound = ioo_find_attr(root, attribute);
        if (!bound) {
            insert_oo_add_link_attr(root, attribute, *name);
            continue;
        }
        const std::string_view held = unquoted(bound->value ? *bound->value : std::string_view());
        const std::string_view meant = unquoted(*name);
        if (held != meant)
            Abort("Entry %s of the OpenOffice document %s refused: it binds the prefix %s to %.*s, where the filling "
                  "writes %s: names of %.*s",
                  part, meta.package->source.c_str(), std::string(use.prefix).c_str(), static_cast<int>(held.size()),
                  held.data(), std::string(use.prefix).c_str(), static_cast<int>(meant.size()), meant.data());
    }
}
