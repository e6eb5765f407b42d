// What the part tree's own files share: odf_tree.cpp, the tree's storage and operations, and the
// reader of a part (odf_xml_reader.cpp). Nothing else includes it.
#pragma once

#include "odf_tree.h"

// Links attr, unlinked, as node's attribute after last, or as its first when last is nullptr; attr
// is then last. Inline: the reader and the copies of rows link every attribute through it.
inline void ioo_append_attr(IooNode_t *node, IooAttr_t *attr, IooAttr_t *&last)
{
    attr->prior = last;
    (last ? last->next : node->attributes) = attr;
    last = attr;
}
