// Notes in filled documents. A note token stands in a paragraph of the template; the note's
// paragraphs replace that paragraph, styled like it, with their bold, italic and underline runs
// as spans, and amounts as right-aligned paragraphs or a two-column table. The styles this needs
// are generated once per part from the template paragraph's style, named OSKA_*n*.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "mem_mgt.h"
#include "message.h"
#include "note_model.h"
#include "numerics.h"
#include "odf_insert.h"
#include "odf_package.h"
#include "read_error.h"

namespace {

// Concatenations here start with a char ('"' + ...), not a one-character string: GCC 12 at -O3
// warns, wrongly, of an overlapping copy (-Wrestrict) in "x" + a temporary string.
std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

std::string numbered(const char *prefix, int n) { return quoted(prefix + std::to_string(n)); }

// The number generated styles carry for a template style: its digits, unless another style name
// of the part already has that number (P20 and Text_20_body), then the next free one.
int style_number(InsertOoMeta_t *meta, const std::string &name)
{
    if (const auto known = meta->style_numbers.find(name); known != meta->style_numbers.end()) return known->second;
    long long n = 0;
    for (char c : name)
        if (c >= '0' && c <= '9') n = std::min<long long>(n * 10 + (c - '0'), 1000000000);
    int number = static_cast<int>(n);
    for (const auto &[other, used] : meta->style_numbers)
        if (used == number) {
            number = 0;
            for (const auto &[o, u] : meta->style_numbers) number = std::max(number, u);
            ++number;
            break;
        }
    meta->style_numbers.emplace(name, number);
    return number;
}

IooNode_t *new_node(std::string_view name) { return insert_oo_create_tag(insert_oo_set_tag_type(name), name, 0); }

IooNode_t *find_style(IooNode_t *styles, const std::string &name)
{
    for (IooNode_t *s = styles; s; s = s->next)
        if (s->name == "style:style") {
            const IooAttr_t *a = ioo_find_attr(s, "style:name");
            if (a && a->value == name) return s;
        }
    return nullptr;
}

IooNode_t *child_named(IooNode_t *node, std::string_view name)
{
    for (IooNode_t *c = node->content; c; c = c->next)
        if (c->name == name) return c;
    return nullptr;
}

IooNode_t *add_style(IooNode_t *after, const std::string &name, const char *family)
{
    IooNode_t *style = insert_oo_add_link_tag(after, "style:style");
    insert_oo_add_link_attr(style, "style:name", name);
    insert_oo_add_link_attr(style, "style:family", quoted(family));
    return style;
}

void set_all(IooNode_t *node, std::initializer_list<std::pair<const char *, const char *>> attrs)
{
    for (const auto &[name, value] : attrs) insert_oo_add_link_attr(node, name, quoted(value));
}

// The properties named name of a paragraph style, made where it has none, after the leading
// children that lead rightly (the order the format gives: graphic, paragraph, text properties,
// then the maps).
template <class Leads> IooNode_t *properties(IooNode_t *style, const char *name, Leads leads)
{
    IooNode_t *after = nullptr;  // the last of the children that lead
    for (IooNode_t *c = style->content; c; c = c->next) {
        if (c->name == name) return c;
        if (after == c->prior && leads(c)) after = c;
    }
    IooNode_t *props = new_node(name);
    if (after)
        ioo_link_after(after, props);
    else
        insert_oo_link_first_child(style, props);
    return props;
}

bool graphic(const IooNode_t *c) { return c->name.ends_with(":graphic-properties"); }

// An office suite writes a paragraph whose font was changed by hand as a style of text properties
// alone: its paragraph properties stand after the graphic properties (a paragraph's fill).
IooNode_t *paragraph_properties(IooNode_t *style) { return properties(style, "style:paragraph-properties", graphic); }

// And a paragraph only aligned or indented by hand (a centred line) as a style of paragraph
// properties alone: its text properties stand after the graphic and paragraph properties.
IooNode_t *text_properties(IooNode_t *style)
{
    return properties(style, "style:text-properties",
                      [](const IooNode_t *c) { return graphic(c) || c->type == IOO_TAG_STYLE_PAR_PROP; });
}

// The paragraph style copy that the generated paragraph styles start from, not linked.
IooNode_t *standard_style(InsertOoMeta_t *meta, const InsertOoNoteStyle_t &record, int n)
{
    IooNode_t *paragraph = find_style(insert_oo_first_automatic(meta), record.paragraph);
    IooNode_t *span = nullptr;
    if (record.span) {
        span = find_style(insert_oo_first_automatic(meta), *record.span);
        if (!span) Abort("Parent span style not found");
    }
    IooNode_t *copy;
    if (paragraph) {
        copy = insert_oo_copy_tag1(paragraph);
        if (copy->name != "style:style") Abort("Invalid style type");
        copy->parent = nullptr;
    } else {
        // A common style of the document, or the default paragraph style (no name): the generated
        // styles derive from it.
        copy = new_node("style:style");
        insert_oo_add_link_attr(copy, "style:name", record.paragraph);
        insert_oo_add_link_attr(copy, "style:family", quoted("paragraph"));
        if (!record.paragraph.empty()) insert_oo_add_link_attr(copy, "style:parent-style-name", record.paragraph);
        insert_oo_add_child_tag(copy, "style:paragraph-properties");
        if (span) insert_oo_add_link_tag(copy->content, "style:text-properties");
    }
    if (span) insert_oo_merge_styles(copy, span);
    insert_oo_add_link_attr(copy, "style:name", numbered("OSKA_STD", n));
    set_all(paragraph_properties(copy), {{"fo:text-align", "start"}, {"style:justify-single-word", "false"}});
    return copy;
}

IooNode_t *copy_style(IooNode_t *style, const char *prefix, int n)
{
    IooNode_t *copy = insert_oo_copy_tag1(style);
    copy->parent = nullptr;
    ioo_link_after(style, copy);
    insert_oo_add_link_attr(copy, "style:name", numbered(prefix, n));
    return copy;
}

void run_styles(IooNode_t *last, int n)
{
    struct Run {
        const char *prefix;
        bool bold, italic, underline;
    };
    static const Run runs[] = {{"OSKA_B", true, false, false}, {"OSKA_I", false, true, false},
                               {"OSKA_U", false, false, true}, {"OSKA_BI", true, true, false},
                               {"OSKA_BU", true, false, true}, {"OSKA_IU", false, true, true},
                               {"OSKA_BIU", true, true, true}};
    for (const Run &r : runs) {
        last = add_style(last, numbered(r.prefix, n), "text");
        IooNode_t *props = insert_oo_add_child_tag(last, "style:text-properties");
        if (r.bold)
            set_all(props, {{"fo:font-weight", "bold"},
                            {"style:font-weight-asian", "bold"},
                            {"style:font-weight-complex", "bold"}});
        if (r.italic)
            set_all(props, {{"fo:font-style", "italic"},
                            {"style:font-style-asian", "italic"},
                            {"style:font-style-complex", "italic"}});
        if (r.underline)
            set_all(props, {{"style:text-underline-style", "solid"},
                            {"style:text-underline-width", "auto"},
                            {"style:text-underline-color", "font-color"}});
    }
}

// The styles of a note's paragraphs and runs numbered n, from the template paragraph of record:
// a list of its own, not linked.
IooNode_t *paragraph_styles(InsertOoMeta_t *meta, const InsertOoNoteStyle_t &record, int n)
{
    IooNode_t *standard = standard_style(meta, record, n);
    IooNode_t *single = copy_style(standard, "OSKA_SGL", n);
    set_all(paragraph_properties(single), {{"fo:text-align", "start"}, {"style:justify-single-word", "false"}});
    IooNode_t *amount = copy_style(single, "OSKA_AMT", n);
    set_all(paragraph_properties(amount), {{"fo:margin-left", "0cm"},
                                           {"fo:text-align", "end"},
                                           {"style:justify-single-word", "false"},
                                           {"fo:text-indent", "0cm"},
                                           {"style:auto-text-indent", "false"}});
    run_styles(amount, n);
    return standard;
}

// The name of an amount-table style: the table's, or with part (".A1") a column's or cell's; quoted.
std::string table_style(const InsertOoMeta_t *meta, std::string_view part = "")
{
    return quoted("OSKA_5f_TBL" + meta->note_table_styles + std::string(part));
}

// The styles of the amount tables: a list of its own, not linked.
IooNode_t *amount_table_styles(const InsertOoMeta_t *meta)
{
    const std::string number = quoted("OSKA_5f_N4" + meta->note_table_styles);
    IooNode_t *first = new_node("number:number-style");
    insert_oo_add_link_attr(first, "style:name", number);
    set_all(insert_oo_add_child_tag(first, "number:number"),
            {{"number:decimal-places", "2"}, {"number:min-integer-digits", "1"}, {"number:grouping", "true"}});
    IooNode_t *last = add_style(first, table_style(meta), "table");
    set_all(insert_oo_add_child_tag(last, "style:table-properties"),
            {{"style:rel-width", "100%"}, {"table:align", "left"}});
    for (const auto &[name, width] : {std::pair{".A", "7938*"}, std::pair{".B", "2268*"}}) {
        last = add_style(last, table_style(meta, name), "table-column");
        set_all(insert_oo_add_child_tag(last, "style:table-column-properties"), {{"style:rel-column-width", width}});
    }
    for (const char *name : {".A1", ".B1", ".A1.L", ".B1.L"}) {
        const std::string_view n = name;
        last = add_style(last, table_style(meta, name), "table-cell");
        if (n.starts_with(".B1")) insert_oo_add_link_attr(last, "style:data-style-name", number);
        IooNode_t *props = insert_oo_add_child_tag(last, "style:table-cell-properties");
        set_all(props, {{"style:vertical-align", "bottom"},
                        {"fo:background-color", "transparent"},
                        {"fo:padding-left", "0cm"},
                        {"fo:padding-right", "0cm"},
                        {"fo:padding-top", "0cm"},
                        {"fo:padding-bottom", n.ends_with(".L") ? "0cm" : "0.3cm"},
                        {"fo:border", "none"}});
        insert_oo_add_child_tag(props, "style:background-image");
    }
    return first;
}

// ---- Styles of an earlier fill ----------------------------------------------------------------------
// A document filled before may be filled again with another note: the styles it holds from then
// are used again where they are defined as the new ones would be, and a set whose names they hold
// with another definition is named past them, so that no name is defined twice. A name the other
// part or a common style holds is never taken: a note of the page header makes its set in
// styles.xml, and the office suite shows every amount of the document in the format styles.xml
// gives a number format's name.

// The part's automatic styles by name (quoted).
using StyleNames = std::map<std::string, const IooNode_t *, std::less<>>;

StyleNames automatic_names(const InsertOoMeta_t *meta)
{
    StyleNames names;
    for (const IooNode_t *s = insert_oo_first_automatic(meta); s; s = s->next)
        if (const IooAttr_t *a = ioo_find_attr(s, "style:name"); a && a->value) names.emplace(*a->value, s);
    return names;
}

const std::string &name_of(const IooNode_t *style) { return *ioo_find_attr(style, "style:name")->value; }

// Whether a style of the list made has a namesake among the part's automatic styles defined
// otherwise, or one elsewhere in the document.
bool clashes(const StyleNames &names, const InsertOoNames &elsewhere, const IooNode_t *made)
{
    for (const IooNode_t *s = made; s; s = s->next) {
        const std::string &name = name_of(s);
        if (elsewhere.count(name)) return true;
        if (const auto at = names.find(name); at != names.end() && !ioo_alike(at->second, s)) return true;
    }
    return false;
}

// Links the styles of the list made after the part's last automatic style, but for those the part
// holds already as they are.
void place(InsertOoMeta_t *meta, IooNode_t *made, const StyleNames &names)
{
    IooNode_t *last = insert_oo_last_style(meta);  // none yet when the automatic styles are empty
    for (IooNode_t *s = made, *next; s; s = next) {
        next = s->next;
        s->next = s->prior = nullptr;
        if (next) next->prior = nullptr;
        if (names.count(name_of(s))) {
            insert_oo_free_xml(s);
            continue;
        }
        if (last)
            ioo_link_after(last, s);
        else
            insert_oo_link_style(meta, s);
        last = s;
    }
}

// Gives the styles of the list made (OSKA_STD3, ..., OSKA_BIU3) the number n in place of theirs.
void renumber(IooNode_t *made, int n)
{
    for (IooNode_t *s = made; s; s = s->next) {
        const std::string &name = name_of(s);
        const std::size_t end = name.find_last_not_of("0123456789\"") + 1;
        insert_oo_add_link_attr(s, "style:name", numbered(name.substr(1, end - 1).c_str(), n));
    }
}

// The number n of a generated name "OSKA_<capitals>n" (quoted), or 0.
int generated_number(std::string_view v)
{
    if (!v.starts_with("\"OSKA_")) return 0;
    std::size_t at = 6;
    while (at < v.size() && v[at] >= 'A' && v[at] <= 'Z') ++at;
    long long number = 0;
    std::size_t digits = at;
    for (; digits < v.size() && v[digits] >= '0' && v[digits] <= '9'; ++digits)
        number = std::min<long long>(number * 10 + (v[digits] - '0'), 1000000000);
    return digits > at && digits + 1 == v.size() ? static_cast<int>(number) : 0;
}

// A number for a set of paragraph styles past those of the generated styles the document holds
// (OSKA_STD3, OSKA_BIU3), in either part, and those this fill gives.
int number_past(const InsertOoMeta_t *meta, const StyleNames &names, const InsertOoNames &elsewhere)
{
    int n = 0;
    for (const auto &[name, used] : meta->style_numbers) n = std::max(n, used);
    for (const auto &[name, style] : names) n = std::max(n, generated_number(name));
    for (const std::string &name : elsewhere) n = std::max(n, generated_number(name));
    return n + 1;
}

// Whether text_box (a draw:text-box) is a text frame's, which holds tables, not a text box of the
// drawing layer, which shows none. The office suite reads a frame as one of the drawing layer when
// it stands in a group of shapes or its automatic style derives from no other (as it writes the
// styles of drawn shapes; a text frame's derives from "Frame"); a sheet has drawn shapes alone.
bool text_frame(const InsertOoMeta_t *meta, const IooNode_t *text_box)
{
    const IooNode_t *frame = ioo_parent(text_box);
    if (meta->spreadsheet || !frame || frame->type != IOO_TAG_DRAW_FRAME) return false;
    if (const IooNode_t *group = ioo_parent(frame); group && group->name == "draw:g") return false;
    const IooAttr_t *name = ioo_find_attr(frame, "draw:style-name");
    if (!name || !name->value) return true;
    const IooNode_t *style = find_style(insert_oo_first_automatic(meta), *name->value);
    return !style || ioo_find_attr(style, "style:parent-style-name");
}

// Whether a note's amounts may stand in a table where paragraph stands: a paragraph with a style of
// its own whose parent holds tables (the body, a section, a text table's cell, a text frame, a
// header or footer, a footnote). A list item or a comment holds paragraphs and lists alone, a text
// box of the drawing layer shows no table, and a paragraph without a style is one of a drawn shape,
// such a text box or a sheet's cell: the office suite drops a table there, and the note with it.
bool table_fits(const InsertOoMeta_t *meta, const IooNode_t *paragraph)
{
    static constexpr std::string_view holders[] = {"office:text",        "text:section",       "text:note-body",
                                                   "style:header",       "style:footer",       "style:header-left",
                                                   "style:footer-left",  "style:header-first", "style:footer-first",
                                                   "loext:header-first", "loext:footer-first"};
    if (!ioo_find_attr(paragraph, "text:style-name")) return false;
    const IooNode_t *parent = ioo_parent(paragraph);
    if (!parent) return false;
    if (parent->type == IOO_TAG_TABLE_CELL) return !meta->spreadsheet;
    if (parent->name == "draw:text-box") return text_frame(meta, parent);
    return std::find(std::begin(holders), std::end(holders), parent->name) != std::end(holders);
}

// The paragraph holding node: up through spans, links and other elements of the text.
const IooNode_t *paragraph_of(const IooNode_t *node)
{
    const IooNode_t *p = ioo_parent(node);
    while (p && !insert_oo_is_paragraph(p)) p = ioo_parent(p);
    return p;
}

// Puts the note's nodes where the template paragraph was: the first as the parent's first child
// when the paragraph was one, each later one behind the one before.
struct Placer {
    IooNode_t *point = nullptr;   // the node the next one follows
    IooNode_t *parent = nullptr;  // first-child mode: the parent and the paragraph's old follower
    IooNode_t *follower = nullptr;

    void place(IooNode_t *node)
    {
        if (!point) {
            parent->content = node;
            node->parent = parent;
            node->next = follower;
            if (follower) follower->prior = node;
        } else {
            ioo_link_after(point, node);
        }
        point = node;
    }
};

struct ScratchNote {
    NoteData_t data{};
    ScratchNote() = default;
    ScratchNote(const ScratchNote &) = delete;
    ScratchNote &operator=(const ScratchNote &) = delete;
    ~ScratchNote()
    {
        gnote_free_xml(&data);
        gnote_free_original_note(&data);
    }
};

struct SallocFree {
    void operator()(char *p) const { sfree(p); }
};

// What one converted paragraph may take, its runs' mark-up included.
constexpr std::size_t CDATA_BUDGET = 8191;

const char *const RUN_STYLES[8] = {nullptr, "OSKA_B", "OSKA_I", "OSKA_BI", "OSKA_U", "OSKA_BU", "OSKA_IU", "OSKA_BIU"};

// The first byte after at on which a run boundary of any kind lies, or the text's length.
std::int32_t next_boundary(const NoteParagraph_t &p, const int *index, std::int32_t at, std::int32_t length)
{
    std::int32_t next = length;
    const std::int32_t *starts[3] = {p.bold_start, p.italic_start, p.underline_start};
    const std::int32_t *ends[3] = {p.bold_end, p.italic_end, p.underline_end};
    for (int k = 0; k < 3; ++k)
        if (index[k] >= 0)
            for (const std::int32_t *positions : {starts[k], ends[k]})
                if (positions[index[k]] > at) next = std::min(next, positions[index[k]]);
    return next;
}

// The note text to read: a plain-text note (not note XML) has its line ends, CR LF or a lone CR
// as well as LF, read as LF before it is cut into paragraphs at blank lines, so that each makes
// one line break, as in a note's XML, where a CR reads as LF.
std::string note_text(const std::string &text)
{
    if (text.starts_with("<note ver")) return text;
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            plain += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            plain += '\n';
        }
    }
    return plain;
}

}  // namespace

// ---- Template styles ------------------------------------------------------------------------------

void insert_oo_get_note_style(InsertOoMeta_t *meta, IooNode_t *node, const InsertOoValue_t &value,
                              const std::string *paragraph_style)
{
    meta->note_styles_ready = 0;
    // A paragraph without a style (in a drawn shape, a sheet cell) has the default paragraph style,
    // which the generated styles then derive from: they are recorded under no name.
    if (paragraph_style && paragraph_style->size() <= 2) Abort("Must have a paragraph name when inserting a Note");
    IooNode_t *parent = ioo_parent(node);
    if (!parent) assertion_failed(__FILE__, __LINE__, "tg->parent");
    InsertOoNoteStyle_t record;
    // Where no amount table can stand the amounts are paragraphs, which need no table styles.
    const IooNode_t *paragraph = paragraph_of(node);
    record.amount = value.amount && paragraph && table_fits(meta, paragraph);
    if (paragraph_style && paragraph_style->size() > 31) Abort("insert_oo_get_note_style: Buffer overflow 2");
    record.paragraph = paragraph_style ? *paragraph_style : std::string();
    record.paragraph_number = style_number(meta, record.paragraph);
    if (parent->type == IOO_TAG_TEXT)
        if (const IooAttr_t *a = ioo_find_attr(parent, "text:style-name"); a && a->value) {
            if (a->value->size() > 31) Abort("insert_oo_get_note_style: Buffer overflow 1");
            record.span = *a->value;
            record.span_number = style_number(meta, *a->value);
        }
    auto &list = meta->note_styles;
    std::size_t i = 0;
    while (i + 1 < list.size() && !(record.paragraph_number < list[i].paragraph_number ||
                                    record.span_number < list[i].span_number || record.amount <= list[i].amount))
        ++i;
    if (list.empty()) {
        list.push_back(std::move(record));
        return;
    }
    const InsertOoNoteStyle_t &at = list[i];
    if (record.paragraph_number == at.paragraph_number && record.span_number == at.span_number &&
        record.amount == at.amount)
        return;
    const bool after = record.paragraph_number >= at.paragraph_number && record.span_number >= at.span_number &&
                       record.amount > at.amount;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + (after ? 1 : 0)), std::move(record));
}

void insert_oo_merge_styles(IooNode_t *copy, const IooNode_t *span)
{
    IooNode_t *into = text_properties(copy);
    IooNode_t *from = child_named(const_cast<IooNode_t *>(span), "style:text-properties");
    if (!from) Abort("Failed to find style:text-properties tag in span style");
    for (const IooAttr_t *a = from->attributes; a; a = a->next)
        insert_oo_add_link_attr(into, a->name, a->value ? std::optional<std::string_view>(*a->value) : std::nullopt);
    if (from->content || from->next) mmessage(1, "Span style has unexpected addtional characteristics");
}

void insert_oo_note_styles(InsertOoMeta_t *meta)
{
    if (meta->note_styles_ready) return;
    if (!meta->styles && !meta->automatic) Abort("Unexpectantly didn't find last Style");
    const StyleNames names = automatic_names(meta);
    const InsertOoNames &elsewhere = insert_oo_names_elsewhere(meta);
    const auto &list = meta->note_styles;
    bool amounts = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        amounts |= list[i].amount != 0;
        // One set per paragraph style, from its last record: the list's order does not keep the
        // records of one style together when amount flags and span styles differ.
        if (std::any_of(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(),
                        [&](const InsertOoNoteStyle_t &r) { return r.paragraph_number == list[i].paragraph_number; }))
            continue;
        IooNode_t *made = paragraph_styles(meta, list[i], list[i].paragraph_number);
        if (clashes(names, elsewhere, made)) {
            const int n = number_past(meta, names, elsewhere);
            meta->style_numbers[list[i].paragraph] = n;
            renumber(made, n);
        }
        place(meta, made, names);
    }
    if (amounts) {
        IooNode_t *made = amount_table_styles(meta);
        for (int k = 2; clashes(names, elsewhere, made); ++k) {
            insert_oo_free_list(made);
            meta->note_table_styles = '_' + std::to_string(k);
            made = amount_table_styles(meta);
        }
        place(meta, made, names);
    }
    meta->note_styles_ready = 1;
}

// ---- Insertion --------------------------------------------------------------------------------------

std::uint32_t insert_oo_note_tables_held(InsertOoMeta_t *meta)
{
    // The tables' names as the parts' trees hold them: a scan of the bytes for
    // `table:name="OSKA_` missed one written with blanks around "=" or in single quotes.
    constexpr std::string_view start = "\"OSKA_";
    const InsertOoNames &tables = insert_oo_tables_held(meta);
    std::uint32_t held = 0;
    for (auto t = tables.lower_bound(start); t != tables.end() && t->starts_with(start); ++t) {
        const std::string_view name = std::string_view(*t).substr(start.size());
        if (name.size() != 12 || name.substr(8) != "TBL\"") continue;
        std::uint32_t n = 0;
        bool digits = true;
        for (char c : name.substr(0, 8)) {
            digits = digits && c >= '0' && c <= '9';
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (digits) held = std::max(held, n);
    }
    return held;
}

std::string insert_oo_note_tbl_name(InsertOoMeta_t *meta)
{
    // Counted past the names the document holds, looked for only when a note makes a table.
    std::optional<std::uint32_t> &tables = meta->package->note_tables;
    if (!tables) tables = insert_oo_note_tables_held(meta);
    const std::uint32_t n = ++*tables;
    char name[32];
    std::snprintf(name, sizeof name, "\"OSKA_%02u%06uTBL\"", (n / 1000000) % 100, n % 1000000);
    return name;
}

std::string insert_oo_note_get_xml_cdata(const NoteElement_t *element, int n)
{
    const NoteParagraph_t &p = element->p;
    const std::string_view text = p.text ? p.text : "";
    const auto length = static_cast<std::int32_t>(text.size());
    int open[3] = {0, 0, 0};
    int index[3] = {p.bold_count > 0 ? 0 : -1, p.italic_count > 0 ? 0 : -1, p.underline_count > 0 ? 0 : -1};
    const std::int32_t *starts[3] = {p.bold_start, p.italic_start, p.underline_start};
    const std::int32_t *ends[3] = {p.bold_end, p.italic_end, p.underline_end};
    const int counts[3] = {p.bold_count, p.italic_count, p.underline_count};
    std::string out;
    bool span = false;
    char previous = 0;
    for (std::int32_t at = 0; at < length;) {
        bool applied = false;
        for (int k = 0; k < 3; ++k)
            applied |= gnote_get_xml_cdata_format(&open[k], ends[k], counts[k], &index[k], at) != 0;
        for (int k = 0; k < 3; ++k)
            applied |= gnote_get_xml_cdata_format(&open[k], starts[k], counts[k], &index[k], at) != 0;
        if (applied) {
            if (span) out += "</text:span>";
            span = false;
            if (const int kinds = open[0] | open[1] << 1 | open[2] << 2) {
                out += "<text:span text:style-name=\"" + std::string(RUN_STYLES[kinds]) + std::to_string(n) + "\">";
                span = true;
            }
        }
        const char c = text[static_cast<std::size_t>(at)];
        std::int32_t used = 1;
        switch (c) {
        case '\t': out += "<text:tab/>"; break;
        case '\n': out += "<text:line-break/>"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case ' ':
            if (previous != ' ' || at == 0) {
                out += ' ';
            } else if (at + 1 >= length || text[static_cast<std::size_t>(at) + 1] != ' ') {
                out += "<text:s/>";
            } else {
                // The run of blanks stops at the next run boundary, so that boundary is still met.
                const std::int32_t stop = std::max(next_boundary(p, index, at, length), at + 1);
                while (at + used < stop && text[static_cast<std::size_t>(at + used)] == ' ') ++used;
                out += used == 1 ? std::string("<text:s/>") : "<text:s text:c=\"" + std::to_string(used) + "\"/>";
            }
            break;
        default:
            // Other control characters have no place in the document's text.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
        }
        at += used;
        previous = c;
        if (out.size() + 160 > CDATA_BUDGET) Abort("cdata buffer overflow");
    }
    if (span) out += "</text:span>";
    return out;
}

int insert_oo_split_parent_on_tag(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token, IooNode_t **unit)
{
    *unit = node;
    // The token's node goes with the paragraph the note replaces; a styled value's text (in a table
    // a value may bring the token) keeps its look in what stays of it.
    if (*node->text == token && !node->prior && !node->next && node->parent && insert_oo_is_paragraph(node->parent)) {
        insert_oo_restyle(meta, node, nullptr, nullptr);
        return 1;
    }
    IooNode_t *parent = ioo_parent(node);
    if (!parent) assertion_failed(__FILE__, __LINE__, "tag1->parent");
    // The paragraph the note replaces is looked for before anything is divided: a refused note
    // leaves its paragraph as it was.
    IooNode_t *paragraph = parent;
    if (parent->type == IOO_TAG_TEXT) {
        paragraph = ioo_parent(parent);
        if (!paragraph) assertion_failed(__FILE__, __LINE__, "tag2->parent");
    }
    if (!insert_oo_is_paragraph(paragraph)) {
        mmessage(1, "Unable to insert Note; Unexpected content found within paragraph preceding Note insertion tag");
        return 0;
    }
    insert_oo_cut(meta, node, token, [&](const IooCut &) {
        if (parent->type == IOO_TAG_TEXT) {
            // A token in a span: the texts around it stay in the span, which is divided so that the
            // token stands in a span of its own between the paragraphs before and after.
            IooNode_t *span = parent;
            if (node->prior) span = ioo_divide(span, node);
            if (node->next) ioo_divide(span, node->next);
            *unit = span;
        }
        IooNode_t *alone = *unit, *holder = paragraph;
        if (alone->prior) holder = ioo_divide(paragraph, alone);
        if (alone->next) ioo_divide(holder, alone->next);
    });
    return 1;
}

int insert_oo_insert_note(NoteData_t *note, const InsertOoValue_t &value, IooNode_t *unit, InsertOoMeta_t *meta)
{
    if (!note->note) assertion_failed(__FILE__, __LINE__, "note_data->note");
    if (note->note->type == CM_GNOTE_NOTE_TYPE_AM)
        assertion_failed(__FILE__, __LINE__, "CM_GNOTE_NOTE_TYPE_AM != note_data->note->type");
    if (!unit->parent) assertion_failed(__FILE__, __LINE__, "tag->parent");
    IooNode_t *paragraph = unit->parent;
    // The note's paragraphs are of the template paragraph's kind: those of a heading are headings
    // of its outline level, an attribute every heading has beside its style name.
    const std::string kind = paragraph->name;
    std::optional<std::string> level;
    if (kind == "text:h")
        if (const IooAttr_t *a = ioo_find_attr(paragraph, "text:outline-level"); a && a->value) level = *a->value;
    // The template style's name, quoted; empty for a paragraph of the default paragraph style, which
    // names none (in a drawn shape, a text box of the drawing layer, a sheet cell).
    std::string style;
    if (ioo_find_attr(paragraph, "text:style-name")) {
        bool more = false;
        for (const IooAttr_t *a = paragraph->attributes->next; a; a = a->next)
            more |= !level || a->name != "text:outline-level";
        if (more) mmessage(1, "Unable to insert Note because paragraph tag contains more than just the style name");
        if (paragraph->attributes->name != "text:style-name")
            mmessage(1, "Unable to insert Note because style name not found in paragraph tag");
        if (!paragraph->attributes->value) assertion_failed(__FILE__, __LINE__, "style_name");
        style = *paragraph->attributes->value;
        if (style.size() >= 32) Abort("insert_oo_insert_note: Buffer overflow");
    }
    // The amounts make a table only where one can stand; elsewhere they are paragraphs of their own,
    // as without the amount flag.
    const bool tabled = value.amount && table_fits(meta, paragraph);

    Placer at;
    if (paragraph->prior) {
        at.point = paragraph->prior;
        paragraph->prior->next = paragraph->next;
        if (paragraph->next) paragraph->next->prior = paragraph->prior;
    } else {
        at.parent = paragraph->parent;
        at.parent->content = nullptr;
        at.follower = paragraph->next;
        if (at.follower) at.follower->prior = nullptr;
    }
    paragraph->next = paragraph->prior = paragraph->parent = nullptr;
    insert_oo_free_xml(paragraph);

    bool on = !value.tag_name || value.text.find(*value.tag_name) == std::string::npos;
    insert_oo_note_styles(meta);
    // Known once the styles are made: a set that another fill's styles clash with is numbered past.
    const int n = style_number(meta, style);
    const bool compact = value.paragraph != 0;
    IooNode_t *amount_cell = nullptr, *amount_paragraph = nullptr;
    IooNode_t *table = nullptr;
    if (tabled) {
        table = new_node("table:table");
        insert_oo_add_link_attr(table, "table:name", insert_oo_note_tbl_name(meta));
        insert_oo_add_link_attr(table, "table:style-name", table_style(meta));
        at.place(table);
        IooNode_t *a = insert_oo_add_child_tag(table, "table:table-column");
        insert_oo_add_link_attr(a, "table:style-name", table_style(meta, ".A"));
        IooNode_t *b = insert_oo_add_link_tag(a, "table:table-column");
        insert_oo_add_link_attr(b, "table:style-name", table_style(meta, ".B"));
        at.point = b;
    }
    auto shape = [&](IooNode_t *p, const std::string &style_name) {
        insert_oo_add_link_attr(p, "text:style-name", style_name);
        if (level) insert_oo_add_link_attr(p, "text:outline-level", *level);
    };
    // One row of the amount table: the paragraph's text and an empty amount paragraph.
    auto add_row = [&](std::string text) {
        IooNode_t *row = insert_oo_add_link_tag(at.point, "table:table-row");
        IooNode_t *cell = insert_oo_add_child_tag(row, "table:table-cell");
        insert_oo_add_link_attr(cell, "table:style-name", table_style(meta, compact ? ".A1.L" : ".A1"));
        insert_oo_add_link_attr(cell, "office:value-type", quoted("string"));
        IooNode_t *p = insert_oo_add_child_tag(cell, kind);
        shape(p, style);
        if (!text.empty()) insert_oo_add_child_tag(p, std::nullopt)->text = std::move(text);
        amount_cell = insert_oo_add_link_tag(cell, "table:table-cell");
        insert_oo_add_link_attr(amount_cell, "table:style-name", table_style(meta, compact ? ".B1.L" : ".B1"));
        insert_oo_add_link_attr(amount_cell, "office:value-type", quoted("string"));
        amount_paragraph = insert_oo_add_child_tag(amount_cell, kind);
        shape(amount_paragraph, numbered("OSKA_AMT", n));
        at.point = row;
    };
    auto add_paragraph = [&](const std::string &style_name, std::string text) {
        IooNode_t *p = new_node(kind);
        shape(p, style_name);
        if (!text.empty()) insert_oo_add_child_tag(p, std::nullopt)->text = std::move(text);
        at.place(p);
    };
    for (const NoteElement_t *e = note->note; e; e = e->next) {
        switch (e->type) {
        case CM_GNOTE_NOTE_TYPE_TAG:
            if (value.tag_name && e->tag.name && *value.tag_name == e->tag.name) on = !on;
            break;
        case CM_GNOTE_NOTE_TYPE_P:
            if (!on) break;
            if (tabled) {
                add_row(insert_oo_note_get_xml_cdata(e, n));
            } else {
                const bool before_amount = e->next && e->next->type == CM_GNOTE_NOTE_TYPE_AM;
                add_paragraph(numbered(before_amount ? "OSKA_SGL" : "OSKA_STD", n), insert_oo_note_get_xml_cdata(e, n));
            }
            break;
        case CM_GNOTE_NOTE_TYPE_AM: {
            if (!on) break;
            std::unique_ptr<char, SallocFree> shown(gnote_format_amount(&e->am.value));
            if (!tabled) {
                add_paragraph(numbered("OSKA_AMT", n), shown.get());
                break;
            }
            // An amount with no included paragraph before it gets a row of its own.
            if (!amount_paragraph || amount_paragraph->content) add_row({});
            insert_oo_add_child_tag(amount_paragraph, std::nullopt)->text = shown.get();
            if (std::string_view(shown.get()) == "nil") {
                // A string cell under a number format is read as 0 when the suite saves it again;
                // without one it keeps "nil".
                insert_oo_add_link_attr(amount_cell, "table:style-name", table_style(meta, compact ? ".A1.L" : ".A1"));
            } else {
                // Every other amount, 0.50 too, is a float whose number is the plain decimal, so
                // that the suite keeps it through its own saves.
                char plain[64];
                NumericToASC(&e->am.value, plain, 63, 2);
                plain[63] = '\0';
                std::string number(plain);
                number.erase(0, number.find_first_not_of(' '));
                number.resize(number.find_last_not_of(' ') + 1);
                insert_oo_add_link_attr(amount_cell, "office:value-type", quoted("float"));
                insert_oo_add_link_attr(amount_cell, "office:value", quoted(number));
            }
            break;
        }
        default: Abort("Unexpected note type %d in note_xsl_oo", e->type);
        }
    }
    return 1;
}

int insert_oo_do_note_ins(IooNode_t *node, const InsertOoValue_t &value, std::string_view token, InsertOoMeta_t *meta)
{
    ScratchNote note;
    stop_on(gnote_parse_xml(&note.data, note_text(value.text).c_str(), static_cast<int>(value.paragraph)));
    IooNode_t *unit = nullptr;
    if (!insert_oo_split_parent_on_tag(meta, node, token, &unit)) return 0;
    return insert_oo_insert_note(&note.data, value, unit, meta);
}
