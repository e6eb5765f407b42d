// Pictures in filled documents: the image goes into the package's Pictures folder and its
// manifest, a graphic style is added for its frame, and a draw:frame holding a draw:image opens
// the token's paragraph, or stands where the token stood amid text (in a link, a draw:a holds it),
// or, in a sheet, is anchored to the token's cell; sized from the image's pixels. Frames, graphics
// names and z-indexes are numbered after the document's own, so new names never clash with the
// template's pictures.
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>

#include "message.h"
#include "misc.h"
#include "odf_insert.h"
#include "odf_package.h"
#include "read_error.h"

namespace {

struct ImageType {
    const char *extension;
    const char *media;
};

const ImageType *image_type(std::int32_t type)
{
    static const std::array<ImageType, 4> types{
        {{".gif", "image/gif"}, {".jpeg", "image/jpeg"}, {".png", "image/png"}, {".bmp", "image/bmp"}}};
    return type >= IMAGE_GIF && type <= IMAGE_BMP ? &types[static_cast<std::size_t>(type - 1)] : nullptr;
}

// Concatenations here start with a char ('"' + ...), not a one-character string: GCC 12 at -O3
// warns, wrongly, of an overlapping copy (-Wrestrict) in "x" + a temporary string.
std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

// The file's own name, every character a package reader might take amiss replaced by '_'.
std::string base_name(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (char &c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            c = '_';
    return name;
}

// Whether a style:style of the part's automatic styles is named quoted_name by its first attribute.
// The names are read as far as the list goes and on from there as styles are added behind it
// (none is taken out): a look through every style for each picture made a part of many pictures
// quadratic.
bool style_exists(InsertOoMeta_t *meta, const std::string &quoted_name)
{
    for (const IooNode_t *s = meta->styled_read ? meta->styled_read->next : insert_oo_first_automatic(meta); s;
         s = s->next) {
        meta->styled_read = s;
        if (s->name == "style:style" && s->attributes && s->attributes->name == "style:name" && s->attributes->value)
            meta->styled.insert(*s->attributes->value);
    }
    return meta->styled.count(quoted_name) > 0;
}

IooNode_t *new_node(std::string_view name) { return insert_oo_create_tag(insert_oo_set_tag_type(name), name, 0); }

std::string centimetres(std::int64_t pixels)
{
    std::array<char, 32> text;
    const auto end = std::to_chars(text.data(), text.data() + text.size(),
                                   static_cast<double>(pixels) * 0.0082387 + 0.0005, std::chars_format::fixed, 3)
                         .ptr;
    return std::string(text.data(), end) + "cm";
}

// The package path of a picture: unique to the file it comes from, so that two files of the same
// name from different folders both keep their picture, and never a path the package holds for
// another file (the template's own pictures included).
std::string package_path(OdfPackage &package, const std::string &file, const std::string &name, const ImageType &type,
                         std::uint32_t frame)
{
    std::string path = "Pictures/" + name + type.extension;
    for (std::uint32_t other = 0;; ++other) {
        const OdfEntry *entry = odf_entry(package, path.c_str());
        if (!entry || entry->file == file) return path;
        path = "Pictures/" + name + "-" + std::to_string(frame) + (other ? '-' + std::to_string(other) : "") +
               type.extension;
    }
}

// Whether the fill has put file at path in the package already (for another frame or part).
bool in_package(OdfPackage &package, const std::string &path, const std::string &file)
{
    const OdfEntry *entry = odf_entry(package, path.c_str());
    return entry && !entry->file.empty() && entry->file == file;
}

// Takes the token out of its text node, removing the node when nothing else was in it (a styled
// value that was the token alone then asks for no style).
void take_token(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token)
{
    std::optional<std::string> before, after;
    insert_oo_do_split(&before, &after, *node->text, token);
    if (before || after) {
        *node->text = before.value_or("") + after.value_or("");
        return;
    }
    insert_oo_restyle(meta, node, nullptr, nullptr);
    ioo_unlink(node);
    insert_oo_free_xml(node);
}

// The link (text:a) that node stands in, directly or inside spans, within its paragraph; nullptr
// when there is none.
IooNode_t *enclosing_link(const IooNode_t *node)
{
    for (IooNode_t *e = ioo_parent(node); e && !insert_oo_is_paragraph(e); e = ioo_parent(e)) {
        if (e->name == "text:a") return e;
        if (e->type != IOO_TAG_TEXT) return nullptr;
    }
    return nullptr;
}

// Moves node out of the elements holding it, from its parent up to top: what stood before it stays
// in them, what stood behind it goes into copies of them (their attributes) linked after them, and
// an element left empty goes. node then stands where top stood.
void lift_out(IooNode_t *node, const IooNode_t *top)
{
    for (bool done = false; !done;) {
        IooNode_t *parent = ioo_parent(node);
        done = parent == top;
        if (node->next) ioo_divide(parent, node->next);
        ioo_unlink(node);
        ioo_link_after(parent, node);
        if (!parent->content) {
            ioo_unlink(parent);
            insert_oo_free_xml(parent);
        }
    }
}

// Puts placed where node's token stands, the texts before and after it (a styled value's text, in
// a table a value may bring the token, keeping its look) around it; first moves node where it goes.
// node goes.
void replace_token(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token, IooNode_t *placed,
                   const std::function<void(const IooCut &)> &first = {})
{
    insert_oo_cut(meta, node, token, first);
    ioo_link_after(node, placed);
    ioo_unlink(node);
    insert_oo_free_xml(node);
}

// Puts frame where node's token stands in link: the link is divided around the token, each piece
// keeping it, and between them a draw:a, the link of a picture, holds the frame, as an office suite
// writes a linked picture. node goes.
void link_frame(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token, IooNode_t *link, IooNode_t *frame)
{
    IooNode_t *anchor = new_node("draw:a");
    insert_oo_add_link_attr(anchor, "xlink:type", "\"simple\"");
    for (const char *name : {"xlink:href", "office:target-frame-name", "xlink:show"})
        if (const IooAttr_t *a = ioo_find_attr(link, name); a && a->value)
            insert_oo_add_link_attr(anchor, name, *a->value);
    insert_oo_link_first_child(anchor, frame);
    // The texts around the token stay in the link.
    replace_token(meta, node, token, anchor, [&](const IooCut &) { lift_out(node, link); });
}

// The frame number of value's picture placed so. A picture file and justification share one
// number, and its graphic style, per kind of placement: a picture alone keeps its line, one amid text
// stands in it as a character and one in a sheet's cell is anchored to the cell, and a style that
// says one of them misplaces the others. The first kind placed takes the value's number, the others
// one past every number of the part: the template's frames, those placed and those of the values
// still to come, which are counted from the part's base.
std::uint32_t frame_number(InsertOoMeta_t *meta, const InsertOoValue_t &value, IooPlacement placement)
{
    if (const auto at = meta->frame_numbers.find({value.picture, placement}); at != meta->frame_numbers.end())
        return at->second;
    std::uint32_t number = value.picture;
    if (const auto other = meta->frame_numbers.lower_bound({value.picture, IooPlacement{}});
        other != meta->frame_numbers.end() && other->first.first == value.picture) {
        // A value's number counted from the base does not change in the part (it is based once),
        // so the highest is found once; the numbers given are in meta->frame already.
        if (!meta->values_highest) {
            std::uint32_t highest = 0;
            for (const auto &t : meta->handle->tokens)
                for (const auto &v : t->values)
                    if (v->type == IOO_TP_GRAPHIC)
                        highest = std::max(highest, v->picture + (meta->based.count(v.get()) ? 0 : meta->frame_base));
            meta->values_highest = highest;
        }
        number = std::max(meta->frame, *meta->values_highest) + 1;
    }
    meta->frame_numbers.emplace(std::pair{value.picture, placement}, number);
    return number;
}

// Whether node stands in a page header or footer (of any page kind: left, first).
bool in_header_or_footer(const IooNode_t *node)
{
    for (const IooNode_t *e = ioo_parent(node); e; e = ioo_parent(e))
        if (e->name.starts_with("style:header") || e->name.starts_with("style:footer")) return true;
    return false;
}

// Takes the token out of a sheet's cell, whose picture is anchored to the cell: an office suite
// shows no frame inside a cell's paragraph. The spans, link and paragraph the token leaves empty go,
// and a cell left without text holds no value either (its style kept), as the suite writes a cell
// that holds a picture only.
void leave_cell(InsertOoMeta_t *meta, IooNode_t *cell, IooNode_t *node, std::string_view token)
{
    IooNode_t *element = ioo_parent(node);
    take_token(meta, node, token);
    while (element && element != cell && !element->content) {
        IooNode_t *up = ioo_parent(element);
        ioo_unlink(element);
        insert_oo_free_xml(element);
        element = up;
    }
    for (const IooNode_t *c = cell->content; c; c = c->next)
        if (insert_oo_is_paragraph(c) || c->name == "text:list") return;
    insert_oo_empty_cell(cell);
}

}  // namespace

void insert_oo_do_graphic_get_name(InsertOoMeta_t *meta, std::string_view token, std::string *frame_name,
                                   std::string *graphics_name, std::string *z_index, std::string *path,
                                   std::int32_t type, const InsertOoValue_t &value, IooPlacement placement)
{
    const ImageType *kind = image_type(type);
    if (!kind) Abort("Unknown type of Graphic image %s %s", std::string(token).c_str(), value.text.c_str());
    const std::uint32_t frame = frame_number(meta, value, placement);
    *frame_name = "fr" + std::to_string(frame);
    meta->frame = std::max(meta->frame, frame);
    *graphics_name = "graphics" + std::to_string(++meta->graphics);
    *z_index = std::to_string(++meta->z_index);
    *path = package_path(*meta->package, value.text, base_name(value.text), *kind, value.picture);
    if (path->size() + 2 > 50) Abort("insert_oo_do_graphic_get_name: Buffer overflow 1");
}

int insert_oo_do_graphic_content(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token,
                                 const InsertOoValue_t &value, std::string *frame_name, std::string *path,
                                 std::int32_t *type, IooPlacement *placement)
{
    std::int64_t height = 0, width = 0;
    std::int32_t bits = 0;
    misc_get_image_stats(&height, &width, &bits, type, value.text.c_str());
    // Alone: the token was all its paragraph held, but for spans or a link around it.
    bool alone = *node->text == token;
    for (const IooNode_t *e = node; e && !insert_oo_is_paragraph(e); e = ioo_parent(e))
        alone = alone && !e->prior && !e->next;
    // A picture alone in a page header's or footer's paragraph, anchored to the paragraph, lay over
    // the lines after it on every page: there it is a character of its line, which the paragraph's
    // own justification places.
    if (alone && in_header_or_footer(node)) alone = false;
    IooNode_t *cell = meta->spreadsheet ? insert_oo_cell_holding(ioo_parent(node)) : nullptr;
    *placement = cell ? IooPlacement::cell : alone ? IooPlacement::alone : IooPlacement::amid;
    std::string graphics_name, z_index;
    insert_oo_do_graphic_get_name(meta, token, frame_name, &graphics_name, &z_index, path, *type, value, *placement);
    const bool placed = in_package(*meta->package, *path, value.text);

    OdfPackage &package = *meta->package;
    if (const OdfEntry *folder = odf_entry(package, "Pictures"); folder && !folder->directory)
        Abort("Error %s when searching for Pictures subdirecoty in the OpenOffice Document",
              misc_error_text(ENOTDIR).c_str());
    if (!placed) {
        // The file is copied when the package is written; it must be readable now.
        if (const int kind = ufexists1(value.text.c_str()); kind != 1)
            Abort("Error %s when attempting to open %s",
                  misc_error_text(kind < 0    ? -kind
                                  : kind == 0 ? ENOENT
                                              : EISDIR)
                      .c_str(),
                  value.text.c_str());
        OdfEntry *entry = odf_entry(package, path->c_str());
        if (entry && entry->directory)
            Abort("Error %d; when attempting to write graphic into the OpenOffice Document", 2);
        if (!entry) entry = &odf_add_entry(package, OdfEntry{*path, {}, false, {}});
        entry->file = value.text;
    }

    IooNode_t *paragraph = ioo_parent(node);
    if (!paragraph) assertion_failed(__FILE__, __LINE__, "tag3->parent");
    IooNode_t *link = cell ? nullptr : enclosing_link(node);
    if (!link && *placement == IooPlacement::alone) {
        if (paragraph->type == IOO_TAG_TEXT) {
            paragraph = ioo_parent(paragraph);
            if (!paragraph) assertion_failed(__FILE__, __LINE__, "tag3->parent");
        }
        if (!insert_oo_is_paragraph(paragraph))
            mmessage(1, "Unexpected parent tag type %d when inserting Graphic image",
                     static_cast<int>(paragraph->type));
    }

    IooNode_t *frame = new_node("draw:frame");
    insert_oo_add_link_attr(frame, "draw:style-name", quoted(ioo_escaped(*frame_name)));
    insert_oo_add_link_attr(frame, "draw:name", quoted(ioo_escaped(graphics_name)));
    // A picture amid text stands where its token stood, as a character of the line (as an office
    // suite writes an inline picture): anchored to the paragraph it would float over the text. A
    // frame in a cell is anchored to it, at its top left corner.
    if (*placement != IooPlacement::cell)
        insert_oo_add_link_attr(frame, "text:anchor-type",
                                *placement == IooPlacement::alone ? "\"paragraph\"" : "\"as-char\"");
    insert_oo_add_link_attr(frame, "svg:width", quoted(centimetres(width)));
    insert_oo_add_link_attr(frame, "svg:height", quoted(centimetres(height)));
    if (*placement == IooPlacement::cell) {
        insert_oo_add_link_attr(frame, "svg:x", "\"0cm\"");
        insert_oo_add_link_attr(frame, "svg:y", "\"0cm\"");
    }
    insert_oo_add_link_attr(frame, "draw:z-index", quoted(z_index));
    IooNode_t *image = insert_oo_add_child_tag(frame, "draw:image");
    insert_oo_add_link_attr(image, "xlink:href", quoted(ioo_escaped(*path)));
    insert_oo_add_link_attr(image, "xlink:type", "\"simple\"");
    insert_oo_add_link_attr(image, "xlink:show", "\"embed\"");
    insert_oo_add_link_attr(image, "xlink:actuate", "\"onLoad\"");
    if (cell) {
        leave_cell(meta, cell, node, token);
        IooNode_t *last = cell->content;
        while (last && last->next) last = last->next;
        insert_oo_link_child(cell, last, frame);
    } else if (link) {
        link_frame(meta, node, token, link, frame);
    } else if (*placement == IooPlacement::alone) {
        take_token(meta, node, token);
        insert_oo_link_first_child(paragraph, frame);
    } else {
        replace_token(meta, node, token, frame);
    }
    return 1;
}

int insert_oo_do_graphic_style(InsertOoMeta_t *meta, const std::string &frame_name, std::uint32_t justify,
                               IooPlacement placement)
{
    // An empty list of automatic styles, or one of a single style, takes the frame's style as well.
    if (!meta->styles && !meta->automatic) assertion_failed(__FILE__, __LINE__, "styles->next");
    const std::string name = quoted(ioo_escaped(frame_name));
    if (style_exists(meta, name)) return 1;
    IooNode_t *style = insert_oo_add_style(meta, "style:style");
    insert_oo_add_link_attr(style, "style:name", name);
    insert_oo_add_link_attr(style, "style:family", "\"graphic\"");
    insert_oo_add_link_attr(style, "style:parent-style-name", "\"Graphics\"");
    IooNode_t *props = insert_oo_add_child_tag(style, "style:graphic-properties");
    static const char *const positions[] = {"\"center\"", "\"left\"", "\"right\""};
    if (placement == IooPlacement::amid) {
        // A character of its line: it sits on the base line, as the office suite places an inline
        // picture; a justification has no say there.
        insert_oo_add_link_attr(props, "style:vertical-pos", "\"top\"");
        insert_oo_add_link_attr(props, "style:vertical-rel", "\"baseline\"");
    } else if (placement == IooPlacement::alone && justify < 3) {
        insert_oo_add_link_attr(props, "style:horizontal-pos", positions[justify]);
        insert_oo_add_link_attr(props, "style:horizontal-rel", "\"paragraph\"");
    }
    static const std::pair<const char *, const char *> fixed[] = {{"style:mirror", "\"none\""},
                                                                  {"fo:clip", "\"rect(0cm 0cm 0cm 0cm)\""},
                                                                  {"draw:luminance", "\"0%\""},
                                                                  {"draw:contrast", "\"0%\""},
                                                                  {"draw:red", "\"0%\""},
                                                                  {"draw:green", "\"0%\""},
                                                                  {"draw:blue", "\"0%\""},
                                                                  {"draw:gamma", "\"100%\""},
                                                                  {"draw:color-inversion", "\"false\""},
                                                                  {"draw:image-opacity", "\"100%\""},
                                                                  {"draw:color-mode", "\"standard\""}};
    for (const auto &[attr, value] : fixed) insert_oo_add_link_attr(props, attr, value);
    // The parent style "Graphics" is the office suite's own, which a template without pictures does
    // not define; its default lets the following text flow beside the picture.
    if (placement == IooPlacement::alone) insert_oo_add_link_attr(props, "style:wrap", "\"none\"");
    return 1;
}

void insert_oo_do_manifest_add(OdfManifest &manifest, const std::string &path, std::int32_t type)
{
    IooNode_t *list = nullptr;
    for (IooNode_t *n = manifest.tree.get(); n && !list; n = n->next)
        if (n->type == IOO_TAG_MANIFEST) list = n;
    if (!list || !list->content || !list->content->next) Abort("Manifest entries not found in the manifest file");
    const std::string media = quoted(image_type(type)->media);
    const std::string full_path = quoted(ioo_escaped(path));
    // Every entry but the last is looked at: read on from the last one read.
    IooNode_t *last = manifest.read ? manifest.read->next : list->content;
    for (; last->next; last = last->next) {
        const IooAttr_t *m = ioo_find_attr(last, "manifest:media-type");
        const IooAttr_t *p = ioo_find_attr(last, "manifest:full-path");
        if (m && p && m->value && p->value) manifest.listed.emplace(*m->value, *p->value);
        manifest.read = last;
    }
    if (manifest.listed.count({media, full_path})) return;
    IooNode_t *entry = insert_oo_add_link_tag(last, "manifest:file-entry");
    insert_oo_add_link_attr(entry, "manifest:media-type", media);
    insert_oo_add_link_attr(entry, "manifest:full-path", full_path);
    IooNode_t *line = insert_oo_add_link_tag(entry, std::nullopt);
    // emplace: GCC 12 at -O3 warns, wrongly, of an overlapping copy in assigning a literal to an
    // optional string (-Wrestrict).
    line->text.emplace("\n");
}

int insert_oo_do_graphic_manifest(OdfPackage &package, const std::string &path, std::int32_t type)
{
    // Read at the first picture, written back when the part is done (odf_flush_manifest).
    if (!package.manifest.tree) {
        const OdfEntry *entry = odf_entry(package, "META-INF/manifest.xml");
        if (!entry)
            Abort("Error %s when attempting to open OpenOffice manifest.xml file", misc_error_text(ENOENT).c_str());
        stop_on(insert_oo_parse_xml(entry->data, package.manifest.tree, entry->name));
    }
    insert_oo_do_manifest_add(package.manifest, path, type);
    return 1;
}

int insert_oo_do_graphic_ins(IooNode_t *node, const InsertOoValue_t &value, std::string_view token,
                             InsertOoMeta_t *meta)
{
    std::string frame_name, path;
    std::int32_t type = IMAGE_UNKNOWN;
    IooPlacement placement = IooPlacement::amid;
    return insert_oo_do_graphic_content(meta, node, token, value, &frame_name, &path, &type, &placement) &&
           insert_oo_do_graphic_style(meta, frame_name, value.justify, placement) &&
           insert_oo_do_graphic_manifest(*meta->package, path, type);
}
