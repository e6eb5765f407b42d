// The note print conversion (see note_print.h).
#include "note_print.h"

#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include <glib.h>

#include "cinvoke.h"
#include "forms.h"
#include "gdata.h"
#include "mem_mgt.h"
#include "message.h"
#include "note_model.h"
#include "note_scratch.h"
#include "read_error.h"
#include "signals.h"

namespace {

// How many print lines or elements a conversion makes between two looks at a pending signal:
// a few milliseconds of work, so a termination ends even a note of many megabytes at once.
constexpr std::size_t SAFE_POINT_LINES = 4096;

// ---- Character widths -----------------------------------------------------------------------------

// Width codes by byte; every byte not listed (control characters, 128 and above) has 240.
constexpr std::array<unsigned short, 256> width_codes = [] {
    std::array<unsigned short, 256> codes{};
    codes.fill(240);
    const std::pair<int, const char *> classes[] = {
        {100, "'`ijl"},      {120, " !,./:;I[\\]ft|"},
        {150, "\"()-r{}"},   {170, "*"},
        {220, "J^cksvxyz"},  {250, "#_~"},
        {260, "+<=>"},       {270, "FTZ"},
        {290, "&ABEKPSVXY"}, {320, "CDHRUw"},
        {340, "GOQ"},        {370, "Mm"},
        {390, "%"},          {450, "@"},
    };
    for (const auto &[code, characters] : classes)
        for (const char *c = characters; *c; ++c)
            codes[static_cast<unsigned char>(*c)] = static_cast<unsigned short>(code);
    return codes;
}();

// ---- Segments and blocks ----------------------------------------------------------------------------

// The template's tag as the note's lines print it: without time stamp, watermark and links, and
// neither a note nor a multi-line text itself.
PrintTag_t line_tag(const PrintTag_t *tag)
{
    PrintTag_t copy = *tag;
    copy.time_stamp = nullptr;
    copy.watermark_text = nullptr;
    copy.note_type = 0;
    copy.multi_line_wrap_width = -1.0;
    copy.multi_line_completion = 0;
    copy.next = copy.prior = nullptr;
    return copy;
}

// The conversion of one note: the blocks made so far and the current one, whose segments and
// strings grow in arrays of their own until it is done (a line costs no allocation of its own).
class Conversion {
public:
    Conversion(PrintNote_t *note, const FormatValue_t *segment, int screen)
        : note_(note), segment_(segment), tag_(segment->tag),
          width_(tag_->note_wrap_width < GNOTE_LEAST_WRAP_WIDTH ? GNOTE_DEFAULT_WRAP_WIDTH : tag_->note_wrap_width),
          size_(screen ? tag_->screen_size : tag_->print_size)
    {}

    void paragraph(const NoteElement_t *element)
    {
        finish_block();
        auto *record = Alloc(NotePrintBlock_t);
        record->line_tag = line_tag(tag_);
        record->amount_tag = record->line_tag;
        record->amount_tag.print_align = 1;
        // The last block is kept, not looked for: a note of many paragraphs converts in linear time.
        record->prior = last_block_;
        if (last_block_)
            last_block_->next = record;
        else
            note_->blocks = record;
        last_block_ = record;
        current_ = record;

        const char *position = element->p.text ? element->p.text : "";
        std::string_view line = gnote_convert2print_cut(&position, size_, width_);
        // A paragraph followed by any element ends with one more, empty, print line.
        bool last = false, stop = false;
        for (std::size_t lines = 1; !stop; ++lines) {
            if (lines % SAFE_POINT_LINES == 0) check_signals();
            if (last) stop = true;
            if (!*position) {
                if (element->next)
                    last = true;
                else
                    stop = true;
            }
            // Each line goes after the one made before it: a long paragraph converts in linear time.
            last_made_ = segments_.size();
            last_made_at_ = text_.size();
            add(last_made_, last_made_at_, line, &record->line_tag, segment_->position);
            line = gnote_convert2print_cut(&position, size_, width_);
        }
    }

    void amount(const NoteElement_t *element)
    {
        if (!current_) Abort("Expecting a Note to commence with a paragraph");
        std::unique_ptr<char, SallocFree> text(gnote_format_amount(&element->am.value));
        switch (tag_->note_type) {
        case 1:
            // Just before the last segment made (the paragraph's closing empty line), its string
            // before that line's string: it takes that segment's place.
            current_->column = 0;
            break;
        case 2:
            // After the first line, beside it.
            last_made_ = 1;
            last_made_at_ = std::strlen(text_.data()) + 1;
            current_->column = 1;
            break;
        default: Abort("Note print type must be one or two when printing a Note");
        }
        add(last_made_, last_made_at_, text.get(), &current_->amount_tag,
            segment_->position + tag_->note_extension_width);
    }

    void finish_block()
    {
        if (!current_) return;
        if (text_.size() == 0) *text_.insert(0, 1) = '\0';  // "": a block that printed nothing
        if (text_.size() > INT32_MAX) Abort("A Note paragraph is too long to print");
        current_->length = static_cast<std::int32_t>(text_.size());
        current_->count = static_cast<std::int32_t>(segments_.size());
        current_->segments = segments_.release();
        current_->items = link_in_order(current_->segments, static_cast<std::size_t>(current_->count));
        current_->text = text_.release();
        current_ = nullptr;
    }

private:
    // A segment from the template for a string of text, and the string with its NUL, at index at
    // and byte offset offset of the block's.
    void add(std::size_t at, std::size_t offset, std::string_view text, PrintTag_t *tag, double position)
    {
        FormatValue_t *v = segments_.insert(at, 1);
        *v = *segment_;
        v->last = segment_->first + static_cast<int>(text.size()) - 1;
        v->position = position;
        v->tag = tag;
        v->next = v->prior = nullptr;
        char *string = text_.insert(offset, text.size() + 1);
        std::memcpy(string, text.data(), text.size());
        string[text.size()] = '\0';
    }

    PrintNote_t *note_;
    const FormatValue_t *segment_;
    const PrintTag_t *tag_;
    double width_;
    int size_;
    NotePrintBlock_t *current_ = nullptr;  // the block being made, its segments and text apart
    GrownArray<FormatValue_t> segments_;
    GrownArray<char> text_;
    NotePrintBlock_t *last_block_ = nullptr;
    std::size_t last_made_ = 0;     // the index of the last segment made in the current block
    std::size_t last_made_at_ = 0;  // the offset of its string
};

}  // namespace

int gnote_convert2print_getsize(unsigned char character, int size) { return width_codes[character] * size / 800; }

std::string_view gnote_convert2print_cut(const char **position, int size, double width)
{
    const char *text = *position;
    const long limit = static_cast<long>(1530 * width);
    const int scaled = size * 100;
    std::size_t n = 0;
    long sum = 0;
    while (text[n] && text[n] != '\n' && sum < limit) {
        sum += gnote_convert2print_getsize(static_cast<unsigned char>(text[n]), scaled);
        ++n;
    }
    std::size_t length = n;
    const char after = text[n];
    if (after && after != '\n' && after != ' ') {
        // Cut back to the last space after the first byte; a word wider than the line is cut.
        for (std::size_t i = n; i-- > 1;)
            if (text[i] == ' ') {
                length = i;
                break;
            }
    }
    *position = text + length + (text[length] == '\n' ? 1 : 0);
    return {text, length};
}

char *gnote_convert2print_getfield(const char **position, int size, double width)
{
    return copy_text(gnote_convert2print_cut(position, size, width));
}

void gnote_print_scratch_note(NoteData_t *note, const char *key)
{
    note->field_type = 2;
    note->index = 0;
    // A key longer than the number is cut: the number only names the note in reports.
    g_strlcpy(note->number, key ? key : "", sizeof note->number);
}

void gnote_free_print_blocks(NotePrintBlock_t *blocks)
{
    while (blocks) {
        NotePrintBlock_t *next = blocks->next;
        sfree(blocks->segments);
        sfree(blocks->text);
        sfree(blocks);
        blocks = next;
    }
}

void gnote_convert2print_note(PrintNote_t *print_note, const char *note_string, const FormatValue_t *segment,
                              int screen)
{
    ScratchNote note;
    gnote_print_scratch_note(&note.data, print_note->note);
    stop_on(gnote_parse_xml(&note.data, note_string, 0));

    gnote_free_print_blocks(print_note->blocks);
    print_note->blocks = nullptr;
    Conversion conversion(print_note, segment, screen);
    std::size_t elements = 0;
    for (const NoteElement_t *e = note.data.note; e; e = e->next) {
        if (++elements % SAFE_POINT_LINES == 0) check_signals();
        switch (e->type) {
        case CM_GNOTE_NOTE_TYPE_P: conversion.paragraph(e); break;
        case CM_GNOTE_NOTE_TYPE_AM: conversion.amount(e); break;
        case CM_GNOTE_NOTE_TYPE_TAG:
        case CM_GNOTE_NOTE_TYPE_HIDE: break;  // not printed
        default: Abort("Unexpected field type within a Note while attempting to encode for printing");
        }
    }
    conversion.finish_block();
}

char *gnote_convert2print_fetch(ControlMatrix_t *cm, const char *key)
{
    int closing = 0;
    char *text = nullptr;
    cinvoke_routine(
        {.cm = cm, .code = AC_GET_NOTE, .text = key, .must_exist = 1, .result_text = &text, .closing = &closing});
    if (closing) {
        g_free(text);
        Abort("Not permitted to exit from window here");
    }
    return text;
}

void gnote_convert2print(ControlMatrix_t *cm, PrintNote_t *print_note, const FormatValue_t *segment, int screen)
{
    const char *key = print_note->note ? print_note->note : "";
    std::unique_ptr<char, decltype(&g_free)> text(gnote_convert2print_fetch(cm, key), &g_free);
    gnote_convert2print_note(print_note, text.get(), segment, screen);
}
