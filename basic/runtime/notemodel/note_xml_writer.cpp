// The note XML writer: the note string of a list of elements. It writes only what the reader
// (note_xml_reader.cpp) reads back, so every string it gives reads again. See note_model.h.
#include "note_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "mem_mgt.h"
#include "message.h"
#include "numerics.h"

using namespace std::string_view_literals;

namespace {

constexpr std::string_view EMPTY_PARAGRAPH = "<p datatype=\"P\" position=\"0\"><![CDATA[]]></p>"sv;

// The number a message names after its '@': once the source line of its stop, kept as it was so
// that moving code does not change what a program is told.
constexpr int NOTE_TYPE_MESSAGE_LINE = 489;

// Wide enough for any decimal in fixed form with two decimals, so a value too long for the
// amount's field is seen whole and refused instead of cut.
constexpr int AMOUNT_SCRATCH = 200;

// The note string being written, in a block of its own that is handed over as it is (a note may
// be megabytes long, and a last copy would cost as much as a good part of the writing).
class NoteText {
public:
    explicit NoteText(std::size_t capacity)
        : capacity_(std::max<std::size_t>(capacity, 64)), data_(static_cast<char *>(srealloc(nullptr, capacity_ + 1)))
    {}
    ~NoteText() { sfree(data_); }
    NoteText(const NoteText &) = delete;
    NoteText &operator=(const NoteText &) = delete;

    NoteText &operator+=(std::string_view text)
    {
        if (text.size() > capacity_ - size_) {
            capacity_ = std::max(capacity_ * 2, size_ + text.size());
            data_ = static_cast<char *>(srealloc(data_, capacity_ + 1));
        }
        std::memcpy(data_ + size_, text.data(), text.size());
        size_ += text.size();
        return *this;
    }
    void append(std::string_view text, std::size_t from, std::size_t count) { *this += text.substr(from, count); }
    char *release()
    {
        data_[size_] = '\0';
        return std::exchange(data_, nullptr);
    }

private:
    std::size_t capacity_, size_ = 0;
    char *data_;
};

// Appends text[from, to) with '&', '<' and '>' escaped. *special is the position of the first of
// those at or after from (text's length when there is none), kept by the caller across calls so
// that the text is searched once however many marks split it.
template <class Out>
void append_escaped(Out &out, std::string_view text, std::size_t from, std::size_t to, std::size_t *special)
{
    while (*special < to) {
        const char c = text[*special];
        out.append(text, from, *special - from);
        out += c == '&' ? "&amp;"sv : c == '<' ? "&lt;"sv : "&gt;"sv;
        from = *special + 1;
        // The text is NUL-terminated; the C library's search is much faster than a byte loop.
        *special = from + std::strcspn(text.data() + from, "&<>");
    }
    out.append(text, from, to - from);
}

// One kind's runs as they are marked: in order, not empty, inside the text and clear of the run
// before; a run still open ends at the end of the text. Runs recorded otherwise (an empty run
// would be closed before it is opened) would give marks that the reader refuses. The writer keeps
// one set of these for all its paragraphs.
struct WrittenRuns {
    std::vector<std::int32_t> start, end;

    void take(const std::int32_t *starts, const std::int32_t *ends, int count, std::int32_t length)
    {
        start.clear();
        end.clear();
        if (!starts || !ends) return;
        std::int32_t floor = 0;
        for (int i = 0; i < count; ++i) {
            const std::int32_t s = std::max(starts[i], floor);
            const std::int32_t e = ends[i] < 0 || ends[i] > length ? length : ends[i];
            if (s >= e) continue;
            start.push_back(s);
            end.push_back(e);
            floor = e;
        }
    }
};
using ParagraphRuns = std::array<WrittenRuns, 3>;  // bold, italic, underline

// Appends the escaped, marked-up content of a paragraph.
template <class Out> void append_cdata(Out &out, const NoteElement_t *element, ParagraphRuns &runs)
{
    const NoteParagraph_t &p = element->p;
    const std::string_view text = p.text ? p.text : "";
    const auto length = static_cast<std::int32_t>(text.size());
    runs[0].take(p.bold_start, p.bold_end, p.bold_count, length);
    runs[1].take(p.italic_start, p.italic_end, p.italic_count, length);
    runs[2].take(p.underline_start, p.underline_end, p.underline_count, length);
    static constexpr std::string_view opening[3] = {"<b>", "<i>", "<u>"};
    static constexpr std::string_view closing[3] = {"</b>", "</i>", "</u>"};
    int open[3] = {0, 0, 0};
    int index[3];
    for (int k = 0; k < 3; ++k) index[k] = runs[k].start.empty() ? -1 : 0;

    // The next byte at which some kind's mark may be due.
    auto next_mark = [&] {
        std::int32_t next = length;
        for (int k = 0; k < 3; ++k)
            if (index[k] >= 0) next = std::min(next, open[k] ? runs[k].end[index[k]] : runs[k].start[index[k]]);
        return next;
    };
    std::int32_t at = 0;
    std::size_t special = std::strcspn(text.data(), "&<>");
    while (at < length) {
        for (int k = 0; k < 3; ++k)
            if (gnote_get_xml_cdata_format(&open[k], runs[k].end.data(), static_cast<int>(runs[k].end.size()),
                                           &index[k], at))
                out += closing[k];
        for (int k = 0; k < 3; ++k)
            if (gnote_get_xml_cdata_format(&open[k], runs[k].start.data(), static_cast<int>(runs[k].start.size()),
                                           &index[k], at))
                out += opening[k];
        const std::int32_t next = std::max(next_mark(), at + 1);
        append_escaped(out, text, at, next, &special);
        at = next;
    }
    for (int k = 0; k < 3; ++k)
        if (open[k]) out += closing[k];
}

std::string_view bool_text(std::int32_t flag) { return flag ? "true"sv : "false"sv; }

void append_paragraph(NoteText &out, ParagraphRuns &runs, const NoteElement_t *element)
{
    const NoteParagraph_t &p = element->p;
    const std::string_view datatype(p.datatype, strnlen(p.datatype, sizeof p.datatype));
    if (datatype != "P" && datatype != "H")
        Abort("gnote_get_xml: Unexpected datatype '%.*s' of a paragraph", static_cast<int>(datatype.size()),
              datatype.data());
    if (p.position != 0) Abort("gnote_get_xml: Unexpected position %d of a paragraph", p.position);
    out += "<p datatype=\""sv;
    out += datatype;
    out += "\" position=\"0\"><![CDATA["sv;
    append_cdata(out, element, runs);
    out += "]]></p>"sv;
}

void append_amount(NoteText &out, const NoteElement_t *element)
{
    const NoteAmount_t &am = element->am;
    char value[AMOUNT_SCRATCH + 1];
    NumericToASC(&am.value, value, AMOUNT_SCRATCH, 2);
    value[AMOUNT_SCRATCH] = '\0';
    gnote_trim(value);
    if (std::strlen(value) > GNOTE_AMOUNT_TEXT_MAX)
        Abort("gnote_get_xml: The amount %s does not fit in %d characters", value, GNOTE_AMOUNT_TEXT_MAX);
    out += "<am required=\""sv;
    out += bool_text(am.required);
    out += "\" next=\""sv;
    out += bool_text(am.next);
    out += "\" protect=\""sv;
    out += bool_text(am.protect);
    out += "\" orsec=\""sv;
    out += std::to_string(am.orsec);
    out += "\" orsecvalue=\""sv;
    out += std::to_string(am.orsecvalue);
    out += "\">"sv;
    out += value;
    out += "</am>"sv;
}

void append_tag(NoteText &out, const NoteElement_t *element)
{
    const NoteTag_t &tag = element->tag;
    gnote_check_tag(tag.name, tag.text);
    out += "<tag name=\""sv;
    out += tag.name ? tag.name : "";
    out += "\" start=\""sv;
    out += bool_text(tag.start);
    out += "\">"sv;
    out += tag.text ? tag.text : "";
    out += "</tag>"sv;
}

}  // namespace

int gnote_get_xml_cdata_format(int *open, const std::int32_t *positions, int count, int *index, int at)
{
    if (*index < 0 || positions[*index] != at) return 0;
    if (*open) {
        *open = 0;
        if (++*index >= count) *index = -1;
    } else {
        *open = 1;
    }
    return 1;
}

std::string &gnote_get_xml_cdata(std::string &buffer, const NoteElement_t *element)
{
    ParagraphRuns runs;
    buffer.clear();
    append_cdata(buffer, element, runs);
    return buffer;
}

char *gnote_trim(char *string)
{
    std::size_t n = std::strlen(string);
    while (n > 0 && g_ascii_isspace(string[n - 1])) --n;
    string[n] = '\0';
    return string;
}

char *gnote_get_xml(NoteData_t *note_data)
{
    // An empty note is one empty paragraph: the form the reader gives back as an empty note.
    // The report names "note_xml", the note string's code, whichever file holds the writer.
    if (note_data->note && note_data->note->type == CM_GNOTE_NOTE_TYPE_AM)
        assertion_failed("note_xml", __LINE__, "CM_GNOTE_NOTE_TYPE_AM != note_data->note->type");
    if (note_data->version != 1) Abort("Unexpected Note version number %d", note_data->version);
    // Room for the texts with a little escaping and the elements' frames, so the string rarely
    // grows.
    std::size_t estimate = 64;
    for (const NoteElement_t *element = note_data->note; element; element = element->next) {
        const bool paragraph = element->type == CM_GNOTE_NOTE_TYPE_P || element->type == CM_GNOTE_NOTE_TYPE_HIDE;
        const std::size_t text = paragraph && element->p.text ? std::strlen(element->p.text) : 0;
        estimate += 128 + text + text / 8;
    }
    NoteText out(estimate);
    out += "<note ver=\"1\">"sv;
    if (!note_data->note) out += EMPTY_PARAGRAPH;
    ParagraphRuns runs;
    for (const NoteElement_t *element = note_data->note; element; element = element->next) {
        switch (element->type) {
        case CM_GNOTE_NOTE_TYPE_P:
        case CM_GNOTE_NOTE_TYPE_HIDE: append_paragraph(out, runs, element); break;
        case CM_GNOTE_NOTE_TYPE_AM: append_amount(out, element); break;
        case CM_GNOTE_NOTE_TYPE_TAG: append_tag(out, element); break;
        default: Abort("Unexpected note type %d in gnote_get_xml @ %d", element->type, NOTE_TYPE_MESSAGE_LINE);
        }
    }
    out += "</note>"sv;
    return out.release();
}
