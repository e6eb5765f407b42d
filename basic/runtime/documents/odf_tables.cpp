// Tokens in table cells. They are not replaced where the scan finds them: their values are filed
// under the table, and once the part's entries are all dispatched each such table gets its rows
// rebuilt from the template rows. In the default mode every token has one value and the template
// rows are filled; in multi-row mode the row holding a token is repeated once per value, in
// registration order, plain rows are carried and rows whose tokens get no value dropped. A group of
// heading rows (a text table's repeated heading, a sheet's print titles) is part of its table, not
// a row to repeat: its tokens take one value each where they stand, and the group keeps its place
// among the rebuilt rows.
//
// The work is linear in the rows, tables and paragraphs: where each value's cell stands is noted
// by the scan, each table is found by its first row, a value's place is searched on from where the
// last value of its token went, and every loop reaches the signal safe point.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "message.h"
#include "odf_insert.h"
#include "odf_package.h"

namespace {

bool holds(const IooNode_t *node, std::string_view token)
{
    return node->text && node->text->find(token) != std::string::npos;
}

// A "{" followed by printable non-blank characters up to a "}".
bool brace_pattern(std::string_view text)
{
    for (std::size_t at = text.find('{'); at != std::string_view::npos;) {
        std::size_t i = at + 1;
        while (i < text.size() && text[i] > 0x20 && text[i] < 0x7f && text[i] != '}') ++i;
        if (i == text.size()) return false;
        if (text[i] == '}') return true;
        at = text.find('{', i);
    }
    return false;
}

// The enclosing cell of a text node.
IooNode_t *cell_of(const IooNode_t *node) { return insert_oo_cell_holding(ioo_parent(node)); }

// Every text node holding token, from node on (following siblings included), in document order.
void collect(IooNode_t *node, std::string_view token, std::vector<IooNode_t *> &found)
{
    for (; node; node = node->next) {
        insert_oo_safe_point();
        if (holds(node, token)) found.push_back(node);
        if (node->content) collect(node->content, token, found);
    }
}

// The values whose token has no other: after a row is filled they replace what is left of their
// token in it and the rows below, which the entry itself reached only once. One entry a token: a
// token in many cells is filed once for each, with the same value.
using Singles = std::vector<const InsertOoTableEntry_t *>;

Singles singles_of(const InsertOoTable_t &table)
{
    Singles singles;
    std::unordered_set<const InsertOoToken_t *> tokens;
    for (const InsertOoTableEntry_t &e : table.entries)
        if (e.token->values.size() == 1 && tokens.insert(e.token).second) singles.push_back(&e);
    return singles;
}

// The text nodes that took a value of a token. A token's value is put into every occurrence of
// the token in a node at once, so what such a node still holds of the token came with the value
// and is left as it is. The multi-row rebuild starts afresh with each row, and only nodes that may
// hold their token again are noted, so the record holds a few nodes: they are kept in a vector,
// where a set took a heap block for each (a tenth of a large table's rebuild); many spill into a
// set. Nodes are known by their address: while the record lives, a node a value frees (a note's
// paragraph, a picture's token) leaves its storage unused, or a node made later in it would be
// taken for one that took a value, and what a document got would hang on the storage's history.
class Filled {
public:
    using Key = std::pair<const InsertOoToken_t *, const IooNode_t *>;
    // A node that took a plain value holds the value's token again only where a value (its own or
    // a later one) holds the token's text: only such tokens' nodes are noted (a large table would
    // note one a row).
    Filled(const InsertOoTable_t &table, InsertOoMeta_t *meta) : meta_(meta)
    {
        const InsertOoTokenIndex &index = *meta->tokens;
        meta->split = [this](const IooNode_t *node, const IooNode_t *part) { inherit(node, part); };
        std::unordered_set<const InsertOoToken_t *> tokens;
        std::unordered_set<const InsertOoValue_t *> braced;
        for (const InsertOoTableEntry_t &e : table.entries) {
            tokens.insert(e.token);
            if (e.value->text.find('{') != std::string::npos) braced.insert(e.value);
        }
        for (const InsertOoValue_t *v : braced)
            index.each(v->text, [&](std::size_t i, std::size_t) {
                if (tokens.count(index.token(i))) echoed_.insert(index.token(i));
            });
    }
    ~Filled() { meta_->split = nullptr; }
    Filled(const Filled &) = delete;
    Filled &operator=(const Filled &) = delete;

    bool noted(const InsertOoToken_t *token) const { return echoed_.count(token) > 0; }
    bool count(const Key &key) const
    {
        return many_.empty() ? std::find(few_.begin(), few_.end(), key) != few_.end() : many_.count(by_node(key)) > 0;
    }
    void insert(const Key &key)
    {
        if (!many_.empty()) {
            many_.insert(by_node(key));
        } else if (std::find(few_.begin(), few_.end(), key) == few_.end()) {
            if (few_.size() < FEW) {
                few_.push_back(key);
                return;
            }
            for (const Key &k : few_) many_.insert(by_node(k));
            many_.insert(by_node(key));
            few_.clear();
        }
    }
    // A note, a picture or a styled value split node around its token: each part holds what the
    // node held, a value's text where the node took one, which is left as it is there too.
    void inherit(const IooNode_t *node, const IooNode_t *part)
    {
        std::vector<Key> taken;
        for (const Key &k : few_)
            if (k.second == node) taken.push_back({k.first, part});
        for (auto k = many_.lower_bound({node, nullptr}); k != many_.end() && k->first == node; ++k)
            taken.push_back({k->second, part});
        for (const Key &k : taken) insert(k);
    }
    void clear()
    {
        few_.clear();
        many_.clear();
    }

private:
    // Many are looked up by node first, as a split looks for all of a node's.
    using ByNode = std::pair<const IooNode_t *, const InsertOoToken_t *>;
    static ByNode by_node(const Key &key) { return {key.second, key.first}; }
    static constexpr std::size_t FEW = 32;
    InsertOoMeta_t *meta_;
    IooKeepFreed keep_;
    std::vector<Key> few_;
    std::set<ByNode> many_;
    std::unordered_set<const InsertOoToken_t *> echoed_;
};

// Whether a value changes nothing but the text of the node it goes to: plain text, a number or an
// amount without style tags, or an exclusion.
bool text_only(const InsertOoValue_t &value)
{
    switch (value.type) {
    case IOO_TP_TEXT:
    case IOO_TP_NUMERIC:
    case IOO_TP_MONEY: return value.tags.empty();
    case IOO_TP_EXCLUDE: return true;
    default: return false;
    }
}

void fill(IooNode_t *node, const InsertOoTableEntry_t &e, InsertOoMeta_t *meta, Filled &filled)
{
    const std::size_t styled = meta->attrs.size();
    insert_oo_do_tbl_item(node, e, meta);
    if (e.value->type == IOO_TP_EXCLUDE) return;
    if (text_only(*e.value) && !filled.noted(e.token)) return;
    filled.insert({e.token, node});
    // The nodes of a styled value; a note adds none of its own (what it moves of another's is the
    // other's).
    if (!e.value->tags.empty())
        for (std::size_t i = styled; i < meta->attrs.size(); ++i) filled.insert({e.token, meta->attrs[i].node});
}

// Calls text(node) for every text node holding a "{" from node on (following siblings included),
// in document order.
template <class Text> void braced_texts(IooNode_t *node, Text text)
{
    for (; node; node = node->next) {
        insert_oo_safe_point();
        if (node->text && node->text->find('{') != std::string::npos) text(node);
        if (node->content) braced_texts(node->content, text);
    }
}

// Each remaining occurrence is replaced once: the nodes are gathered before any value goes in,
// and nodes that took the token's value are passed over. The texts are looked through once for all
// the tokens; a token that a value put in since may have brought, moved or taken (those in the
// value's text, or in its cell when it changes more than the text) is looked for again at its turn.
void single_value_pass(IooNode_t *row, const Singles &singles, InsertOoMeta_t *meta, Filled &filled)
{
    const InsertOoTokenIndex &index = *meta->tokens;
    std::unordered_map<const InsertOoToken_t *, std::vector<IooNode_t *>> where;
    for (const InsertOoTableEntry_t *e : singles) where[e->token];
    const auto each_single = [&](IooNode_t *node, auto found) {
        index.each(*node->text, [&](std::size_t i, std::size_t) {
            if (const auto w = where.find(index.token(i)); w != where.end()) found(node, w);
        });
    };
    braced_texts(row, [&](IooNode_t *node) {
        each_single(node, [](IooNode_t *at, auto w) {
            if (w->second.empty() || w->second.back() != at) w->second.push_back(at);
        });
    });
    std::unordered_set<const InsertOoToken_t *> again;
    bool all_again = false;
    // The tokens a value's place holds: its node's text, or its cell's texts for a value that
    // changes more than the text (every token, outside a cell).
    const auto look_again = [&](IooNode_t *node, IooNode_t *cell, bool text) {
        const auto note = [&](IooNode_t *at) { each_single(at, [&](IooNode_t *, auto w) { again.insert(w->first); }); };
        if (text) {
            if (node->text->find('{') != std::string::npos) note(node);
        } else if (cell) {
            braced_texts(cell->content, note);
        } else {
            all_again = true;
        }
    };
    std::vector<IooNode_t *> found;
    for (const InsertOoTableEntry_t *e : singles) {
        const std::vector<IooNode_t *> *nodes = &where[e->token];
        if (all_again || again.count(e->token)) {
            found.clear();
            collect(row, e->token->token, found);
            nodes = &found;
        }
        const bool text = text_only(*e->value);
        for (IooNode_t *node : *nodes) {
            if (filled.count({e->token, node})) continue;
            while (holds(node, e->token->token)) {
                IooNode_t *cell = text ? nullptr : cell_of(node);
                look_again(node, cell, text);
                fill(node, *e, meta, filled);
                look_again(node, cell, text);
                if (e->value->type != IOO_TP_EXCLUDE) break;  // an exclusion takes one occurrence a time
            }
        }
    }
}

// Appends row to the rebuilt list ending in last.
void link(InsertOoTable_t &table, IooNode_t *&last, IooNode_t *row)
{
    if (!last) {
        table.rows.reset(row);
    } else {
        last->next = row;
        row->prior = last;
    }
    last = row;
}

// Appends row, template row from or a copy of it, to the rebuilt list ending in last.
void append(InsertOoTable_t &table, IooNode_t *&last, IooNode_t *row, std::size_t from)
{
    table.copies.push_back({row, from});
    link(table, last, row);
}

// Takes node out of the template rows, to go into the rebuilt rows itself: a row that no value
// repeats is used once, and a group of heading rows has its values in already (styles made for them
// name its nodes). Never the first of its siblings: the table's anchor stands in front of them.
IooNode_t *taken(IooNode_t *node)
{
    node->prior->next = node->next;
    if (node->next) node->next->prior = node->prior;
    node->next = node->prior = nullptr;
    return node;
}

// A copy of a token's row made for a value: one row, whatever the template row's repetition. A
// sheet's last row stands for the rows to the sheet's end; repeated so for each value, three values
// made three times the rows a sheet holds.
IooNode_t *value_copy(const IooNode_t *row)
{
    IooNode_t *copy = insert_oo_copy_tag1(row);
    copy->parent = row->parent;  // the table's, as the rows taken over have
    insert_oo_add_unlink_attr(copy, "table:number-rows-repeated");
    return copy;
}

// Where the default rebuild looks for a value's place: the first text node holding its token, but
// for those that took its value. The rebuilt rows are cut into units that no value frees or moves
// (each node of a row, each other node of the list), and each token looks on from where its last
// value went: a token's values come in the order of their places. A value that changes more than
// its node's text (a styled value, a note, a picture) may move or free nodes of its unit, which
// every token then looks through again from its start.
//
// A token's first value looks from the row where the scan found the token first, not from the
// table's first row (which made a table of a token a row quadratic), unless the token was seen
// in an earlier row since: in a node among the rows that is not a row (a group of heading rows,
// filled where it stands), or in a text a value went into.
class Places {
public:
    Places(const std::vector<IooNode_t *> &rows, const InsertOoTokenIndex &tokens) : rows_(rows), tokens_(tokens)
    {
        for (std::size_t at = 0; at < rows.size(); ++at) {
            if (rows[at]->type == IOO_TAG_TABLE_ROW) continue;
            const auto see_here = [&](IooNode_t *n) { see(n, at); };
            if (rows[at]->text && rows[at]->text->find('{') != std::string::npos) see_here(rows[at]);
            braced_texts(rows[at]->content, see_here);
        }
        braced_ = !seen_.empty();
    }
    IooNode_t *next(const InsertOoTableEntry_t &e, const Filled &filled)
    {
        const InsertOoToken_t *token = e.token;
        const auto [cursor, first] = cursors_.try_emplace(token);
        Cursor &c = cursor->second;
        if (first) {
            c.at = e.at < rows_.size() ? e.at : 0;
            if (const auto s = seen_.find(token); s != seen_.end()) c.at = std::min(c.at, s->second);
        }
        last_ = &c;
        if (!c.path.empty() && c.changed != changed_of(c.unit)) c.path.clear();
        const auto wanted = [&](const IooNode_t *node) {
            return holds(node, token->token) && !filled.count({token, node});
        };
        // Where the last value went first: an exclusion takes one occurrence a time.
        if (!c.path.empty() && wanted(c.path.back())) return c.path.back();
        while (step(c))
            if (wanted(c.path.back())) return c.path.back();
        return nullptr;
    }
    // value went where next() last led, into node: the tokens its text (or unit, for a value that
    // changes more than the text) now holds are seen there.
    void put(IooNode_t *node, const InsertOoValue_t &value)
    {
        if (text_only(value)) {
            if (node->text->find('{') == std::string::npos) return;
            braced_ = true;
            see(node, last_->at);
            return;
        }
        braced_ = true;
        ++changed_[last_->unit];
        if (last_->unit->text) see(last_->unit, last_->at);
        braced_texts(last_->unit->content, [&](IooNode_t *n) { see(n, last_->at); });
    }
    // Whether a token may be left behind where its values went: a value left a "{" in its text or
    // changed more than its text, or a token stood in a node that is not a row.
    bool braced() const { return braced_; }

private:
    // A token's place: its row (or other node of the list) and the row's place among them, its
    // unit, and the path from the unit down to the node it reached (empty: the unit not yet looked
    // at), valid while the unit is as it was then.
    struct Cursor {
        IooNode_t *row = nullptr, *unit = nullptr;
        std::size_t at = 0;
        std::uint32_t changed = 0;
        std::vector<IooNode_t *> path;
        bool done = false;
    };
    void see(const IooNode_t *node, std::size_t at)
    {
        tokens_.each(*node->text, [&](std::size_t i, std::size_t) {
            const auto [s, first] = seen_.try_emplace(tokens_.token(i), at);
            if (!first) s->second = std::min(s->second, at);
        });
    }
    std::uint32_t changed_of(const IooNode_t *unit) const
    {
        if (changed_.empty()) return 0;
        const auto c = changed_.find(unit);
        return c == changed_.end() ? 0 : c->second;
    }
    static IooNode_t *first_unit(IooNode_t *row)
    {
        return row->type == IOO_TAG_TABLE_ROW && row->content ? row->content : row;
    }
    // Moves c on to the next node in document order; false past the last unit.
    bool step(Cursor &c)
    {
        insert_oo_safe_point();
        if (c.done) return false;
        if (!c.unit) {
            if (c.at >= rows_.size()) {
                c.done = true;
                return false;
            }
            c.row = rows_[c.at];
            c.unit = first_unit(c.row);
        } else if (!c.path.empty()) {
            if (IooNode_t *first = c.path.back()->content) {
                c.path.push_back(first);
                return true;
            }
            for (; c.path.size() > 1; c.path.pop_back())
                if (IooNode_t *next = c.path.back()->next) {
                    c.path.back() = next;
                    return true;
                }
            // The unit is done: the next of its row, or the next row's first.
            c.path.clear();
            if (c.unit != c.row && c.unit->next) {
                c.unit = c.unit->next;
            } else if ((c.row = c.row->next)) {
                ++c.at;
                c.unit = first_unit(c.row);
            } else {
                c.done = true;
                return false;
            }
        }
        c.path.push_back(c.unit);
        c.changed = changed_of(c.unit);
        return true;
    }
    const std::vector<IooNode_t *> &rows_;  // the rebuilt rows, which are the template rows in order
    const InsertOoTokenIndex &tokens_;
    std::unordered_map<const IooNode_t *, std::uint32_t> changed_;
    std::unordered_map<const InsertOoToken_t *, Cursor> cursors_;
    std::unordered_map<const InsertOoToken_t *, std::size_t> seen_;  // the first row each was seen in
    bool braced_ = false;
    Cursor *last_ = nullptr;
};

// The table:table element a row of it stands in, or nullptr.
IooNode_t *table_element(const IooNode_t *row)
{
    IooNode_t *table = ioo_parent(row);
    while (table && table->name != "table:table") table = ioo_parent(table);
    return table;
}

// What the stop for several values of token in the default table adds where the token is one the
// program asked to repeat per value, in another table: the other table repeats its rows, and this
// one (an invoice's delivery note, a sheet's copy) holds the token too.
std::string second_table(const InsertOoTable_t &table, const InsertOoToken_t &token, const InsertOoMeta_t *meta)
{
    for (const InsertOoMultiRow_t &request : meta->handle->multi_table)
        if (request.token == token.token && request.table && request.table != table.format)
            return " Token " + token.token + " stands in table " + request.table_name + " and in table " +
                   insert_oo_table_name(table_element(table.anchor)) +
                   ": a token repeated per value may stand in one table only.";
    return {};
}

// Takes the row out of the rebuilt rows: it goes back to what is left of the template rows, which
// the splice frees (where it stood counts until then).
void drop(InsertOoTable_t &table, IooNode_t *row)
{
    if (row->prior) {
        row->prior->next = row->next;
    } else {
        (void)table.rows.release();
        table.rows.reset(row->next);
    }
    if (row->next) row->next->prior = row->prior;
    row->prior = table.anchor;
    row->next = table.anchor->next;
    row->parent = table.anchor->parent;
    if (row->next) row->next->prior = row;
    table.anchor->next = row;
}

// Each template row is used once: the rows themselves are filled, taken over in one walk. A large
// table's rows lie far apart in memory: a copy of them doubled the memory the work goes through,
// and each walk over them costs as much as the rest of the work.
void build_default(InsertOoTable_t &table, InsertOoMeta_t *meta)
{
    IooNode_t *last = nullptr;
    for (IooNode_t *t = table.format, *next; t; t = next) {
        insert_oo_safe_point();
        next = t->next;
        table.copies.push_back({taken(t), table.templates.size()});
        table.templates.push_back(t);
        link(table, last, t);
    }
    Filled filled(table, meta);
    Places places(table.templates, *meta->tokens);
    std::vector<int> marks(table.templates.size(), 0);
    // Whether every value went into its node's text and no value holds a brace.
    bool plain = true;
    // Each entry was filed under this table by the row the scan found its cell in.
    for (const InsertOoTableEntry_t &e : table.entries) {
        insert_oo_safe_point();
        IooNode_t *target = places.next(e, filled);
        if (!target)
            Abort("Must call iinsert_oo_set_table_multi_row_mode when multiple values are provided by the program for "
                  "token %s located within a table; May not simultaneously insert and exclude.",
                  e.token->token.c_str());
        if (e.token->values.size() != 1)
            Abort("Must call iinsert_oo_set_table_multi_row_mode when the program is providing multiple values for "
                  "token %s located within a table; May not simultaneously insert and exclude.%s",
                  e.token->token.c_str(), second_table(table, *e.token, meta).c_str());
        if (e.at < marks.size()) marks[e.at] = marks[e.at] == 0 && e.value->type == IOO_TP_EXCLUDE ? 2 : 1;
        fill(target, e, meta, filled);
        places.put(target, *e.value);
        plain = plain && text_only(*e.value) && e.value->type != IOO_TP_EXCLUDE &&
                e.value->text.find('{') == std::string::npos;
    }
    // A row whose only tokens were excluded goes; the others get what is left of single values.
    // The rows go first so that no value lands in a row about to be freed.
    if (std::find(marks.begin(), marks.end(), 2) != marks.end()) {
        std::vector<InsertOoCopy_t> kept;
        for (const InsertOoCopy_t &c : table.copies) {
            insert_oo_safe_point();
            if (marks[c.from] == 2)
                drop(table, c.row);
            else
                kept.push_back(c);
        }
        table.copies = std::move(kept);
    }
    // The pass from the first row still holding a brace pattern reaches every row below it. Where
    // every value went into its node's text, none holds a brace or left one in its text, and no
    // token stood in a node among the rows that is not a row, each token's values went to all its
    // places: then the rows need not be looked through.
    if (plain && !places.braced()) return;
    const Singles singles = singles_of(table);
    for (IooNode_t *row = table.rows.get(); row; row = row->next) {
        insert_oo_safe_point();
        if (insert_oo_is_tbl_tag(row, true)) {
            single_value_pass(row, singles, meta, filled);
            break;
        }
    }
}

// The text nodes of the last rebuilt row of a multi-row table (the only row searched for a value's
// place) that may hold a token: those that held a "{" when the row was looked at, in document
// order. A value that changes only its own node's text cannot make another text node of the row
// hold a token, and its own node no longer can once it holds no "{"; after any other value (styled,
// a note, a picture) the row is looked at again. Each value then looks at a row's few texts that
// still wait for one, instead of walking the row's tree twice.
class LastRow {
public:
    void look(IooNode_t *row)
    {
        texts_.clear();
        if (row) gather(row);
    }
    // node has taken a value that changed only its text.
    void filled(const IooNode_t *node)
    {
        if (node->text->find('{') != std::string::npos) return;
        const auto at = std::find(texts_.begin(), texts_.end(), node);
        if (at != texts_.end()) texts_.erase(at);
    }
    // The first of them holding token, but for those that took its value.
    IooNode_t *target(const InsertOoToken_t *token, const Filled &filled) const
    {
        for (IooNode_t *node : texts_)
            if (holds(node, token->token) && !filled.count({token, node})) return node;
        return nullptr;
    }
    // Whether a brace pattern stands in the row.
    bool braced() const
    {
        for (const IooNode_t *node : texts_)
            if (brace_pattern(*node->text)) return true;
        return false;
    }

private:
    void gather(IooNode_t *node)
    {
        if (node->text && node->text->find('{') != std::string::npos) texts_.push_back(node);
        for (IooNode_t *c = node->content; c; c = c->next) gather(c);
    }
    std::vector<IooNode_t *> texts_;
};

// A form that gives room for two lines has its item row written twice, each a row of its own. A
// run of adjacent identical rows holding tokens is one template row, as a row the office suite
// writes once with table:number-rows-repeated is: each value makes one row, not one in each. The
// second line is the first copied down, its formulas naming its own row as the first's name theirs.
// Notes the runs in twin_of (white space between rows is no row; other rows hold no token, and are
// carried as they are either way).
void note_twins(InsertOoTable_t &table)
{
    const std::vector<IooNode_t *> &rows = table.templates;
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::size_t last = NONE;  // the row in front, with nothing but white space between
    for (std::size_t i = 0; i < rows.size(); ++i) {
        insert_oo_safe_point();
        if (rows[i]->text) continue;
        if (rows[i]->type != IOO_TAG_TABLE_ROW) {
            last = NONE;
            continue;
        }
        if (last != NONE && insert_oo_repeats_row(rows[last], rows[i]) && insert_oo_is_tbl_tag(rows[i], true)) {
            if (table.twin_of.empty()) {
                table.twin_of.resize(rows.size());
                for (std::size_t k = 0; k < rows.size(); ++k) table.twin_of[k] = k;
            }
            table.twin_of[i] = table.twin_of[last];
        }
        last = i;
    }
}

// Gives copy the look (the style names of it and of all it holds) of look, a row alike but for
// them and its copied-down references. Where look names no style (the default look, which the
// suite leaves unnamed) the copy's name goes; where it names one the copy gets it.
void take_look(IooNode_t *copy, const IooNode_t *look)
{
    for (IooAttr_t *x = copy->attributes, *next; x; x = next) {
        next = x->next;
        if (x->name.ends_with("style-name") && !ioo_find_attr(look, x->name)) insert_oo_add_unlink_attr(copy, x->name);
    }
    for (const IooAttr_t *y = look->attributes; y; y = y->next)
        if (y->name.ends_with("style-name")) insert_oo_add_link_attr(copy, y->name, y->value);
    for (IooNode_t *c = copy->content, *d = look->content; c && d; c = c->next, d = d->next) take_look(c, d);
}

// The copies of a run of rows holding the same tokens (twin_of) take the rows' looks in turn
// (first, second, first again ...), their references always the first row's, moved down by the
// copies' distance when references are rewritten.
class Bands {
public:
    explicit Bands(const InsertOoTable_t &table) : rows_(table.templates), runs_(table.templates.size())
    {
        for (std::size_t t = 0; t < table.twin_of.size(); ++t) runs_[table.twin_of[t]].push_back(t);
    }
    // A copy of template row at (the first of its run) for the next value.
    IooNode_t *copy(std::size_t at)
    {
        IooNode_t *row = value_copy(rows_[at]);
        const std::vector<std::size_t> &run = runs_[at];
        if (run.size() > 1) take_look(row, rows_[run[made_[at]++ % run.size()]]);
        return row;
    }

private:
    const std::vector<IooNode_t *> &rows_;
    std::vector<std::vector<std::size_t>> runs_;
    std::unordered_map<std::size_t, std::size_t> made_;
};

void build_multi_row(InsertOoTable_t &table, InsertOoMeta_t *meta)
{
    const Singles singles = singles_of(table);
    for (IooNode_t *r = table.format; r; r = r->next) {
        insert_oo_safe_point();
        table.templates.push_back(r);
    }
    note_twins(table);
    const std::vector<IooNode_t *> &templates = table.templates;
    Bands bands(table);
    Filled filled(table, meta);
    IooNode_t *last = nullptr;
    LastRow texts;
    std::size_t walked = 0;  // the template rows the walk has passed
    // The template node the walk passes: a plain row (no brace pattern) and a group of heading rows
    // are carried; a row holding tokens that got no value is dropped.
    const auto pass = [&] {
        insert_oo_safe_point();
        IooNode_t *t = templates[walked];
        if (insert_oo_is_heading(t) || !insert_oo_is_tbl_tag(t, true)) append(table, last, taken(t), walked);
    };
    // The tokens given values for some rows only (a remark for the first and third item): a row the
    // walk leaves with one of them not filled got no value for it, and loses it as an exclusion
    // takes it. Left there, it stood on the page of a fill that succeeded.
    std::vector<const InsertOoToken_t *> some;
    for (const InsertOoTableRun_t &run : table.runs)  // a run a place of a token: a few
        if (run.token->values.size() > 1 && std::find(some.begin(), some.end(), run.token) == some.end())
            some.push_back(run.token);
    // The last row is done: what is left of the single values goes in, and of the others out.
    const auto finish = [&] {
        if (!last || !texts.braced()) return;
        const bool left = std::any_of(some.begin(), some.end(),
                                      [&](const InsertOoToken_t *t) { return texts.target(t, filled) != nullptr; });
        single_value_pass(last, singles, meta, filled);
        if (!left) return;
        texts.look(last);
        for (const InsertOoToken_t *t : some)
            while (IooNode_t *node = texts.target(t, filled)) {
                insert_oo_do_exclude_ins(node, t->token, meta);
                texts.filled(node);
            }
    };
    for (const InsertOoTableEntry_t &e : table.entries) {
        insert_oo_safe_point();
        // A row repeating the one in front of it had each value filed once more: the value goes
        // to the copies of the first of the run.
        if (!table.twin_of.empty() && table.twin_of[e.at] != e.at) continue;
        // The entry's row and its place were noted when it was filed: nothing between the filing
        // and the rebuild moves a table's rows.
        IooNode_t *target = last ? texts.target(e.token, filled) : nullptr;
        if (!target) {
            finish();
            filled.clear();  // only the last row is ever searched again
            if (e.at < walked) {
                // A row already passed is repeated where the rows have got to; the walk stays
                // where it stopped, so rows behind it (a total, say) are not carried in between.
                if (!last) assertion_failed(__FILE__, __LINE__, "lastnew");
                append(table, last, bands.copy(e.at), e.at);
            } else {
                // Walk on to the token's row, carrying the plain rows on the way; template rows
                // with other tokens are dropped, being reached only through copies for values.
                for (; walked <= e.at && walked < templates.size(); ++walked)
                    if (walked == e.at)
                        append(table, last, bands.copy(walked), walked);
                    else
                        pass();
            }
            texts.look(last);
            target = texts.target(e.token, filled);
        }
        if (!target) assertion_failed(__FILE__, __LINE__, "tag");
        fill(target, e, meta, filled);
        if (text_only(*e.value))
            texts.filled(target);
        else
            texts.look(last);
    }
    finish();
    // The rows behind the last one walked to follow the rebuilt rows in their order: a total or a
    // subtotal under the items, with its formulas, which follow the rows.
    for (; walked < templates.size(); ++walked) pass();
}

// The numbers the copies of nested tables carry in their names, by the name they copy (as stored,
// quoted): the last given.
using CopyNumbers = std::map<std::string, std::uint64_t>;

// The highest n of the tables named name_n (name as stored, quoted) the document's content and
// styles hold, or 1.
std::uint64_t copies_held(InsertOoMeta_t *meta, std::string_view name)
{
    const std::string start = std::string(name.substr(0, name.size() - 1)) + "_";
    const InsertOoNames &held = insert_oo_tables_held(meta);
    std::uint64_t highest = 1;
    for (auto t = held.lower_bound(start); t != held.end() && t->starts_with(start); ++t) {
        const std::string_view number = std::string_view(*t).substr(start.size());
        std::uint64_t n = 0;
        std::size_t i = 0;
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9' && n < IOO_REPEAT_LIMIT; ++i)
            n = n * 10 + static_cast<unsigned>(number[i] - '0');
        if (i > 0 && i + 1 == number.size() && number[i] == '"') highest = std::max(highest, n);
    }
    return highest;
}

// Names every table in node and below it (a copy's) past the names given before and those the
// document holds.
void name_copies(IooNode_t *node, InsertOoMeta_t *meta, CopyNumbers &numbers)
{
    for (; node; node = node->next) {
        insert_oo_safe_point();
        if (node->name == "table:table")
            if (IooAttr_t *name = ioo_find_attr(node, "table:name"); name && name->value && name->value->size() >= 2) {
                auto [number, fresh] = numbers.try_emplace(*name->value, 0);
                if (fresh) number->second = copies_held(meta, *name->value);
                // '_', not "_": GCC 12 at -O3 warns, wrongly, of an overlapping copy (-Wrestrict).
                name->value->insert(name->value->size() - 1, '_' + std::to_string(++number->second));
            }
        name_copies(node->content, meta, numbers);
    }
}

// Whether a table stands in node or below it.
bool holds_table(const IooNode_t *node)
{
    for (const IooNode_t *c = node->content; c; c = c->next)
        if (c->name == "table:table" || holds_table(c)) return true;
    return false;
}

// A row repeated for its values copies the tables nested in its cells, and the names of tables may
// not repeat (the office suite renames the copies as it loads them, and a reference to one names
// another): the first copy keeps the names, the others' tables are named name_2, name_3, ... past
// the names the document holds.
void name_nested_copies(const InsertOoTable_t &table, InsertOoMeta_t *meta, CopyNumbers &numbers)
{
    std::vector<std::uint8_t> seen(table.templates.size());  // 1: copied, 2: holding a table
    for (const InsertOoCopy_t &c : table.copies) {
        insert_oo_safe_point();
        std::uint8_t &s = seen[c.from];
        if (!s)
            s = holds_table(c.row) ? 2 : 1;
        else if (s == 2)
            name_copies(c.row->content, meta, numbers);
    }
}

// The rebuilt rows take the template rows' place behind the anchor; what is left of the template
// rows (rows holding tokens, which only copies made for values repeat, and rows dropped) goes.
void splice(InsertOoTable_t &table)
{
    IooNode_t *prior = table.anchor;
    if (IooNode_t *left = prior->next) {
        prior->next = nullptr;
        left->prior = nullptr;
        insert_oo_free_list(left);
    }
    table.format = nullptr;
    if (IooNode_t *rows = table.rows.release()) {
        prior->next = rows;
        rows->prior = prior;
        ioo_adopt(prior->parent, rows);
    }
}

// The first table holding tokens whose rows stand in node or below it, from node on.
const InsertOoTable_t *table_within(const IooNode_t *node, const InsertOoMeta_t *meta)
{
    for (; node; node = node->next) {
        insert_oo_safe_point();
        if (node->type == IOO_TAG_TABLE_ROW)
            if (const auto t = meta->table_of.find(node); t != meta->table_of.end()) return t->second;
        if (node->content)
            if (const InsertOoTable_t *inner = table_within(node->content, meta)) return inner;
    }
    return nullptr;
}

// The entries of the table's runs in registration order, an earlier run first where two hold one
// value (a token in two cells). The runs are merged as they stand: filing the values one by one
// and sorting them took twice the memory of the entries and a twentieth of a large fill's time.
// Runs that follow one another in that order already (a token of one value in every row of a
// large table: a run a row) are taken as they stand; merging them through the heap cost as much
// again as the rest of the rebuild's filing.
void merge_runs(InsertOoTable_t &table)
{
    std::size_t total = 0;
    bool in_order = true;
    const InsertOoValue_t *last = nullptr;
    for (const InsertOoTableRun_t &run : table.runs) {
        const auto &values = run.token->values;
        total += values.size();
        in_order = in_order && (!last || last->sequence <= values.front()->sequence);
        last = values.back().get();
    }
    table.entries.clear();
    table.entries.reserve(total);
    if (in_order) {
        for (const InsertOoTableRun_t &run : table.runs)
            for (const auto &value : run.token->values)
                table.entries.push_back({run.row, run.node, run.token, value.get(), run.at});
        return;
    }
    struct Head {
        std::uint32_t sequence;
        std::size_t run, next;  // the run and its next value's index
    };
    const auto later = [](const Head &a, const Head &b) {
        return a.sequence != b.sequence ? a.sequence > b.sequence : a.run > b.run;
    };
    std::vector<Head> heads;
    for (std::size_t r = 0; r < table.runs.size(); ++r)
        heads.push_back({table.runs[r].token->values.front()->sequence, r, 0});
    std::make_heap(heads.begin(), heads.end(), later);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        Head &head = heads.back();
        const InsertOoTableRun_t &run = table.runs[head.run];
        const auto &values = run.token->values;
        table.entries.push_back({run.row, run.node, run.token, values[head.next].get(), run.at});
        if (++head.next == values.size()) {
            heads.pop_back();
            continue;
        }
        head.sequence = values[head.next]->sequence;
        std::push_heap(heads.begin(), heads.end(), later);
    }
}

// A table with tokens inside a cell of another, or in a group of rows (a sheet's row group, say)
// among another's template rows, would lose its rows to the outer rebuild while still being filed
// against them. A group of heading rows goes into the rebuilt rows as it stands: what it holds is
// kept. Each table's template rows are looked through once.
void refuse_nested(const InsertOoMeta_t *meta)
{
    if (meta->tables.size() < 2) return;
    for (auto outer = meta->tables.rbegin(); outer != meta->tables.rend(); ++outer)
        for (const IooNode_t *up = (*outer)->format; up; up = up->next) {
            if (insert_oo_is_heading(up) || !up->content) continue;
            const InsertOoTable_t *inner = table_within(up->content, meta);
            if (!inner) continue;
            const char *token = inner->runs.front().token->token.c_str();
            if (up->type == IOO_TAG_TABLE_ROW)
                Abort("Token %s lies in a table nested in another table holding tokens; such tables may not be "
                      "nested",
                      token);
            Abort("Token %s lies in a group of rows (%s) among the rows of a table holding tokens; such a group may "
                  "not hold tokens",
                  token, up->name.c_str());
        }
}

}  // namespace

IooNode_t *insert_oo_cell_holding(const IooNode_t *element)
{
    IooNode_t *p = const_cast<IooNode_t *>(element);
    while (p && p->type != IOO_TAG_TABLE_CELL && !insert_oo_is_paragraph(p)) p = ioo_parent(p);
    if (p && p->type != IOO_TAG_TABLE_CELL) p = ioo_parent(p);
    return p && p->type == IOO_TAG_TABLE_CELL ? p : nullptr;
}

int insert_oo_do_is_in_table(const IooNode_t *node) { return cell_of(node) ? 1 : 0; }

IooNode_t *insert_oo_do_get_table(const IooNode_t *node, IooNode_t **row)
{
    *row = nullptr;
    IooNode_t *cell = cell_of(node);
    if (!cell) return nullptr;
    IooNode_t *r = ioo_parent(cell);
    if (!r || r->type != IOO_TAG_TABLE_ROW) return nullptr;
    *row = r;
    // The template rows run from the first row to the last node among the row's siblings, over
    // what may stand between rows (white space, a soft page break, a group of header rows): the
    // table begins at its first row wherever such a node stands, or the rows behind it would
    // make a second table within the first one's template rows.
    for (IooNode_t *p = r->prior; p; p = p->prior)
        if (p->type == IOO_TAG_TABLE_ROW) r = p;
    return r;
}

bool insert_oo_is_heading(const IooNode_t *node) { return node->name == "table:table-header-rows"; }

void insert_oo_do_add_table(InsertOoToken_t *token, const InsertOoXref_t &place, InsertOoMeta_t *meta)
{
    if (!place.format) Abort("insert_oo_do_add_table unexpected empty table");
    if (token->values.empty()) return;  // a table is made only for values
    InsertOoTable_t *&table = meta->table_of[place.format];
    if (!table) {
        meta->tables.push_back(std::make_unique<InsertOoTable_t>());
        table = meta->tables.back().get();
        table->format = place.format;
    }
    table->runs.push_back({place.row, place.node, token, place.at});
}

void insert_oo_do_get_table_multi_row_mode(InsertOoMeta_t *meta)
{
    // The token's first place decides whether it stands in a table; its rows are those of its first
    // place outside a group of heading rows, which takes one value per token. Both are noted for
    // the marked tokens in one pass over the places: a pass for each token made marking many
    // tokens quadratic.
    struct Places {
        const InsertOoXref_t *first = nullptr, *rows = nullptr;
    };
    const InsertOoHandle_t &handle = *meta->handle;
    std::unordered_map<const InsertOoToken_t *, Places> marked;
    const auto token_of = [&](const std::string &text) -> const InsertOoToken_t * {
        const auto t = handle.by_text.find(text);
        return t == handle.by_text.end() ? nullptr : t->second;
    };
    for (const InsertOoMultiRow_t &request : handle.multi_table)
        if (const InsertOoToken_t *token = token_of(request.token)) marked[token];
    if (!marked.empty())
        for (const InsertOoXref_t &x : meta->xrefs) {
            const auto m = marked.find(x.token);
            if (m == marked.end()) continue;
            if (!m->second.first) m->second.first = &x;
            if (!m->second.rows && (!x.in_table || !x.heading)) m->second.rows = &x;
        }
    for (InsertOoMultiRow_t &request : meta->handle->multi_table) {
        const InsertOoToken_t *token = token_of(request.token);
        const Places places = token ? marked[token] : Places{};
        const InsertOoXref_t *first = places.first, *rows = places.rows;
        if (!first) continue;
        if (!first->in_table)
            Abort("No table found that contains the token '%s' passed to iinsert_oo_set_table_multi_row_mode",
                  request.token.c_str());
        request.table = rows ? rows->format : nullptr;
        const auto t = meta->table_of.find(request.table);
        if (!request.table || t == meta->table_of.end())
            Abort("Table not found for token '%s' passed to iinsert_oo_set_table_multi_row_mode",
                  request.token.c_str());
        t->second->multi_row = 1;
        request.table_name = insert_oo_table_name(table_element(request.table));
    }
}

void insert_oo_do_build_table(InsertOoMeta_t *meta)
{
    refuse_nested(meta);
    CopyNumbers numbers;
    // The newest first: the numbers of the styles made for the values follow this order.
    for (auto t = meta->tables.rbegin(); t != meta->tables.rend(); ++t) {
        InsertOoTable_t &table = **t;
        merge_runs(table);
        // The rebuilt rows follow the node in front of the first row (normally the last column).
        table.anchor = table.format->prior;
        if (!table.anchor) Abort("Unexpected absence of prior tag");
        meta->rebuilding = table_element(table.anchor);
        if (table.multi_row) {
            build_multi_row(table, meta);
            name_nested_copies(table, meta, numbers);
        } else {
            build_default(table, meta);
        }
        if (meta->formulas) insert_oo_map_rows(table, meta);
        splice(table);
        meta->rebuilding = nullptr;
    }
    insert_oo_do_charts(meta, insert_oo_move_references(meta->tree.get(), meta));
}

int insert_oo_do_tbl_item(IooNode_t *node, const InsertOoTableEntry_t &entry, InsertOoMeta_t *meta)
{
    const InsertOoValue_t &value = *entry.value;
    switch (value.type) {
    case IOO_TP_TEXT:
    case IOO_TP_NUMERIC:
    case IOO_TP_MONEY: return insert_oo_do_text_ins(value.type, node, entry.token->token, value.text, value.tags, meta);
    case IOO_TP_NOTE: return insert_oo_do_note_ins(node, value, entry.token->token, meta);
    case IOO_TP_GRAPHIC: return insert_oo_do_graphic_ins(node, value, entry.token->token, meta);
    case IOO_TP_EXCLUDE: return insert_oo_do_exclude_ins(node, entry.token->token, meta);
    default: Abort("Unexpected insert_oo type");
    }
}

IooNode_t *insert_oo_get_tbl_tag(IooNode_t *node, std::string_view token)
{
    for (; node; node = node->next) {
        if (holds(node, token)) return node;
        if (node->content)
            if (IooNode_t *found = insert_oo_get_tbl_tag(node->content, token)) return found;
    }
    return nullptr;
}

bool insert_oo_is_tbl_tag(const IooNode_t *node, bool only)
{
    for (; node; node = node->next) {
        if (node->text && brace_pattern(*node->text)) return true;
        if (node->content && insert_oo_is_tbl_tag(node->content, false)) return true;
        if (only) break;
    }
    return false;
}
