// Filling OpenDocument templates: a program registers values under tokens such as {NAME} on an
// insertion handle, then IINSERT_OO_DO copies a template into a target document with every token
// replaced. This header holds the handle and its registry, the working records of one XML part,
// and the functions the insertion's files share.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "intrinsic_dispatch.h"
#include "odf_tree.h"
#include "signals.h"

struct PrintTag_t;
struct OdfPackage;
struct OdfManifest;

// Value types.
enum : std::uint32_t {
    IOO_TP_TEXT = 1,
    IOO_TP_NOTE = 2,
    IOO_TP_NUMERIC = 3,
    IOO_TP_MONEY = 4,
    IOO_TP_GRAPHIC = 5,
    IOO_TP_TABLE = 6,  // reserved: no intrinsic registers it
    IOO_TP_EXCLUDE = 7,
};

// The style tags a value was registered with, in the order given; the records belong to the
// handle.
using InsertOoTagList = std::vector<const PrintTag_t *>;

// One registered value. Which payload fields count depends on the type.
struct InsertOoValue_t {
    std::uint32_t type = 0;
    std::uint32_t sequence = 0;           // the handle's count of registered values when it was added
    std::string text;                     // text: ODF mark-up; numeric, money: the formatted number;
                                          // note: the note text; graphic: the picture file
    InsertOoTagList tags;                 // text, numeric, money
    std::uint32_t amount = 1;             // note
    std::uint32_t paragraph = 0;          // note
    std::optional<std::string> tag_name;  // note
    std::uint32_t justify = 0;            // graphic
    std::uint32_t picture = 0;            // graphic
};

// One distinct token text with its values in registration order.
struct InsertOoToken_t {
    std::string token;
    std::vector<std::unique_ptr<InsertOoValue_t>> values;
    std::size_t made = 0;  // the handle's count of tokens made when it was made: its place in the list
};

// A token whose table row is repeated once per value.
struct InsertOoMultiRow_t {
    std::string token;
    IooNode_t *table = nullptr;  // found anew in each content pass
    std::string table_name;      // the name of table's table:table, as the pass found it
};

// The picture values of a handle, for the number a new one takes: the first value of the same file
// and justification in the order of tokens and their values, else one past the highest number. A
// search of every value for each picture made registering many pictures quadratic.
struct InsertOoPictures_t {
    using File = std::pair<std::string, std::uint32_t>;              // the path and the justification
    using Place = std::pair<std::size_t, std::uint32_t>;             // the token's made, the value's sequence
    std::map<File, std::map<Place, const InsertOoValue_t *>> files;  // the values by file, in order
    std::multiset<std::uint32_t> numbers;                            // every value's number
    bool stale = false;  // a fill has moved the numbers on since numbers was made
};

struct InsertOoHandle_t {
    std::vector<std::unique_ptr<InsertOoToken_t>> tokens;  // in order of first registration
    // The tokens by their text (the entry's own): a value finds its token at once, where a search
    // of the list made registering many tokens quadratic.
    std::unordered_map<std::string_view, InsertOoToken_t *> by_text;
    std::size_t made = 0;  // tokens made
    std::uint32_t sequence = 0;
    PrintTag_t *tags = nullptr;  // the style tags file, read at creation; owned
    std::vector<InsertOoMultiRow_t> multi_table;
    // The tokens of multi_table: a look through the list for each new one made marking many tokens
    // quadratic.
    std::unordered_set<std::string> multi_tokens;
    InsertOoPictures_t pictures;
    InsertOoHandle_t *next = nullptr, *prior = nullptr;  // the chain of live handles
};

// The registered tokens by their text, to tell which a text holds: from each "{" of the text the
// bytes are looked up at each length a token has (where the last byte can end one), instead of
// every token being searched for in every text, which made a template of many tokens quadratic.
// Tokens that do not begin with "{" are listed apart (odd). Built once for a part; the handle must
// not change while it is used.
class InsertOoTokenIndex {
public:
    explicit InsertOoTokenIndex(const InsertOoHandle_t &handle);
    // Calls found(index, at) for every place at in text where a token beginning with "{" stands,
    // in order of place (at one place shorter tokens first); index is the token's among the
    // handle's tokens.
    template <class Found> void each(std::string_view text, Found found) const
    {
        for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1))
            for (const Length &l : lengths_) {
                if (l.size > text.size() - at) break;
                if (!l.last[static_cast<unsigned char>(text[at + l.size - 1])]) continue;
                if (const auto t = by_text_.find(text.substr(at, l.size)); t != by_text_.end()) found(t->second, at);
            }
    }
    InsertOoToken_t *token(std::size_t index) const { return tokens_[index]; }
    const std::vector<std::size_t> &odd() const { return odd_; }

private:
    struct Length {
        std::size_t size;
        std::bitset<256> last;  // the last bytes of the tokens of this size
    };
    std::vector<InsertOoToken_t *> tokens_;
    std::unordered_map<std::string_view, std::size_t> by_text_;
    std::vector<Length> lengths_;  // ascending
    std::vector<std::size_t> odd_;
};

// ---- Working records of one XML part ------------------------------------------------------------

// A text node and a token found in it.
struct InsertOoXref_t {
    IooNode_t *node;
    InsertOoToken_t *token;
    bool in_table = false;      // the node lies in a table cell, as the scan found it
    std::size_t group_end = 0;  // one past the last entry of the same text node as the scan found it
    // Where the cell stands, as the scan found it walking down (when in_table): its row, the first
    // row of that row's run of sibling rows (which names the table), the row's place among the
    // nodes from that one on (the template rows), and the group of heading rows
    // (table:table-header-rows) holding the row, if any.
    IooNode_t *row = nullptr;
    IooNode_t *format = nullptr;
    std::size_t at = 0;
    IooNode_t *heading = nullptr;
};

// A value inserted with style tags, waiting for its automatic style.
struct InsertOoTextAttr_t {
    std::uint32_t type;      // IOO_TP_TEXT, IOO_TP_NUMERIC or IOO_TP_MONEY
    std::uint32_t negative;  // not text, and the text begins with "-"
    IooNode_t *node;         // the text node holding the value; nullptr when none of it is left
    const InsertOoTagList *tags;
    std::optional<std::string> old_style;  // the enclosing element's style name, quoted
    IooNode_t *new_style = nullptr;
    IooNode_t *cell = nullptr;  // the spreadsheet cell the value made a number, whose style shows it
};

// A cell style made for styled numbers: one per cell style in force and list of tags (and sign,
// where the tags give negative numbers a weight of their own).
struct InsertOoCellStyle_t {
    std::string base;  // the cell style in force, quoted
    InsertOoTagList tags;
    bool negative;
    std::string name;  // quoted
};

// One value of a token found in a table, filed to be inserted when the table is rebuilt.
struct InsertOoTableEntry_t {
    IooNode_t *row;   // the template row holding the token's cell
    IooNode_t *node;  // the text node holding the token
    InsertOoToken_t *token;
    InsertOoValue_t *value;
    std::size_t at;  // the row's place among the template rows
};

// The values of one token at one place in a table, filed at once: a token's values are in
// registration order already, and the runs are merged into entries when the table is rebuilt.
struct InsertOoTableRun_t {
    IooNode_t *row;
    IooNode_t *node;
    InsertOoToken_t *token;
    std::size_t at;
};

// A rebuilt row and the template row (its index from format on) it is a copy of.
struct InsertOoCopy_t {
    IooNode_t *row;
    std::size_t from;
};

// A table of the part that holds tokens; format (its first row) identifies it.
struct InsertOoTable_t {
    std::uint32_t multi_row = 0;
    IooNode_t *format = nullptr;
    IooNode_t *anchor = nullptr;                // the node in front of format, which the rebuilt rows follow
    IooTree rows;                               // the rebuilt rows, owned until they replace the template rows
    std::vector<InsertOoTableRun_t> runs;       // in filing order
    std::vector<InsertOoTableEntry_t> entries;  // in registration order, made from runs at the rebuild
    std::vector<IooNode_t *> templates;         // the template rows, format first, as they stood
    std::vector<InsertOoCopy_t> copies;         // the rebuilt rows in order
    // Multi-row mode: per template row, the first row of the run of identical rows it stands in,
    // which it repeats (itself for most); empty where no row repeats another.
    std::vector<std::size_t> twin_of;
};

// Where the rows of a rebuilt table went, for its formulas and those that refer to it. Rows are
// counted from 1 as formulas count them, repetitions included.
struct InsertOoRowMap_t {
    IooNode_t *table = nullptr;                   // the table:table element
    std::string name;                             // its name as formulas give it
    std::uint64_t first = 0;                      // the row of the first template row
    std::uint64_t end = 0;                        // the row behind the last template row
    std::uint64_t shift = 0;                      // how far rows behind them moved (mod 2^64)
    std::vector<std::uint64_t> starts;            // per template row: where it stood
    std::vector<std::vector<std::size_t>> moved;  // per template row: its copies (indices into copies)
    std::vector<InsertOoCopy_t> copies;           // the rebuilt rows in order
    std::vector<std::uint64_t> copy_starts;       // where each stands
    // Per template row: the first and the last row of the run of rows copied down it belongs to
    // (itself, alone), whether it holds tokens (multi-row mode), and the columns (1 = A) whose
    // formulas carry a running value (a single item row's, from the row above).
    std::vector<std::size_t> run_first, run_last;
    std::vector<std::uint8_t> items;
    std::vector<std::vector<std::uint64_t>> running;
};

// A template paragraph that holds a note token: the styles generated for notes derive from it.
struct InsertOoNoteStyle_t {
    std::uint32_t amount = 0;
    std::string paragraph;  // its style name, quoted
    int paragraph_number = 0;
    std::optional<std::string> span;  // the style name of the span around the token, quoted
    int span_number = 0;
};

// Where a picture goes: amid the text of its token's paragraph (a character of its line), alone in
// it (opening it, on a line of its own), or in a sheet's cell (anchored to the cell).
enum class IooPlacement : std::uint8_t { amid, alone, cell };

// Style names (quoted), ordered.
using InsertOoNames = std::set<std::string, std::less<>>;

struct InsertOoMeta_t {
    IooTree tree;
    const char *part = "";           // the part's entry name: content.xml or styles.xml
    IooNode_t *styles = nullptr;     // the first automatic style
    IooNode_t *automatic = nullptr;  // the part's office:automatic-styles, which may be empty
    // The last automatic style found (insert_oo_last_style): styles are added behind the last and
    // never taken out, so the next look goes on from it.
    mutable IooNode_t *last_style = nullptr;
    bool spreadsheet = false;   // the document text is a spreadsheet's
    IooNode_t *text = nullptr;  // the document text's first node, or the master styles
    std::vector<InsertOoXref_t> xrefs;
    std::optional<InsertOoTokenIndex> tokens;  // the handle's, made by the scan
    std::size_t current = 0;                   // the entry being dispatched; those after it are pending
    InsertOoHandle_t *handle = nullptr;
    std::vector<InsertOoTextAttr_t> attrs;
    // The requests by their text node (insert_oo_restyle), those of attrs up to attrs_indexed.
    std::unordered_multimap<const IooNode_t *, std::size_t> attrs_by_node;
    std::size_t attrs_indexed = 0;
    // Text nodes taken out of the part while entries may still name them, each alone: a walk that
    // stands on one when it is taken out goes on from its place in the part.
    std::vector<IooTree> aside;
    // Told of each text node split around a token (insert_oo_retarget): while a table is rebuilt,
    // its record of the nodes that took a value counts the parts as the node.
    std::function<void(const IooNode_t *node, const IooNode_t *part)> split;
    std::vector<std::unique_ptr<InsertOoTable_t>> tables;               // in the order filed; rebuilt the newest first
    std::unordered_map<const IooNode_t *, InsertOoTable_t *> table_of;  // the tables by their format
    std::vector<InsertOoRowMap_t> row_maps;  // the rebuilt tables' rows, where cell references are
    bool formulas = false;                   // the part holds cell references (insert_oo_names_cells)
    OdfPackage *package = nullptr;           // where pictures and the manifest go
    int note_styles_ready = 1;
    std::vector<InsertOoNoteStyle_t> note_styles;
    std::string note_table_styles;             // what the amount tables' style names carry past those of a fill before
    std::map<std::string, int> style_numbers;  // the number generated styles carry, per style name
    // The OSKA_ style names the other part and this part's common styles hold, which the styles
    // made here must not take (insert_oo_names_elsewhere); read when first wanted.
    std::optional<InsertOoNames> names_elsewhere;
    std::optional<InsertOoNames> tables_held;  // insert_oo_tables_held's, read when first wanted
    std::uint32_t frame = 0, z_index = 0, frame_base = 0, graphics = 0;  // picture counters
    // The picture values whose frame numbers count from this part's frame_base, and the frame number
    // given each value's number per kind of placement.
    std::set<const InsertOoValue_t *> based;
    std::map<std::pair<std::uint32_t, IooPlacement>, std::uint32_t> frame_numbers;
    std::optional<std::uint32_t> values_highest;  // the highest number of the values, counted from the base
    // The names of the automatic styles (style:style named by their first attribute), read as far as
    // styled_read (frame styles are looked for among them).
    std::unordered_set<std::string> styled;
    const IooNode_t *styled_read = nullptr;
    int style_counter = 0;  // the last OSKA_TEXTn made
    std::vector<InsertOoCellStyle_t> cell_styles;
    int cell_base = 0;            // the OSKA_CELLn and OSKA_NUMn of a part filled before: new ones follow
    bool cell_base_read = false;  // cell_base passes the names held elsewhere (insert_oo_cell_base)
    IooTree common;  // styles.xml, read for its common styles and names when first wanted (insert_oo_styles_part)
    bool common_read = false;
    // The table:table whose rows are being rebuilt: they stand outside it until the rebuild is done.
    IooNode_t *rebuilding = nullptr;
    bool fonts_used[IOO_FONT_FAMILIES] = {};
};

// ---- The registry (odf_handle.cpp) ----------------------------------------------------------------

InsertOoHandle_t *insert_oo_new_handle();
// The live handle a number names, or nullptr.
InsertOoHandle_t *insert_oo_find_handle(std::uintptr_t number);
// The live handle a program's number names; any other number ends the run naming intrinsic.
InsertOoHandle_t *insert_oo_live_handle(long number, const char *intrinsic);
// Registers value under token; returns the token's entry.
InsertOoToken_t *insert_oo_add_item(InsertOoHandle_t *handle, std::unique_ptr<InsertOoValue_t> value,
                                    std::uint32_t type, std::string_view token);
// Removes the token text names with its values, if there is one.
void insert_oo_remove_item(InsertOoHandle_t *handle, std::string_view token);
// Frees a handle with everything registered on it and unlinks it from the chain; returns 1.
int insert_oo_free_handle(InsertOoHandle_t *handle);
// The style tags named in a comma-separated list.
InsertOoTagList insert_oo_get_attribute(InsertOoHandle_t *handle, std::string_view names);
// Text as ODF text mark-up.
std::string insert_oo_parse_text(std::string_view text);
// The number's text with exactly decimals fraction digits (cut, not rounded), grouped by
// thousands when grouping.
struct dec_t;
std::string insert_oo_parse_number(const dec_t *value, int decimals, bool grouping);
// Asks for multi-row mode in the table of token (once a token).
void insert_oo_add_multi_row(InsertOoHandle_t *handle, std::string token);
// Gives a new picture value, just registered under token, its number.
void insert_oo_add_graphic_id(InsertOoHandle_t *handle, const InsertOoToken_t *token, InsertOoValue_t *value);
// The intrinsic rows.
std::span<const IntrinsicRow> insert_oo_intrinsics();

// Fills source into target with handle's values; the cycles and generator read from meta.xml
// come back. Returns 1.
int insert_oo_fill(InsertOoHandle_t *handle, const char *source, const char *target, int *cycles,
                   std::string *generator);

// ---- The passes and the engine (odf_engine.cpp) ----------------------------------------------

int insert_oo_do_content_xml(InsertOoHandle_t *handle, OdfPackage &package, std::uint32_t *pictures);
int insert_oo_do_styles_xml(InsertOoHandle_t *handle, OdfPackage &package, std::uint32_t *pictures);
int insert_oo_get_meta_data(InsertOoHandle_t *handle, OdfPackage &package, int *cycles, std::string *generator);
long insert_oo_get_target_size(const char *file);

void insert_oo_get_xref(IooNode_t *node, InsertOoMeta_t *meta);
// The first child of node of the type, or nullptr.
IooNode_t *insert_oo_child(IooNode_t *node, std::uint32_t type);

// The number of a style an earlier fill generated under prefix ("OSKA_TEXT12" gives 12), or 0.
int insert_oo_generated_number(std::string_view name, const char *prefix);
// A part of the package as the reader's faults name it: "content.xml of the OpenOffice document
// <source>", so that a stop says which document of a run's many is at fault.
std::string insert_oo_part_name(const OdfPackage &package, std::string_view entry);
// Whether node is a paragraph: a text:p, or a text:h, which office suites write for every
// paragraph of a heading style and whose style is a paragraph style all the same.
bool insert_oo_is_paragraph(const IooNode_t *node);
void insert_oo_do_item(InsertOoMeta_t *meta, const InsertOoXref_t &entry);
int insert_oo_do_text_ins(std::uint32_t type, IooNode_t *node, std::string_view token, std::string_view value,
                          const InsertOoTagList &tags, InsertOoMeta_t *meta);
// Takes the first occurrence of token out of node's text; a cell whose whole text it was is left as
// the office suite stores a cell cleared (an empty value's).
int insert_oo_do_exclude_ins(IooNode_t *node, std::string_view token, InsertOoMeta_t *meta);
// Splits text around the first occurrence of token.
void insert_oo_do_split(std::optional<std::string> *before, std::optional<std::string> *after, std::string_view text,
                        std::string_view token);
// A text node was split around a token into before (or nullptr), the node and after (or nullptr):
// the entries still to be dispatched for that node go to whichever part now holds their token, and
// meta->split hears of each part.
// Left on the node they would look for their token where it no longer is, and after a note's
// insertion, which frees the node, in freed memory.
void insert_oo_retarget(InsertOoMeta_t *meta, IooNode_t *node, IooNode_t *before, IooNode_t *after);
// Cuts node's text around token (ioo_cut), place then moves the pieces where they go (node not
// freed), and the records follow: the entries still to come (insert_oo_retarget) and a styled
// value's look (insert_oo_restyle), which stays on what is left of its text, where it stands now.
IooCut insert_oo_cut(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token,
                     const std::function<void(const IooCut &)> &place);

// The signal safe point of the filling's long loops (the scan, the tables' rebuild, the formulas'
// and charts' rewrite), reached every IOO_SAFE_POINT_STEPS of their steps: a template of a hundred
// thousand rows takes seconds, and a signal must end the run within moments.
inline constexpr std::uint32_t IOO_SAFE_POINT_STEPS = 1024;
inline void insert_oo_safe_point()
{
    static std::uint32_t steps = 0;
    if (++steps % IOO_SAFE_POINT_STEPS == 0) check_signals();
}

// ---- The names the package holds (odf_names.cpp) ------------------------------------------------

// The OSKA_ style names, quoted, but the styled values' OSKA_TEXTn (numbered in each part past its
// own), that the part's styles made must not take besides its automatic styles: those of the other
// part (styles.xml for content.xml and back, as it stands, filled or not) and of this part's common
// styles, used or not. The office suite keeps one number format of a name for the whole document,
// and a style of one name in both parts is two definitions of it.
const InsertOoNames &insert_oo_names_elsewhere(InsertOoMeta_t *meta);
// The number the OSKA_CELLn and OSKA_NUMn the part makes count from: past those of a fill before
// in its automatic styles (cell_base, as the pass began) and the names held elsewhere, read when
// the first is made: a part that makes none need not read the other.
int insert_oo_cell_base(InsertOoMeta_t *meta);
// Notes in package the OSKA_ style names the content part's tree holds, as its pass leaves it: the
// styles pass takes them from there.
void insert_oo_record_style_names(const InsertOoMeta_t &meta, OdfPackage &package);
// The names, quoted, of the tables of both parts: the part's own as its tree holds them when first
// asked, the other part's as it stands. Read once a pass.
const InsertOoNames &insert_oo_tables_held(InsertOoMeta_t *meta);
// The styles part (styles.xml), read once for the pass (meta->common), its mark-up foreign to the
// part filled; nullptr when the package has none.
const IooNode_t *insert_oo_styles_part(InsertOoMeta_t *meta);

// ---- Namespaces (odf_namespaces.cpp) -------------------------------------------------------------

// The root of a content or styles part (office:document-content or office:document-styles) in its
// top-level list, or nullptr.
IooNode_t *insert_oo_document_root(IooNode_t *head);
// A part written by hand or by a small generator may declare only the namespaces its own mark-up
// uses: each namespace the filled part's mark-up uses is declared on its root where it is not; a
// part that binds one of its prefixes to another name is refused.
void insert_oo_declare_namespaces(const InsertOoMeta_t &meta, const char *part);

// ---- Tables (odf_tables.cpp) ---------------------------------------------------------------------

// The table cell holding text that stands directly in element, or nullptr: up through spans, links
// and other elements of the text to the nearest paragraph (a heading is one), whose parent it is,
// or to the cell itself.
IooNode_t *insert_oo_cell_holding(const IooNode_t *element);
int insert_oo_do_is_in_table(const IooNode_t *node);
// The first row of the run of rows holding node's cell, with the cell's own row in row; nullptr
// when node is not in a table.
IooNode_t *insert_oo_do_get_table(const IooNode_t *node, IooNode_t **row);
// Files every value of token for the rebuild of the table of place (a text node in a table's cell and
// where the cell stands).
void insert_oo_do_add_table(InsertOoToken_t *token, const InsertOoXref_t &place, InsertOoMeta_t *meta);
// Whether node is a group of heading rows (a text table's repeated heading, a sheet's print
// titles): part of its table, filled in place, never repeated or dropped.
bool insert_oo_is_heading(const IooNode_t *node);
// Marks the tables holding the tokens the program asked to repeat per value.
void insert_oo_do_get_table_multi_row_mode(InsertOoMeta_t *meta);
void insert_oo_do_build_table(InsertOoMeta_t *meta);
int insert_oo_do_tbl_item(IooNode_t *node, const InsertOoTableEntry_t &entry, InsertOoMeta_t *meta);
// The first text node holding token, from node on (children first, then following siblings).
IooNode_t *insert_oo_get_tbl_tag(IooNode_t *node, std::string_view token);
// Whether a brace pattern stands in node, its descendants and, unless only, its following
// siblings.
bool insert_oo_is_tbl_tag(const IooNode_t *node, bool only);

// ---- References to rebuilt tables (odf_formulas.cpp) --------------------------------------------

// Notes where the rows of table go (its template rows still in place, the rebuilt ones made); takes
// its list of copies.
void insert_oo_map_rows(InsertOoTable_t &table, InsertOoMeta_t *meta);
// Makes every cell reference from node on (its following siblings and all inside them) that names
// a row of a rebuilt table follow the row: formulas, print ranges, named ranges, database ranges,
// conditional formats, charts' ranges and the rest the office suite keeps (see odf_formulas.cpp).
// Gives the charts met whose ranges named such rows (their draw:object elements).
std::vector<IooNode_t *> insert_oo_move_references(IooNode_t *node, const InsertOoMeta_t *meta);
// Whether a part (its bytes as stored) holds an attribute that names cells: only such a part needs
// to know where the rebuilt tables' rows went.
bool insert_oo_names_cells(std::string_view part);
// A table's name (table:table's) as formulas and address lists give it, its entities read.
std::string insert_oo_table_name(const IooNode_t *table);
// A block of cells an address list names: its table (the name as given) and its rows and columns,
// counted from 1.
struct InsertOoArea_t {
    std::string table;
    std::uint64_t first_row, last_row, first_column, last_column;
};
// The blocks of the blank-separated address list (an attribute's value as stored: "Items.A5:Items.B9
// Items.D1", a lone cell a block of one); what names no cells of one table is left out.
std::vector<InsertOoArea_t> insert_oo_areas(const std::string &list);
// Whether row b repeats row a as the office suite copies a row to the next: alike, but that what
// a's formulas and cell addresses name relatively to rows, b's name as many rows further down
// (a form's second item line, whose line total names its own row).
bool insert_oo_repeats_row(const IooNode_t *a, const IooNode_t *b);

// ---- Text that holds no tokens (odf_hidden.cpp) -------------------------------------------------

// Hides from the fill the tokens of the texts from node on (following siblings and all inside
// them): each "{" is written as a character reference, which reads the same.
void insert_oo_hide_braces(IooNode_t *node);
// Hides from the fill the text of the cells in the output of the sheets' data pilots (from node, a
// spreadsheet's first node, on): the office suite's own, stored as plain cells.
void insert_oo_hide_pilots(IooNode_t *node);

// ---- Charts over rebuilt tables (odf_charts.cpp) --------------------------------------------------

// Makes the charts among objects whose ranges name rows of the rebuilt tables follow the rows, and
// leaves their pictures (the templates') out of the package.
void insert_oo_do_charts(InsertOoMeta_t *meta, const std::vector<IooNode_t *> &objects);

// ---- Pictures (odf_pictures.cpp) ----------------------------------------------------------------

// Places the picture value at node's paragraph in place of token; returns 1.
int insert_oo_do_graphic_ins(IooNode_t *node, const InsertOoValue_t &value, std::string_view token,
                             InsertOoMeta_t *meta);
// placement: where the picture went.
int insert_oo_do_graphic_content(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token,
                                 const InsertOoValue_t &value, std::string *frame_name, std::string *path,
                                 std::int32_t *type, IooPlacement *placement);
int insert_oo_do_graphic_style(InsertOoMeta_t *meta, const std::string &frame_name, std::uint32_t justify,
                               IooPlacement placement);
int insert_oo_do_graphic_manifest(OdfPackage &package, const std::string &path, std::int32_t type);
void insert_oo_do_manifest_add(OdfManifest &manifest, const std::string &path, std::int32_t type);
void insert_oo_do_graphic_get_name(InsertOoMeta_t *meta, std::string_view token, std::string *frame_name,
                                   std::string *graphics_name, std::string *z_index, std::string *path,
                                   std::int32_t type, const InsertOoValue_t &value, IooPlacement placement);

// ---- Notes (odf_notes.cpp) --------------------------------------------------------------------------

struct NoteData_t;
struct NoteElement_t;
// Records the style of the paragraph holding a note token (paragraph_style quoted, or nullptr).
void insert_oo_get_note_style(InsertOoMeta_t *meta, IooNode_t *node, const InsertOoValue_t &value,
                              const std::string *paragraph_style);
// Generates the note styles of the part, once.
void insert_oo_note_styles(InsertOoMeta_t *meta);
void insert_oo_merge_styles(IooNode_t *copy, const IooNode_t *span);
// Replaces the paragraph holding token at node by the note's paragraphs; 0 when the paragraph
// could not be split.
int insert_oo_do_note_ins(IooNode_t *node, const InsertOoValue_t &value, std::string_view token, InsertOoMeta_t *meta);
// Leaves the token's node (or the span holding it, in unit) alone in a paragraph of its own.
int insert_oo_split_parent_on_tag(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token, IooNode_t **unit);
int insert_oo_insert_note(NoteData_t *note, const InsertOoValue_t &value, IooNode_t *unit, InsertOoMeta_t *meta);
// A paragraph of a note as ODF text, its runs as spans of the run styles numbered n.
std::string insert_oo_note_get_xml_cdata(const NoteElement_t *element, int n);
// A new amount-table name, quoted: OSKA_nnnnnnnnTBL, counted in the package from the number given it.
std::string insert_oo_note_tbl_name(InsertOoMeta_t *meta);
// The highest number of the amount-table names the package's content and styles hold, from a fill
// before: the tables made now are numbered past them, as names of tables may not repeat.
std::uint32_t insert_oo_note_tables_held(InsertOoMeta_t *meta);

// ---- Text styles (odf_styles.cpp) -----------------------------------------------------------------

void insert_oo_do_text_attributes(InsertOoMeta_t *meta);
// node, the text node of styled values, goes (a note replaces its paragraph, a picture takes its
// place); what it held around the token stays in before and after (either may be nullptr). The
// styles asked for node go to them: a value's text keeps its look where it went, and no request
// names a freed node.
void insert_oo_restyle(InsertOoMeta_t *meta, const IooNode_t *node, IooNode_t *before, IooNode_t *after);
std::string insert_oo_merge_print_attr(std::uint32_t type, std::uint32_t negative, IooNode_t *style, int number,
                                       const InsertOoTagList &tags, bool *fonts_used);
struct InsertOoTagFree {
    void operator()(PrintTag_t *tag) const;
};
using InsertOoMergedTag = std::unique_ptr<PrintTag_t, InsertOoTagFree>;
// A private record of the tags (not empty) merged in order: a later tag overrides what it sets.
InsertOoMergedTag insert_oo_merge_tags(const InsertOoTagList &tags);
// Sets on props (a style:text-properties) the font, size, weight, slant, underline and colours the
// merged tag gives a value of type; negative: a number whose text begins with "-".
void insert_oo_text_properties(std::uint32_t type, std::uint32_t negative, IooNode_t *props, const PrintTag_t &print,
                               bool *fonts_used);
// A colour as an attribute value: "#rrggbb" with its quotes.
std::string insert_oo_convert_colour(int colour);
void insert_oo_add_font_family(InsertOoMeta_t *meta, int family);
// The part's last automatic style; nullptr when it has none.
IooNode_t *insert_oo_last_style(const InsertOoMeta_t *meta);
// The first node of the part's automatic styles, where a look for a style starts: white space may
// stand in front of the first style (meta->styles), and styles made go behind it.
inline IooNode_t *insert_oo_first_automatic(const InsertOoMeta_t *meta)
{
    return meta->automatic ? meta->automatic->content : meta->styles;
}
// Links style (unlinked) after the part's last automatic style, or as the first when the part's
// automatic styles are empty; returns it. Office suites save a document without direct formatting
// with an empty office:automatic-styles.
IooNode_t *insert_oo_link_style(InsertOoMeta_t *meta, IooNode_t *style);
// A new childless element called name linked as insert_oo_link_style does.
IooNode_t *insert_oo_add_style(InsertOoMeta_t *meta, std::string_view name);

// ---- Spreadsheet cells (odf_cells.cpp) -----------------------------------------------------------

// The most a row or cell counts for by its repetition: far above the largest sheet an office suite
// makes, and low enough that sums of such counts cannot overflow.
inline constexpr std::uint64_t IOO_REPEAT_LIMIT = 1u << 24;
// The count a table:number-columns-repeated or table:number-rows-repeated attribute of node gives;
// 1 when absent or not a count, at most IOO_REPEAT_LIMIT.
std::uint64_t insert_oo_repeated(const IooNode_t *node, std::string_view attribute);

// Drops what the formula cells from node on (with their following siblings and everything inside)
// held when the template was saved: their cached results, value types and texts. An office suite
// then computes them on load; it trusts its own saved results, which the values filled in since
// have made wrong.
void insert_oo_drop_formula_results(IooNode_t *node);
// Leaves cell empty but for its style: no value, value types or paragraphs.
void insert_oo_empty_cell(IooNode_t *cell);
// What a typed cell (sheet or text table) whose whole text is now text makes of it.
enum class IooCellKind { Untyped, Number, Other };
// A number in a float, percentage or currency cell becomes its value (the plain decimal), an ISO
// date in a date cell, hh:mm:ss in a time cell and true or false in a boolean cell theirs; any
// other text makes the cell a string cell. A cell without a type, or a string cell, is left, but
// for a sheet's cell whose style's format is a date's, which an ISO date makes a date cell.
IooCellKind insert_oo_type_cell(InsertOoMeta_t *meta, IooNode_t *cell, std::string_view text);
// The plain decimal of a number shown with thousands' commas ("-1,250.00" gives "-1250.00"), or
// nothing when text is no such number.
std::optional<std::string> insert_oo_plain_number(std::string_view text);
// Gives the cell of request (a number the value made) a cell style with the look of its tags: a
// spreadsheet draws a number from the cell's style and format, not from the text's spans.
void insert_oo_do_cell_style(InsertOoMeta_t *meta, const InsertOoTextAttr_t &request);
