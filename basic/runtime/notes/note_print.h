// The note print conversion: one note, fetched from the program by its key, cut into print lines
// that fit the note's wrap width and laid out as print blocks, one per paragraph, that report
// printing hands out line by line below the report line that holds the note's key.
//
// The widths come from a fixed table of character widths, not from font metrics, so a report
// wraps the same wherever it is printed or shown.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "mem_mgt.h"
#include "note_model.h"
#include "print_state.h"

struct ControlMatrix_t;

// One paragraph of a note ready for printing. Allocated zero-filled. A paragraph of megabytes
// makes hundreds of thousands of print lines, so a line costs no allocation of its own: the
// segments lie in one array of the block's, linked in print order, and point to the block's two
// tags; their strings lie one after the other in one text buffer.
struct NotePrintBlock_t {
    FormatValue_t *items;  // the first segment not printed yet: one per print line and one per amount
    // One NUL-terminated string per segment, in the order of the segments, empty print lines
    // included: printing hands segments and strings out in pairs.
    char *text;
    std::int32_t length;   // bytes of text in use from printed on, every string's NUL included
    std::int32_t printed;  // bytes at the front of text whose strings have printed (kept, not moved)
    std::int32_t column;   // 1 when the second segment and string are an amount on the first line
    NotePrintBlock_t *next, *prior;
    FormatValue_t *segments;  // owned: the storage of every segment, in print order
    std::int32_t count;       // segments in it
    PrintTag_t line_tag;      // the lines' tag: the template's without what begins something
    PrintTag_t amount_tag;    // the amounts' tag: the same, right-aligned
};

// A note being printed across report lines. Allocated zero-filled.
struct PrintNote_t {
    NotePrintBlock_t *blocks;  // the remaining print blocks, the first one next to print
    char *note;                // owned: the note's key as it stood in the report line
    int completion;            // the tag's note completion
    PrintNote_t *next, *prior;
};

// A growing array of plain records in one heap block of the C library's. realloc moves a large
// block by remapping its pages where a vector copies it into new ones at every doubling: fresh
// pages are most of what a first run in a fresh process pays for the lines of a long text.
template <class T> class GrownArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrownArray() = default;
    GrownArray(const GrownArray &) = delete;
    GrownArray &operator=(const GrownArray &) = delete;
    ~GrownArray() { sfree(data_); }

    std::size_t size() const { return size_; }
    T *data() const { return data_; }
    // Room for n records at index at (size() appends), those after it moved up; the caller fills it.
    T *insert(std::size_t at, std::size_t n)
    {
        if (size_ + n > capacity_) {
            capacity_ = std::max({size_ + n, capacity_ * 2, std::size_t(64)});
            data_ = static_cast<T *>(srealloc(data_, capacity_ * sizeof(T)));
        }
        std::memmove(data_ + at + n, data_ + at, (size_ - at) * sizeof(T));
        size_ += n;
        return data_ + at;
    }
    // The records, cut to their number, handed to the caller (free with sfree); nullptr when there
    // are none. The array is empty again.
    T *release()
    {
        T *records = size_ ? static_cast<T *>(srealloc(data_, size_ * sizeof(T))) : nullptr;
        if (!size_) sfree(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
        return records;
    }

private:
    T *data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// Links count segments of an array in their order; the first of them, nullptr when there are none.
inline FormatValue_t *link_in_order(FormatValue_t *segments, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        segments[i].prior = i ? &segments[i - 1] : nullptr;
        segments[i].next = i + 1 < count ? &segments[i + 1] : nullptr;
    }
    return count ? segments : nullptr;
}

// A note wrap width (cm) below the least is taken as the default.
inline constexpr double GNOTE_LEAST_WRAP_WIDTH = 3.999;
inline constexpr double GNOTE_DEFAULT_WRAP_WIDTH = 4.0;

// Fetches the note of print_note's key from the program (the Get_Note routine attached at index
// 0 of cm) and fills print_note's blocks from it. segment is the note field's segment of the
// report line, the template of every produced segment; screen is non-zero for display.
void gnote_convert2print(ControlMatrix_t *cm, PrintNote_t *print_note, const FormatValue_t *segment, int screen);
// The two steps apart. The note string of key: a new g_malloc string, from the Get_Note routine
// of cm (which must exist and may not close the window).
char *gnote_convert2print_fetch(ControlMatrix_t *cm, const char *key);
// Replaces print_note's blocks by those of note_string.
void gnote_convert2print_note(PrintNote_t *print_note, const char *note_string, const FormatValue_t *segment,
                              int screen);

// The next print line of the text at *position, a view into that text; *position moves past it
// (and past the line feed that ends it). size is the font size; width the wrap width in cm.
std::string_view gnote_convert2print_cut(const char **position, int size, double width);
// The same line as a new string (free with sfree).
char *gnote_convert2print_getfield(const char **position, int size, double width);
// The width of one byte at size (a font size × 100).
int gnote_convert2print_getsize(unsigned char character, int size);

// Fills the scratch note record of a conversion: field type 2, index 0 and the key as its number,
// cut to the number's CM_GNOTE_ID_SIZE characters.
void gnote_print_scratch_note(NoteData_t *note, const char *key);

// Frees a list of print blocks with their segments and texts.
void gnote_free_print_blocks(NotePrintBlock_t *blocks);
