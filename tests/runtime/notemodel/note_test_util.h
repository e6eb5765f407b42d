// Notes for the note model's tests: a scratch note record that frees its lists however a test
// ends, builders of elements, and a one-line-per-element dump to compare lists by.
#pragma once

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "mem_mgt.h"
#include "note_model.h"
#include "numerics.h"

namespace note_test {

// A zeroed scratch note record of version 1, with its lists freed at the end.
struct Note {
    // The record is allocated in a member initializer so the constructor body can already set its
    // version; tests that need another version overwrite it afterwards.
    NoteData_t *data = static_cast<NoteData_t *>(salloc(sizeof(NoteData_t)));
    Note() { data->version = 1; }
    // The two list frees take the record itself, so they run before sfree releases it; in the
    // other order they would be handed freed memory.
    ~Note()
    {
        gnote_free_xml(data);
        gnote_free_original_note(data);
        sfree(data);
    }
    // Copies are refused because two copies would run the destructor on the same record twice.
    Note(const Note &) = delete;
    Note &operator=(const Note &) = delete;
    // Lets tests write n->note or n->version as though the wrapper were the record, while helpers
    // that need the raw pointer use data.
    NoteData_t *operator->() const { return data; }
};

// An abort text of the form "... @ <line>" against its pattern.
inline bool matches(const std::string &text, const char *pattern)
{
    // regex_match must cover the whole text, so a pattern has to spell out the message from its
    // first character to its last; the regex is built anew on each call.
    return std::regex_match(text, std::regex(pattern));
}

// Offsets of one formatting run, which dump prints as kind[start,end).
struct Run {
    int start, end;
    bool operator==(const Run &) const = default;
};

// Sets one kind's runs of a paragraph (replacing what it had).
inline void set_runs(NoteElement_t *p, char kind, const std::vector<Run> &runs)
{
    // Any kind other than 'b' or 'i' selects the underline fields, so 'u' and every unknown letter
    // land in the same place.
    std::int32_t **start = kind == 'b' ? &p->p.bold_start : kind == 'i' ? &p->p.italic_start : &p->p.underline_start;
    std::int32_t **end = kind == 'b' ? &p->p.bold_end : kind == 'i' ? &p->p.italic_end : &p->p.underline_end;
    std::int32_t *count = kind == 'b' ? &p->p.bold_count : kind == 'i' ? &p->p.italic_count : &p->p.underline_count;
    // The old arrays are freed first, so calling this twice for one kind replaces the runs without
    // leaking; the count is set even when the new list is empty.
    sfree(*start);
    sfree(*end);
    *start = *end = nullptr;
    *count = static_cast<std::int32_t>(runs.size());
    // An empty list leaves both pointers null with a count of 0, the same state dump reads as no
    // runs.
    if (runs.empty()) return;
    *start = static_cast<std::int32_t *>(salloc(sizeof(std::int32_t) * runs.size()));
    *end = static_cast<std::int32_t *>(salloc(sizeof(std::int32_t) * runs.size()));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        (*start)[i] = runs[i].start;
        (*end)[i] = runs[i].end;
    }
}

// kind is passed straight to gmenu_parse_xml_add as the element's name; the tests use "p", "P",
// "h" and "hide". The text is copied with Strcpy, so the caller's string may go away.
inline NoteElement_t *add_paragraph(Note &note, const std::string &text, const char *kind = "p")
{
    NoteElement_t *p = gmenu_parse_xml_add(note.data, kind);
    p->p.text = Strcpy(text.c_str());
    return p;
}

inline NoteElement_t *add_amount(Note &note, const char *value, int required = 0, int next = 0, int protect = 0,
                                 int orsec = 0, int orsecvalue = 0)
{
    // A null value marks the amount with DECPOSNULL, which amount_text prints as "null" and the
    // writer writes as an empty amount.
    NoteElement_t *a = gmenu_parse_xml_add(note.data, "am");
    if (value)
        NumericCvASC(value, static_cast<int>(std::strlen(value)), &a->am.value);
    else
        a->am.value.dec_pos = DECPOSNULL;
    a->am.required = required;
    a->am.next = next;
    a->am.protect = protect;
    a->am.orsec = orsec;
    a->am.orsecvalue = orsecvalue;
    return a;
}

// A null name or text stays null and dumps as null, unlike "", which dumps as "".
inline NoteElement_t *add_tag(Note &note, const char *name, int start, const char *text = nullptr)
{
    NoteElement_t *t = gmenu_parse_xml_add(note.data, "tag");
    t->tag.name = name ? Strcpy(name) : nullptr;
    t->tag.text = text ? Strcpy(text) : nullptr;
    t->tag.start = start;
    return t;
}

// Each run adds one piece; for example kind 'b' with start {1} and end {3} gives " b[1,3)", and a
// count of 0 gives "".
inline std::string runs_text(char kind, const std::int32_t *start, const std::int32_t *end, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += std::string(" ") + kind + "[" + std::to_string(start[i]) + "," + std::to_string(end[i]) + ")";
    return s;
}

inline std::string amount_text(const dec_t &value)
{
    // A null amount is reported before the conversion runs, so NumericToASC never sees it.
    if (value.dec_pos == DECPOSNULL) return "null";
    // The field holds 80 characters plus the terminator written at index 80, so the text always
    // ends there; it is then cut at its first blank, which drops any blank padding after the
    // number.
    char field[81];
    NumericToASC(&value, field, 80, 2);
    field[80] = '\0';
    return std::string(field, std::strcspn(field, " "));
}

// One line per element, for example
//   P "abcd" b[1,3) i[2,4)   H "x"   AM -1234.50 r1 n0 p0 s7 v5   TAG T1 start "text"
// and a check that the links and owners are consistent.
inline std::string dump(const NoteElement_t *list, const NoteData_t *owner)
{
    std::string s;
    // prior follows the walk so each element's back link can be compared with the element actually
    // before it; the first one must have a null prior.
    const NoteElement_t *prior = nullptr;
    for (const NoteElement_t *e = list; e; prior = e, e = e->next) {
        // Broken links and owners go into the text rather than failing at once, so a single
        // comparison of dumps also catches them.
        if (e->prior != prior) s += "<bad prior link>\n";
        if (e->note_data != owner) s += "<bad owner>\n";
        switch (e->type) {
        case CM_GNOTE_NOTE_TYPE_P:
        case CM_GNOTE_NOTE_TYPE_HIDE: {
            const NoteParagraph_t &p = e->p;
            s += e->type == CM_GNOTE_NOTE_TYPE_P ? "P" : "H";
            // The datatype is shown only when it differs from the letter the type implies; for
            // example a P element whose datatype is "X" dumps as P(X) "x".
            if (std::strcmp(p.datatype, e->type == CM_GNOTE_NOTE_TYPE_P ? "P" : "H") != 0)
                s += std::string("(") + p.datatype + ")";
            // A null text prints as null, so it can be told apart from an empty text, which prints
            // as "".
            s += p.text ? " \"" + std::string(p.text) + "\"" : std::string(" null");
            s += runs_text('b', p.bold_start, p.bold_end, p.bold_count);
            s += runs_text('i', p.italic_start, p.italic_end, p.italic_count);
            s += runs_text('u', p.underline_start, p.underline_end, p.underline_count);
            break;
        }
        case CM_GNOTE_NOTE_TYPE_AM: {
            const NoteAmount_t &a = e->am;
            s += "AM " + amount_text(a.value) + " r" + std::to_string(a.required) + " n" + std::to_string(a.next) +
                 " p" + std::to_string(a.protect) + " s" + std::to_string(a.orsec) + " v" +
                 std::to_string(a.orsecvalue);
            break;
        }
        // Any nonzero start prints as "start" and 0 prints as "end".
        case CM_GNOTE_NOTE_TYPE_TAG:
            s += std::string("TAG ") + (e->tag.name ? e->tag.name : "null") + (e->tag.start ? " start" : " end") +
                 (e->tag.text ? " \"" + std::string(e->tag.text) + "\"" : std::string(" null"));
            break;
        // Types this dump does not know show only their number, so an unexpected element still
        // produces one line.
        default: s += "type " + std::to_string(e->type);
        }
        s += "\n";
    }
    return s;
}

// Dumps the note's own list and expects every element to name this note's record as its owner.
inline std::string dump(const Note &note) { return dump(note.data->note, note.data); }

}  // namespace note_test
