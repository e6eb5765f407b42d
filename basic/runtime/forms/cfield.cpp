// Field rows: element access, lookups by name, prompt number and widget, insertion and removal.
#include "cfield.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cattach.h"
#include "handles.h"
#include "kinds.h"
#include "message.h"

namespace {

// Turns a pointer into an unsigned long for the %lX messages below, which print the address of a
// CM or a widget.
unsigned long hex(const void *p) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)); }

// Rows are numbered 1..field_count, so index 0 always fails, and so does any index on an empty CM.
// cm_field(cm, i) stands for cm->field[i - 1]: cadd_field writes row p + 1 into field[p].
bool valid_index(const ControlMatrix_t *cm, int index) { return index >= 1 && index <= cm->field_count; }

// These are the five elements that int_element can reach. Callers must check this first, because
// int_element sends every other element to the valid slot.
bool is_int_element(int element)
{
    return element == CM_PROMPT || element == CM_TAB_SEQ || element == CM_ENABLED || element == CM_TYPE ||
           element == CM_VALID;
}

// Returns a reference into the row, so the getter and the setter share one switch. The default
// branch answers CM_VALID, and it would also answer any element that was not checked.
int &int_element(CmField_t &f, int element)
{
    switch (element) {
    case CM_PROMPT: return f.prompt;
    case CM_TAB_SEQ: return f.tab_seq;
    case CM_ENABLED: return f.enabled;
    case CM_TYPE: return f.type;
    default: return f.valid;
    }
}

// An exact, case-sensitive match of a NUL-terminated row name against a view that need not be
// terminated. A null name matches nothing. The lengths are compared first, so "Amount" never
// matches "Amount2".
bool name_is(const char *name, std::string_view text)
{
    return name && std::strlen(name) == text.size() && std::memcmp(name, text.data(), text.size()) == 0;
}

// What a compound field's entry (a field record) is bound through: the internal code of its
// setup record and the words of the binding messages.
struct Compound {
    // kind is the value handle_kind reports for the entry. code is the code its setup record is
    // filed under.
    int kind, code;
    // article and word fill the %s slots of setup_of's messages, giving for example "an Image" and
    // "a Check Box".
    const char *article, *word;
};
// bind_entry searches this table by kind; a kind missing from it ends the run there.
constexpr Compound compounds[] = {
    {CM_FIELD_TYPE_GNOTE, AC_NOTE_SETUP, "a", "Note"},
    {CM_FIELD_TYPE_GCOMBO, AC_COMBO_SETUP, "a", "Combo"},
    {CM_FIELD_TYPE_GCHECKBOX, AC_CHECKBOX_SETUP, "a", "Check Box"},
    {CM_FIELD_TYPE_GLABEL, AC_LABEL_SETUP, "a", "Label"},
    {CM_FIELD_TYPE_GIMAGE, AC_IMAGE_SETUP, "an", "Image"},
    {CM_FIELD_TYPE_GTOGGLE_BUTTON, AC_TOGGLE_SETUP, "a", "Toggle Button"},
    {CM_FIELD_TYPE_GRADIO_BUTTON, AC_RADIO_SETUP, "a", "Radio Button"},
    {CM_FIELD_TYPE_GTEXT, AC_TEXT_SETUP, "a", "Text box"},
};

// The record of code at index ind whose field record is setup, else nullptr.
SubControlMatrix_t *holding(ControlMatrix_t *cm, int ind, int code, const void *setup)
{
    // Walks the records of this code at index ind through cattach_next_same and returns the first
    // one whose setup member is the entry itself. Several records of one code may wait at the same
    // index.
    for (SubControlMatrix_t *s = cmat_get_scm(cm, ind, code); s; s = cattach_next_same(s))
        if (s->setup == setup) return s;
    return nullptr;
}

// The setup record a compound entry was made with, found (before any renumbering) at index 0 or
// at the new row's index; the run ends when none holds it.
SubControlMatrix_t *setup_of(ControlMatrix_t *cm, const Compound &c, const void *entry, int row)
{
    // Index 0 is tried before the row's own index. A setup made before the row existed is filed at
    // 0 until cadd_field renumbers it.
    if (SubControlMatrix_t *s = holding(cm, 0, c.code, entry)) return s;
    if (SubControlMatrix_t *s = holding(cm, row, c.code, entry)) return s;
    // Nothing matched. The messages tell three cases apart: a record of this code at index 0 that
    // belongs to another entry, one at the new row's index, or none at either.
    if (cmat_get_scm(cm, 0, c.code)) {
        if (c.kind == CM_FIELD_TYPE_GNOTE)
            Abort("Attempting to add a Note at Index %d, different to the previously created Note of Index zero of "
                  "Index zero",
                  row);
        Abort("Attempting to add %s %s at Index %d, different to the previously created %s of Index zero", c.article,
              c.word, row, c.word);
    }
    if (cmat_get_scm(cm, row, c.code))
        Abort("Attempting to add %s %s at Index %d, different to the previously created %s of Index %d", c.article,
              c.word, row, c.word, row);
    Abort("Attempting to add %s %s at Index %d, when no %s exists with Index zero or index %d", c.article, c.word, row,
          c.word, row);
}

// Records the new row binds: the entry's setup record (and a note's F9 record), or the waiting
// input and date setup records of a plain widget entry.
struct Binding {
    // Holds up to two records, with nulls where there are none. cadd_field leaves out the nulls
    // when it renumbers.
    SubControlMatrix_t *records[2] = {};
};

// A null entry binds nothing. For a plain widget (kind 0) the records are whatever AC_INPUT_SETUP
// and AC_DATE_SETUP records wait at index 0. Finding none of them is not an error.
Binding bind_entry(ControlMatrix_t *cm, const void *entry, int row)
{
    Binding b;
    if (!entry) return b;
    const int kind = handle_kind(entry);
    if (kind == 0) {
        b.records[0] = cmat_get_scm(cm, 0, AC_INPUT_SETUP);
        b.records[1] = cmat_get_scm(cm, 0, AC_DATE_SETUP);
        return b;
    }
    const Compound *c =
        std::find_if(std::begin(compounds), std::end(compounds), [kind](const Compound &x) { return x.kind == kind; });
    // A compound kind that has no row in compounds ends the run.
    if (c == std::end(compounds)) Abort("Compound widget type %d not found", kind);
    b.records[0] = setup_of(cm, *c, entry, row);
    // A Note also needs an F9 record, at index 0 or else at the row's index. It is not matched
    // against the entry, so the first one found is taken. If there is none, the run ends.
    if (kind == CM_FIELD_TYPE_GNOTE) {
        SubControlMatrix_t *f9 = cmat_get_scm(cm, 0, AC_NOTE_F9);
        if (!f9) f9 = cmat_get_scm(cm, row, AC_NOTE_F9);
        if (!f9) Abort("Failed to find F9 associated with a Note at index %d", row);
        b.records[1] = f9;
    }
    return b;
}

// Grows only when the array is full, doubling with a floor of 8, so the capacity goes 0, 8, 16,
// 32. It runs before cadd_field's memmove, so a slot past field_count exists.
void make_room(ControlMatrix_t *cm)
{
    if (cm->field_count < cm->field_capacity) return;
    const int capacity = std::max(8, cm->field_capacity * 2);
    cm->field = g_renew(CmField_t, cm->field, capacity);
    cm->field_capacity = capacity;
}

// The CM's own field indexes follow the rows: those above `from` move by delta.
void shift_focus(ControlMatrix_t *cm, int from, int delta)
{
    // Indexes equal to `from` move too. When a row is inserted at 3, a focus on 3 becomes 4 and
    // follows the row that was there. A 0 (no field) stays, because every caller passes a `from`
    // of at least 1.
    for (int *v : {&cm->current_focus, &cm->edit_field, &cm->event_index, &cm->return_focus})
        if (*v >= from) *v += delta;
}

}  // namespace

// ---- Element access ----------------------------------------------------------------------------------

const char *_cset_cm_get_chr(ControlMatrix_t *cm, int element, int index, int)
{
    // Only CM_NAME is text; any other element in range still ends the run. The pointer returned is
    // the row's own copy, and it dies when cset_field_name replaces the name or cremove_ind
    // removes the row.
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (a): %d", element);
    if (!valid_index(cm, index)) Abort("Invalid Control Matrix index (b): %d @ %s", index, "cset_cm_get_chr");
    if (element != CM_NAME) Abort("Unexpected element %d of cset_cm_get_chr", element);
    return cm_field(cm, index).name;
}

int _cset_cm_get_int(ControlMatrix_t *cm, int element, int index, int line)
{
    if (element < 1 || element > CM_MAX)
        Abort("Index into Control Matrix out of range (b): %d @ %s:%d", element, "cset_cm_get_int", line);
    if (!valid_index(cm, index)) {
        // A zoom CM answers 0 for a row it does not have instead of ending the run. Every other CM
        // needs an index in 1..field_count.
        if (cm->type == CM_WT_ZOOM) return 0;
        Abort("Invalid Control Matrix index (b): %d @ %s:%d", index, "cset_cm_get_int", line);
    }
    if (!is_int_element(element)) Abort("Unexpected element %d of cset_cm_get_int", element);
    return int_element(cm_field(cm, index), element);
}

void *_cset_cm_get_ptr(ControlMatrix_t *cm, int element, int index, int)
{
    // Element 0 is allowed here, unlike in the other accessors. It asks for the container that
    // holds the row's label, taken as the label's GTK parent.
    if (element < 0 || element > CM_MAX) Abort("Index into Control Matrix out of range (c): %d", element);
    if (!valid_index(cm, index)) Abort("Invalid Control Matrix index (b): %d @ %s", index, "cset_cm_get_ptr");
    CmField_t &f = cm_field(cm, index);
    switch (element) {
    case 0:
        // A row without a label cannot answer element 0, so a blank label is still required.
        if (!f.label) Abort("Must provide a Prompt, even if it is just a blank");
        return gtk_widget_get_parent(f.label);
    case CM_LABEL_PTR: return f.label;
    case CM_ENTRY_PTR: return f.entry;
    case CM_DES_PTR: return f.description;
    default: Abort("Unexpected element %d of cset_cm_get_ptr", element);
    }
}

void _cset_cm_put_int(ControlMatrix_t *cm, int element, int index, int value, int)
{
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (h): %d", element);
    if (!valid_index(cm, index)) Abort("Invalid Control Matrix index (b): %d @ %s", index, "cset_cm_put_int");
    if (!is_int_element(element)) Abort("Unexpected element %d of cset_cm_put_int", element);
    int &slot = int_element(cm_field(cm, index), element);
    // enabled_changes counts only real changes of the Enabled flag. Writing the value already
    // there leaves the counter alone.
    if (element == CM_ENABLED && slot != value) ++cm->enabled_changes;
    slot = value;
}

void _cset_cm_put_ptr(ControlMatrix_t *cm, int element, int index, void *value, int)
{
    // Only the label, entry and description can be written. Element 0 is derived from the label,
    // so it has no setter.
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (d): %d", element);
    if (!valid_index(cm, index)) Abort("Invalid Control Matrix index (b): %d @ %s", index, "cset_cm_put_ptr");
    CmField_t &f = cm_field(cm, index);
    switch (element) {
    case CM_LABEL_PTR: f.label = static_cast<GtkWidget *>(value); break;
    case CM_ENTRY_PTR: f.entry = value; break;
    case CM_DES_PTR: f.description = value; break;
    default: Abort("Unexpected element %d of cset_cm_put_ptr", element);
    }
}

// ---- Lookups ----------------------------------------------------------------------------------------------

int cset_cm_get_index(ControlMatrix_t *cm, int element, std::string_view name, int must_exist)
{
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (g): %d", element);
    // The two reserved names are tested before the rows, so a field actually named EndIndex or
    // AnyChange is never found by name. For AnyChange, a CM without such a field ends the run
    // whatever must_exist says.
    if (name == "EndIndex") return cm->field_count;
    if (name == "AnyChange") return cmat_get_anychange(cm, 1);
    // A linear scan from row 1, so among duplicate names the lowest index wins.
    for (int i = 1; i <= cm->field_count; ++i)
        if (name_is(cm_field(cm, i).name, name)) return i;
    if (must_exist)
        Abort("Field name '%s' not found in the Control Matrix %lX (g)", std::string(name).c_str(), hex(cm));
    return -1;
}

// Never returns -1: a prompt number that no row carries ends the run. Among duplicates, the lowest
// row wins.
int cget_index_for_int(ControlMatrix_t *cm, int element, int value)
{
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (j): %d", element);
    if (element != CM_PROMPT) Abort("Invalid use of cget_index_for_int");
    for (int i = 1; i <= cm->field_count; ++i)
        if (cm_field(cm, i).prompt == value) return i;
    Abort("Integer value '%d' not found in the Control Matrix (j)", value);
}

int cget_index_for_ptr(ControlMatrix_t *cm, int element, const void *widget, int must_exist)
{
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (k): %d", element);
    if (element != CM_ENTRY_PTR) Abort("cget_index_for_ptr not yet coded for other than Entry field");
    // The parent is worked out once, so that each row's comparison can also match the widget's
    // container.
    GtkWidget *parent = cmat_widget_get_parent(widget);
    for (int i = 1; i <= cm->field_count; ++i)
        if (cmat_cmp_widget(cm_field(cm, i).entry, widget, parent)) return i;
    // A zoom CM returns -1 even when must_exist is set.
    if (must_exist && cm->type != CM_WT_ZOOM)
        Abort("Widget pointer %lX not found in the Control Matrix (k)", hex(widget));
    return -1;
}

int cmat_cmp_widget(const void *entry, const void *widget, const void *parent)
{
    if (!entry) return 0;
    // handle_kind sorts the entries: positive for a field record, 0 for a live plain widget, and
    // negative for a widget that has gone.
    const int kind = handle_kind(entry);
    if (kind > 0) {
        if (entry == widget) return 1;
        const RecordKindHooks &row = record_kind(kind);
        // A record matches itself or any widget its kind's owns hook claims. A kind without that
        // hook matches only its own address.
        return row.owns && widget && row.owns(entry, static_cast<const GtkWidget *>(widget)) ? 1 : 0;
    }
    // A widget that has gone matches nothing, even where its address has been reused.
    return kind == 0 && (entry == widget || entry == parent) ? 1 : 0;
}

GtkWidget *cmat_widget_get_parent(const void *entry)
{
    if (!entry) return nullptr;
    // A handle registered as a record answers with its principal widget, not a GTK parent.
    if (handle_record(reinterpret_cast<std::uintptr_t>(entry))) return cget_widget_for_widget(entry);
    auto *widget = const_cast<GtkWidget *>(static_cast<const GtkWidget *>(entry));
    GtkWidget *parent = gtk_widget_get_parent(widget);
    // A widget that sits straight in a grid, or has no parent, stands for itself. Otherwise its
    // wrapper stands for it: an entry inside a box in the grid answers the box.
    return !parent || GTK_IS_GRID(parent) ? widget : parent;
}

GtkWidget *cget_widget_for_widget(const void *entry)
{
    if (!entry) return nullptr;
    const int kind = handle_kind(entry);
    if (kind > 0) {
        const RecordKindHooks &row = record_kind(kind);
        // A kind with no principal hook ends the run through kind_not_available.
        if (!row.principal) kind_not_available(kind);
        return row.principal(entry);
    }
    // Plain widgets come back as they are, and so do widgets whose kind is negative.
    return const_cast<GtkWidget *>(static_cast<const GtkWidget *>(entry));
}

GtkWidget *cget_label_for_widget(const void *description)
{
    if (!description) return nullptr;
    const int kind = handle_kind(description);
    // A description the registry does not know gives nullptr. A record is accepted only as a
    // CM_FIELD_TYPE_GLABEL, through its label hook.
    if (kind < 0) return nullptr;
    GtkWidget *label = const_cast<GtkWidget *>(static_cast<const GtkWidget *>(description));
    if (kind > 0) {
        if (kind != CM_FIELD_TYPE_GLABEL) Abort("cget_label_for_widget: Unexpected widget type encountered %d", kind);
        const RecordKindHooks &row = record_kind(kind);
        if (!row.label) kind_not_available(kind);
        label = row.label(description);
    }
    // The final GTK_IS_LABEL test means a description that is some other widget, such as an image,
    // gives nullptr.
    return label && GTK_IS_LABEL(label) ? label : nullptr;
}

int cget_label_is_widget(const void *description)
{
    const int kind = description ? handle_kind(description) : -1;
    // The kind is checked here too, so a record that is not a label ends the run with this
    // function's own message.
    if (kind > 0 && kind != CM_FIELD_TYPE_GLABEL)
        Abort("cget_label_is_widget: Unexpected widget type encountered %d", kind);
    return cget_label_for_widget(description) ? 1 : 0;
}

int cutil_count(ControlMatrix_t *cm, int element, int value)
{
    int n = 0;
    for (int i = 1; i <= cm->field_count; ++i)
        if (cm_field(cm, i).enabled && cset_cm_get_int(cm, element, i) == value) ++n;
    return n;
}

int cmat_get_anychange(ControlMatrix_t *cm, int must_exist)
{
    // Scans from the top, so when there are several AnyChange rows the highest index answers.
    for (int i = cm->field_count; i >= 1; --i)
        if (cm_field(cm, i).tab_seq == TAB_ANYCHANGE) return i;
    if (must_exist) Abort("No anychange field found");
    return -1;
}

// ---- Insertion and removal -------------------------------------------------------------------------------

int cadd_field(ControlMatrix_t *cm, int after, std::string_view name, int prompt, GtkWidget *label, void *entry,
               void *description, int tab_seq, int enabled, int type, int valid)
{
    const int count = cm->field_count;
    // after may be -1 (append), 0 (insert first), or anything up to count (also append).
    if (after < -1 || after > count) Abort("Insertion index not valid");
    // For example, with count 5: after -1 gives p 5 and row 6; after 2 gives p 2 and row 3, and
    // rows 3..5 become 4..6.
    const int p = after == -1 ? count : after;
    const int row = p + 1;
    PROGRAM_ASSERT(cm->field || count == 0);

    // The entry's records are found first: the records of the rows that move are renumbered
    // next, and a record made for the new row's index must not move with them.
    const Binding b = bind_entry(cm, entry, row);
    // When appending, no row sits at the new index yet, so the shift starts one higher and leaves
    // the records already filed at that index in place. When inserting, the rows from `row` up
    // move, except the two bound records passed in.
    cattach_shift(cm, p == count ? row + 1 : row, 1, b.records[0], b.records[1]);
    // The bound records, whether found at index 0 or at the row's index, are filed under the new
    // row.
    for (SubControlMatrix_t *s : b.records)
        if (s) cattach_set_ind(cm, s, row);

    // Room comes first, so the memmove below has space for one more element.
    make_room(cm);
    // Moves count - p rows up by one slot. When appending this moves zero bytes.
    std::memmove(cm->field + p + 1, cm->field + p, sizeof(CmField_t) * static_cast<std::size_t>(count - p));
    // The row owns a g_strndup copy of the name; cremove_ind or cset_field_name frees it.
    cm->field[p] = CmField_t{
        g_strndup(name.data(), name.size()), prompt, label, entry, description, tab_seq, enabled, type, valid};
    cm->field_count = count + 1;
    // Every insertion counts as an Enabled change.
    ++cm->enabled_changes;
    shift_focus(cm, row, 1);
    return row;
}

void cremove_ind(ControlMatrix_t *cm, int first, int last)
{
    if (first > last) Abort("The start index must be less than the finish index");
    if (first < 1) Abort("The start index must be greater than zero");
    if (last > cm->field_count)
        Abort("The finish index %d must not be greater than the number of fields %d", last, cm->field_count);
    if (global_data->log_level_lumbas > 1)
        mlog(1, "icremove Start = %d; End = %d; Current %d", first, last, cm->current_focus);
    const int n = last - first + 1;
    // The names are freed before the memmove overwrites their slots. Nothing else a row holds is
    // freed here.
    for (int i = first; i <= last; ++i) g_free(cm_field(cm, i).name);
    // Example with 6 rows, removing 2..3: field[3..5] (rows 4..6) move down to field[1..3], and
    // the count becomes 4.
    std::memmove(cm->field + first - 1, cm->field + last,
                 sizeof(CmField_t) * static_cast<std::size_t>(cm->field_count - last));
    cm->field_count -= n;
    ++cm->enabled_changes;
    // An empty CM gives up its array, and make_room grows it again from 0 on the next insert.
    if (cm->field_count == 0) {
        g_free(cm->field);
        cm->field = nullptr;
        cm->field_capacity = 0;
    }
    cattach_remove_rows(cm, first, last);
    // A field index that named a removed row names the nearest remaining one (the row that came
    // after them, else the one before), or none; the editing state of a removed row is gone.
    const int nearest = first <= cm->field_count ? first : first - 1;
    for (int *v : {&cm->current_focus, &cm->event_index, &cm->return_focus})
        if (*v >= first && *v <= last) *v = nearest;
    if (cm->edit_field >= first && cm->edit_field <= last) cm->edit_field = 0;
    // Then the indexes above the removed run drop by n. A value set to nearest is at most first,
    // so it does not move again.
    shift_focus(cm, last + 1, -n);
}

// ---- Sensitivity from the Enabled flags ---------------------------------------------------------------

namespace {

// The names of Widget Types in the sensitivity messages.
constexpr const char *type_names[] = {
    nullptr, "Input", "Table", "Button",        "Combo",        "Check Box", "Image",
    "Date",  "Note",  "Label", "Toggle Button", "Radio Button", "Text",
};
// The record kind a field of each Widget Type holds as its entry; 0: a plain widget.
constexpr int entry_kind[] = {
    0,
    0,
    0,
    0,
    CM_FIELD_TYPE_GCOMBO,
    CM_FIELD_TYPE_GCHECKBOX,
    CM_FIELD_TYPE_GIMAGE,
    0,
    CM_FIELD_TYPE_GNOTE,
    CM_FIELD_TYPE_GLABEL,
    CM_FIELD_TYPE_GTOGGLE_BUTTON,
    CM_FIELD_TYPE_GRADIO_BUTTON,
    CM_FIELD_TYPE_GTEXT,
};

// Guards the lookups in type_names and entry_kind, which are indexed by Widget Type.
void check_type(int type)
{
    if (type < 1 || type > WIDGET_MAX) Abort("Unexpected widget type %d", type);
}

void set_widget(GtkWidget *widget, int sensitive)
{
    // Changes only live plain widgets. A null, a gone widget or a record is left alone, because
    // records set their own sensitivity through their hook.
    if (widget && handle_kind(widget) == 0) gtk_widget_set_sensitive(widget, sensitive != 0);
}

// The entry of row index has the kind its Widget Type calls for, else the run ends.
void check_entry(int index, int type, int kind)
{
    const int wanted = entry_kind[type];
    if (kind == wanted) return;
    // A plain widget in a Label row gets its own message, since record_kind_name would have no
    // record kind to name.
    if (type == WIDGET_LABEL && kind == 0)
        Abort("For field Index %d, defined as type 'Label' (9), a widget of standard type, possibly a Simple Label, "
              "was unexpectedly encountered",
              index);
    Abort("For field Index %d, defined as type '%s' (%d), a widget of type %s was unexpectedly encountered", index,
          type_names[type], type, record_kind_name(kind));
}

void apply_sensitivity(ControlMatrix_t *cm, int index)
{
    CmField_t &f = cm_field(cm, index);
    // A row without an entry keeps its label and description as they are.
    if (!f.entry) return;
    check_type(f.type);
    const int kind = handle_kind(f.entry);
    if (kind < 0) return;  // the widget has gone: nothing left to change
    check_entry(index, f.type, kind);
    // The entry is sensitive only when the row is enabled and can take focus; the label and
    // description follow Enabled alone. For example, Enabled 1 with TAB_NO_FOCUS greys the entry
    // but leaves its label active.
    const int sensitive = f.enabled && f.tab_seq != TAB_NO_FOCUS;
    if (kind == 0) {
        // Table entries are never greyed here.
        if (f.type != WIDGET_TABLE) set_widget(static_cast<GtkWidget *>(f.entry), sensitive);
    } else {
        const RecordKindHooks &row = record_kind(kind);
        if (!row.set_sensitive) kind_not_available(kind);
        // The hook gets both the combined value and the raw Enabled flag, so a record can treat
        // its parts differently.
        row.set_sensitive(cm, index, f.entry, sensitive, f.enabled);
    }
    set_widget(f.label, f.enabled);
    if (f.description) {
        // A label record's description is reached through its GtkLabel; a plain description is set
        // directly.
        if (handle_kind(f.description) > 0)
            set_widget(cget_label_for_widget(f.description), f.enabled);
        else
            set_widget(static_cast<GtkWidget *>(f.description), f.enabled);
    }
}

}  // namespace

int *cinvoke_get_enabled(ControlMatrix_t *cm)
{
    // count + 1 ints, with the count in element 0, so the snapshot carries its own length; the
    // caller frees it with g_free.
    int *flags = g_new(int, cm->field_count + 1);
    flags[0] = cm->field_count;
    for (int i = 1; i <= cm->field_count; ++i) flags[i] = cm_field(cm, i).enabled;
    return flags;
}

void cinvoke_set_enabled(ControlMatrix_t *cm, const int *snapshot)
{
    // A null snapshot, or one taken at another field count, counts as changed; otherwise each flag
    // is compared.
    bool same = snapshot && snapshot[0] == cm->field_count;
    for (int i = 1; same && i <= cm->field_count; ++i) same = snapshot[i] == cm_field(cm, i).enabled;
    if (same) return;
    // Any single difference re-applies every row, not only the rows that changed.
    for (int i = 1; i <= cm->field_count; ++i) apply_sensitivity(cm, i);
}
