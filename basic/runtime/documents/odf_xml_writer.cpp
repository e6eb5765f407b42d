// The writer of an OpenDocument part: its tree (odf_tree.h) written back as XML text. The reader
// is odf_xml_reader.cpp.
#include "odf_tree.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The writer measures a part first and then writes it into room made for it at once: a filled
// table's part is many times its template's size, and written piece by piece into a growing text
// it was copied over again at each doubling, each piece paying for the room it looked for.

// The bytes put_attrs writes.
std::size_t attrs_size(const IooNode_t *node)
{
    std::size_t n = 0;
    for (const IooAttr_t *a = node->attributes; a; a = a->next)
        n += 1 + a->name.size() + (a->value ? 1 + a->value->size() : 0);
    return n;
}

// Adds to n the bytes put_tag writes for node and its subtree; what keeps the subtree from being
// written: an element without a name, or (in builds with assertions, where the tests run) a child
// whose parent is not the element it stands in, which every look up the tree trusts.
OdfReadCode tag_size(const IooNode_t *node, std::size_t &n)
{
    if (node->text || node->type == IOO_TAG_MARKUP) {
        n += node->text ? node->text->size() : node->name.size();
        return OdfReadCode::None;
    }
    if (node->name.empty()) return OdfReadCode::MissingName;
    n += 1 + node->name.size() + attrs_size(node) + 2;
    if (!node->content) return OdfReadCode::None;
    n += 1 + node->name.size() + 1;
    for (const IooNode_t *c = node->content; c; c = c->next) {
#ifndef NDEBUG
        if (c->parent != node) return OdfReadCode::WrongParent;
#endif
        if (const OdfReadCode fault = tag_size(c, n); fault != OdfReadCode::None) return fault;
    }
    return OdfReadCode::None;
}

char *put(char *at, std::string_view bytes)
{
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
}

char *put(char *at, char byte)
{
    *at = byte;
    return at + 1;
}

char *put_attrs(const IooNode_t *node, char *at)
{
    for (const IooAttr_t *a = node->attributes; a; a = a->next) {
        at = put(put(at, ' '), a->name);
        if (a->value) at = put(put(at, '='), *a->value);
    }
    return at;
}

// Writes node and its subtree at at, which has the room tag_size measured; gives the end.
char *put_tag(const IooNode_t *node, char *at)
{
    if (node->text) return put(at, *node->text);
    if (node->type == IOO_TAG_MARKUP) return put(at, node->name);
    at = put_attrs(node, put(put(at, '<'), node->name));
    if (!node->content) return put(at, "/>");
    at = put(at, '>');
    for (const IooNode_t *c = node->content; c; c = c->next) at = put_tag(c, at);
    return put(put(put(at, "</"), node->name), '>');
}
}  // namespace

ReadError insert_oo_write_xml(const IooNode_t *head, std::string &out)
{
    if (head->name.empty() || head->name[0] != '?')
        return read_error(OdfReadCode::MissingDeclaration, 0, "Malformed OpenOffice Document missing doctype name");
    if (!head->next) return read_error(OdfReadCode::MissingContent, 0, "Malformed OpenOffice Document missing content");
    std::size_t whole = 1 + head->name.size() + attrs_size(head) + 2;
    for (const IooNode_t *n = head->next; n; n = n->next)
        if (const OdfReadCode fault = tag_size(n, whole); fault != OdfReadCode::None)
            return read_error(fault, 0, "%s",
                              fault == OdfReadCode::MissingName
                                  ? "Missing name in tag"
                                  : "A node of the tree names another parent than its own");
    const std::size_t size = out.size();
    out.resize(size + whole);
    char *at = put(put_attrs(head, put(put(out.data() + size, '<'), head->name)), "?>");
    for (const IooNode_t *n = head->next; n; n = n->next) at = put_tag(n, at);
    return {};
}
