// Style tag records: their initial values, the reading of the whole style tags file into a list
// of them with every attribute's value rules, and the merging of one tag into a style. See
// style_tags.h.
#include <charconv>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "mem_mgt.h"
#include "read_error.h"
#include "style_tags.h"

namespace {

// Names and values of attributes hold at most 55 characters.
constexpr int VALUE_SIZE = 56;
// Every tag's text must begin with this prefix, and the name stored for the tag keeps it, since
// read_tag takes everything before the first '{'.
constexpr std::string_view TAG_PREFIX = "mtag_";
// The one time-stamp format a tag may give.
constexpr const char *TIME_STAMP_FORMAT = "%a  %d %b %y  %H:%M";
// The most digits and points of a width.
constexpr std::size_t WIDTH_DIGITS = 10;

// Frees the string the field owns before storing the new copy, so a tag owns at most one
// time-stamp or watermark string. postscript_print_tag_free releases whatever is left.
void replace_text(char *&field, const char *text)
{
    DPS_FREE(field);
    field = copy_or_null(text);
}

// ---- Attribute values ----------------------------------------------------------------------------

struct Word {
    // The exact, case-sensitive spelling a value must have in the file.
    const char *text;
    // The value stored in the tag's field when the text matches.
    int value;
};

// Where a value is stored and how it is read.
enum class Kind {
    // One of a word list, stored as that word's value.
    WORDS,
    // One or two decimal digits followed by "pt".
    SIZE,
    COLOUR,
    // As COLOUR, but "NULL" is also accepted and stores NO_COLOUR.
    COLOUR_OR_NULL,
    // '#' and two hex digits. The byte is repeated into all three colour bytes: "#80" gives 0x80 *
    // 0x010101 = 0x808080.
    GREY,
    GREY_OR_NULL,
    // A decimal number of centimetres, stored in a double member rather than an int.
    WIDTH,
    TIME_STAMP,
    WATERMARK,
    LINE_TYPE,
    LINE_STYLE,
    PAGE_NUMBER
};

// The three messages of a width attribute.
struct WidthTexts {
    // Each is a printf format taking the value (for units, the text after the number) and then the
    // tag's text.
    const char *too_long, *missing, *units;
};

constexpr WidthTexts MULTI_LINE_WIDTH{
    "Length '%s' too many digits in multi line wrap width attribute in Style Tag '%s'",
    "Did not find length '%s' on multi line wrap width attribute in Style Tag '%s'",
    "Found unexpected units '%s' on multi line wrap width attribute in Style Tag '%s'"};
constexpr WidthTexts NOTE_WRAP_WIDTH{"Length '%s' too many digits in note wrap width attribute in Style Tag '%s'",
                                     "Did not find length '%s' on note wrap width attribute in Style Tag '%s'",
                                     "Found unexpected units '%s' on note wrap width attribute in Style Tag '%s'"};
constexpr WidthTexts NOTE_EXTENSION_WIDTH{
    "Length '%s' too many digits in note extension width attribute in Style Tag '%s'",
    "Did not find length '%s' on note wrap extension attribute in Style Tag '%s'",
    "Found unexpected units '%s' on note wrap extension attribute in Style Tag '%s'"};

// Each value is matched whole with strcmp, so "Bold" or "bold " is refused.
constexpr Word WEIGHTS[] = {{"normal", 0}, {"bold", 1}};
constexpr Word FAMILIES[] = {{"Courier", 0}, {"Helvetica", 1}, {"Times-Roman", 2}};
constexpr Word STYLES[] = {{"normal", 0}, {"italic", 1}};
constexpr Word ALIGNS[] = {{"left", 0}, {"right", 1}, {"centre", 2}, {"decimal", 3}, {"boolean", 4}};
constexpr Word UNDERLINES[] = {{"none", 0}, {"normal", 1}};
// These values start at 1 because postscript_add_tag_value copies page_number only when it is
// above 0.
constexpr Word PAGE_NUMBERS[] = {{"current", 1}, {"next", 2}};
// Both spellings are listed because matching is case-sensitive.
constexpr Word USER_DEFINABLE[] = {{"TRUE", 1}, {"true", 1}, {"FALSE", 0}, {"false", 0}};
// As with page numbers, note_type is merged only when above 0, so the values start at 1.
constexpr Word NOTE_TYPES[] = {{"plain", 1}, {"extended", 2}};
constexpr Word TRUTHS[] = {{"true", 1}, {"false", 0}};
constexpr Word LINE_TYPES[] = {{"single", 1}};
constexpr Word LINE_STYLES[] = {{"solid", 1}, {"dotted", 2}, {"dashed", 3}};

// One attribute of the file: its name, how its value is read, the letter of its wrong-value
// message, and the field it sets (an int or a double member).
struct Attribute {
    // The attribute name as it appears before ':' in the file, compared whole.
    const char *name;
    Kind kind;
    std::span<const Word> words;
    // The character closing the wrong-value message; it is 0 for kinds whose readers have messages
    // of their own.
    char letter;
    // The int member written. It is nullptr for widths, time-stamp and watermark-text, which
    // set_attribute writes by other means.
    int PrintTag_t::*field;
    // The double member written by WIDTH kinds only.
    double PrintTag_t::*width = nullptr;
    // The width messages; only WIDTH entries set them, and width_value dereferences them
    // unchecked.
    const WidthTexts *width_texts = nullptr;
};

// read_tag looks names up by a full scan with exact comparison. The names are distinct, so at most
// one entry matches, and the order of the table does not matter to the lookup.
constexpr Attribute ATTRIBUTES[] = {
    {"line-type", Kind::LINE_TYPE, LINE_TYPES, 'M', &PrintTag_t::line_type},
    {"line-style", Kind::LINE_STYLE, LINE_STYLES, 'N', &PrintTag_t::line_style},
    {"multi-line-completion", Kind::WORDS, TRUTHS, 'X', &PrintTag_t::multi_line_completion},
    {"multi-line-wrap-width", Kind::WIDTH, {}, 0, nullptr, &PrintTag_t::multi_line_wrap_width, &MULTI_LINE_WIDTH},
    {"note-wrap-width", Kind::WIDTH, {}, 0, nullptr, &PrintTag_t::note_wrap_width, &NOTE_WRAP_WIDTH},
    {"note-type", Kind::WORDS, NOTE_TYPES, 'e', &PrintTag_t::note_type},
    {"note-completion", Kind::WORDS, TRUTHS, 'i', &PrintTag_t::note_completion},
    {"note-extension-width", Kind::WIDTH, {}, 0, nullptr, &PrintTag_t::note_extension_width, &NOTE_EXTENSION_WIDTH},
    {"page-number", Kind::PAGE_NUMBER, PAGE_NUMBERS, 'c', &PrintTag_t::page_number},
    {"print-align", Kind::WORDS, ALIGNS, 's', &PrintTag_t::print_align},
    {"print-bg-colour", Kind::COLOUR_OR_NULL, {}, 0, &PrintTag_t::print_bg_colour},
    {"print-bg-grey", Kind::GREY_OR_NULL, {}, 0, &PrintTag_t::print_bg_grey},
    {"print-colour", Kind::COLOUR, {}, 0, &PrintTag_t::print_colour},
    {"print-family", Kind::WORDS, FAMILIES, 'q', &PrintTag_t::print_family},
    {"print-grey-weight", Kind::WORDS, WEIGHTS, 'u', &PrintTag_t::print_grey_weight},
    {"print-grey", Kind::GREY, {}, 0, &PrintTag_t::print_grey},
    {"print-neg-colour", Kind::COLOUR, {}, 0, &PrintTag_t::print_neg_colour},
    {"print-neg-grey", Kind::GREY, {}, 0, &PrintTag_t::print_neg_grey},
    {"print-neg-weight", Kind::WORDS, WEIGHTS, 'w', &PrintTag_t::print_neg_weight},
    {"print-neg-grey-weight", Kind::WORDS, WEIGHTS, 'x', &PrintTag_t::print_neg_grey_weight},
    {"print-size", Kind::SIZE, {}, 0, &PrintTag_t::print_size},
    {"print-style", Kind::WORDS, STYLES, 'n', &PrintTag_t::print_style},
    {"print-underline", Kind::WORDS, UNDERLINES, 'Y', &PrintTag_t::print_underline},
    {"print-weight", Kind::WORDS, WEIGHTS, 'm', &PrintTag_t::print_weight},
    {"screen-align", Kind::WORDS, ALIGNS, 'B', &PrintTag_t::screen_align},
    {"screen-bg-colour", Kind::COLOUR_OR_NULL, {}, 0, &PrintTag_t::screen_bg_colour},
    {"screen-colour", Kind::COLOUR, {}, 0, &PrintTag_t::screen_colour},
    {"screen-family", Kind::WORDS, FAMILIES, '9', &PrintTag_t::screen_family},
    {"screen-neg-colour", Kind::COLOUR, {}, 0, &PrintTag_t::screen_neg_colour},
    {"screen-neg-weight", Kind::WORDS, WEIGHTS, 'D', &PrintTag_t::screen_neg_weight},
    {"screen-size", Kind::SIZE, {}, 0, &PrintTag_t::screen_size},
    {"screen-style", Kind::WORDS, STYLES, '6', &PrintTag_t::screen_style},
    {"screen-underline", Kind::WORDS, UNDERLINES, 'V', &PrintTag_t::screen_underline},
    {"screen-weight", Kind::WORDS, WEIGHTS, '5', &PrintTag_t::screen_weight},
    {"time-stamp", Kind::TIME_STAMP, {}, 0, nullptr},
    {"user-definable", Kind::WORDS, USER_DEFINABLE, 'J', &PrintTag_t::user_definable},
    {"watermark-text", Kind::WATERMARK, {}, 0, nullptr},
};

// The letter of the unknown-attribute message for a name no attribute has: it says how far the
// name followed a family of attributes (first character, then the character after the family's
// prefix).
char unknown_letter(std::string_view name)
{
    // Gives '\0' past the end, so a name that stops right after a family's prefix falls to that
    // family's otherwise letter.
    const auto at = [&](std::size_t i) { return i < name.size() ? name[i] : '\0'; };
    // Maps c to the code at the same index of codes, or to otherwise when c is '\0' or not listed.
    const auto by = [&](char c, std::string_view letters, std::string_view codes, char otherwise) {
        const std::size_t i = letters.find(c);
        return c && i != std::string_view::npos ? codes[i] : otherwise;
    };
    // Example: "print-fomt" starts with "print-", and at(6) is 'f', index 3 of "abcfgnsuw", so the
    // code is 'p'. "multi-line" lacks the trailing '-' and gives 'O'.
    switch (at(0)) {
    case 'l': return 'P';
    case 'm':
        if (!name.starts_with("multi-line-")) return 'O';
        return by(at(11), "cw", "SQ", 'Z');
    case 'n':
        if (!name.starts_with("note-")) return 'T';
        return by(at(5), "wtce", "fdhg", 'j');
    case 'p':
        if (!name.starts_with("print-")) return 'k';
        return by(at(6), "abcfgnsuw", "rztpvyoWl", '2');
    case 's':
        if (!name.starts_with("screen-")) return '3';
        return by(at(7), "abcfnsuw", "AFC8E7U4", 'G');
    case 't': return 'K';
    case 'u': return 'H';
    case 'w': return 'L';
    default: return 'R';
    }
}

// The helpers below give their faults at offset 0: the reading of the file puts the tag's offset in.

ReadError wrong_value(const char *value, const char *tag_text, char letter)
{
    // The letter identifies the attribute whose value was refused.
    return read_error(StyleTagCode::WrongValue, 0, "Found unexpected attribute value '%s' in Style Tag '%s' (%c)",
                      value, tag_text, letter);
}

// Scans the attribute's words, and the first exact match sets *out. Nothing is written when no
// word matches.
ReadError word_value(const Attribute &a, const char *value, const char *tag_text, int *out)
{
    for (const Word &w : a.words)
        if (std::strcmp(value, w.text) == 0) {
            *out = w.value;
            return {};
        }
    // A page-number value gets a code of its own and always reports the letter c.
    if (a.kind == Kind::PAGE_NUMBER)
        return read_error(StyleTagCode::WrongPageNumber, 0, "Found unexpected attribute '%s' in Style Tag '%s' (c)",
                          value, tag_text);
    return wrong_value(value, tag_text, a.letter);
}

// One or two digits followed by "pt".
ReadError size_value(const char *value, const char *tag_text, int *out)
{
    // Example: "12pt" gives 12 and "9pt" gives 9. "123pt" leaves "3pt" as units and is refused,
    // and "pt" is refused for lacking a digit.
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(value[0]))
        return read_error(StyleTagCode::SizeDigits, 0,
                          "Did not find units '%s' on font size attribute in Style Tag '%s'", value, tag_text);
    int size = value[0] - '0';
    const char *units = value + 1;
    if (digit(*units)) size = size * 10 + (*units++ - '0');
    if (std::strcmp(units, "pt") != 0)
        return read_error(StyleTagCode::SizeUnits, 0,
                          "Found unexpected units '%s' on font size attribute in Style Tag '%s'", units, tag_text);
    *out = size;
    return {};
}

// One to ten digits and points followed by "cm", read as a decimal number.
ReadError width_value(const char *value, const char *tag_text, const WidthTexts &texts, double *out)
{
    // Only digits and points count. Example: "2.5cm" gives n = 3, the suffix is "cm", and the
    // width is 2.5. An 11-character number is too long, and a bare "cm" is missing.
    const std::size_t n = std::strspn(value, "0123456789.");
    if (n > WIDTH_DIGITS) return read_error(StyleTagCode::WidthDigits, 0, texts.too_long, value, tag_text);
    if (n == 0) return read_error(StyleTagCode::WidthMissing, 0, texts.missing, value, tag_text);
    if (std::strcmp(value + n, "cm") != 0)
        return read_error(StyleTagCode::WidthUnits, 0, texts.units, value + n, tag_text);
    double width = 0.0;
    // from_chars stops at the first character it cannot use, so "1.2.3cm" passes the checks above
    // and reads 1.2.
    std::from_chars(value, value + n, width);  // the C notation whatever the locale; "." reads 0
    *out = width;
    return {};
}

// Dispatches on the attribute's kind and writes through the member pointer, so one table drives
// every attribute. On failure the field keeps its earlier value, except where a reader wrote
// before refusing.
ReadError set_attribute(PrintTag_t *tag, const Attribute &a, char *value, const char *tag_text)
{
    switch (a.kind) {
    case Kind::WORDS:
    case Kind::PAGE_NUMBER: return word_value(a, value, tag_text, &(tag->*a.field));
    case Kind::SIZE: return size_value(value, tag_text, &(tag->*a.field));
    // The flag allows "NULL", and the count is the number of hex digits: 6 for a colour, 2 for a
    // grey.
    case Kind::COLOUR: return postscript_get_colour_value(value, tag_text, 0, 6, &(tag->*a.field));
    case Kind::COLOUR_OR_NULL: return postscript_get_colour_value(value, tag_text, 1, 6, &(tag->*a.field));
    case Kind::GREY: return postscript_get_colour_value(value, tag_text, 0, 2, &(tag->*a.field));
    case Kind::GREY_OR_NULL: return postscript_get_colour_value(value, tag_text, 1, 2, &(tag->*a.field));
    case Kind::WIDTH: return width_value(value, tag_text, *a.width_texts, &(tag->*a.width));
    case Kind::TIME_STAMP:
        // Only the one listed format is accepted, and it is stored as the tag's own copy.
        if (std::strcmp(value, TIME_STAMP_FORMAT) != 0)
            return read_error(StyleTagCode::TimeStampFormat, 0, "Found unexpected format type '%s' in Style Tag '%s'",
                              value, tag_text);
        replace_text(tag->time_stamp, value);
        return {};
    // "none" is stored as "\n" rather than left null, so the tag still gives watermark text, and
    // postscript_add_tag_value, which copies any non-null text, replaces an earlier watermark with
    // it.
    case Kind::WATERMARK: replace_text(tag->watermark_text, std::strcmp(value, "none") == 0 ? "\n" : value); return {};
    case Kind::LINE_TYPE:
        if (ReadError error = word_value(a, value, tag_text, &tag->line_type)) return error;
        // Line type and line style each default the other to 1 only while it is still NOT_GIVEN.
        // Either order in the file therefore ends with the explicit value.
        if (tag->line_style == NOT_GIVEN) tag->line_style = 1;
        return {};
    case Kind::LINE_STYLE:
        if (ReadError error = word_value(a, value, tag_text, &tag->line_style)) return error;
        if (tag->line_type == NOT_GIVEN) tag->line_type = 1;
        return {};
    }
    return {};
}

// The kinds whose values are read with the value reader's last flag set; attribute names and all
// other values are read with it clear.
bool quoted(Kind kind)
{
    return kind == Kind::TIME_STAMP || kind == Kind::WATERMARK || kind == Kind::LINE_TYPE || kind == Kind::LINE_STYLE;
}

// Fills tag (a record of the reading's own list) from one tag's text as the tokeniser gave it.
ReadError read_tag(PrintTag_t *tag, const char *text)
{
    // Compares only the prefix's length, so the rest of the text is unconstrained here.
    if (std::strncmp(text, TAG_PREFIX.data(), TAG_PREFIX.size()) != 0)
        return read_error(StyleTagCode::NoPrefix, 0, "Found tag '%s' not commencing with 'mtag_'", text);
    // The name runs up to the first '{'; the attribute text starts after it.
    const char *brace = std::strchr(text, '{');
    if (!brace) return read_error(StyleTagCode::NoBrace, 0, "Did not find '{' following a Style Tag '%s'", text);
    const std::string_view name(text, brace - text);
    // The name must be shorter than the array so at least one byte follows the copied characters;
    // name.copy writes no terminator.
    if (name.size() >= sizeof tag->name)
        return read_error(StyleTagCode::NameTooLong, 0, "Tag name in tags file is too long: %.*s", int(name.size()),
                          name.data());
    name.copy(tag->name, name.size());
    // Each pass reads "attribute:" then "value;", with the reader moving p past each delimiter.
    // The loop ends when p reaches the terminator.
    for (const char *p = brace + 1; *p;) {
        char attribute[VALUE_SIZE], value[VALUE_SIZE];
        if (ReadError error = postscript_get_style_tag_value(attribute, &p, ':', VALUE_SIZE, 0)) return error;
        const Attribute *found = nullptr;
        // The full scan keeps the last match, which with distinct names is the only one.
        for (const Attribute &a : ATTRIBUTES)
            if (std::strcmp(attribute, a.name) == 0) found = &a;
        // The unknown-attribute letter records how far the name followed an attribute family.
        if (!found)
            return read_error(StyleTagCode::UnknownAttribute, 0,
                              "Found unexpected attribute '%s' in Style Tag '%s' (%c)", attribute, text,
                              unknown_letter(attribute));
        if (ReadError error = postscript_get_style_tag_value(value, &p, ';', VALUE_SIZE, quoted(found->kind)))
            return error;
        // The first bad attribute ends the tag. The attributes before it stay set, but the whole
        // list is then freed by the reading's destructor.
        if (ReadError error = set_attribute(tag, *found, value, text)) return error;
    }
    return {};
}

// The reading of the file, released however it ends. A reading that stops before the end of the
// file resets the tokeniser, so the next reader does not begin with this file's text, and frees
// the tags read so far.
struct FileReading {
    // Open only once postscript_print_tags_open_file succeeded; closed by the destructor.
    std::FILE *file = nullptr;
    // The text of the current tag, filled by postscript_print_tags_get_tag and reused for each
    // tag.
    char *buffer = nullptr;
    // The tags read so far, in file order.
    PrintTag_t *head = nullptr, *tail = nullptr;
    // Set only after the last tag was read. Until then the destructor resets the tokeniser and
    // frees the list.
    bool finished = false;

    FileReading() = default;
    FileReading(const FileReading &) = delete;
    FileReading &operator=(const FileReading &) = delete;
    // Runs on every return from the reading, so an early error return needs no clean-up of its
    // own.
    ~FileReading()
    {
        if (!finished) {
            postscript_print_tags_reset();
            postscript_print_tags_free(head);
        }
        DpsRealloc(buffer, 0);
        if (file) std::fclose(file);
    }
    // Links the tag at the tail, keeping the list doubly linked in file order.
    void append(PrintTag_t *tag)
    {
        tag->prior = tail;
        (tail ? tail->next : head) = tag;
        tail = tag;
    }
};

}  // namespace

// With defaults set, every listed attribute gets a usable value: 0, size 8, family 1, backgrounds
// NO_COLOUR. With defaults 0, they are all NOT_GIVEN, so merging with postscript_add_tag_value
// carries over only what the file gave.
PrintTag_t *postscript_print_tag_initialise(int defaults)
{
    auto *tag = Alloc(PrintTag_t);
    const int unset = defaults ? 0 : NOT_GIVEN;
    for (int PrintTag_t::*field :
         {&PrintTag_t::print_weight,      &PrintTag_t::print_style,           &PrintTag_t::print_align,
          &PrintTag_t::print_colour,      &PrintTag_t::print_underline,       &PrintTag_t::print_neg_colour,
          &PrintTag_t::print_grey,        &PrintTag_t::print_neg_grey,        &PrintTag_t::print_neg_weight,
          &PrintTag_t::print_grey_weight, &PrintTag_t::print_neg_grey_weight, &PrintTag_t::screen_weight,
          &PrintTag_t::screen_neg_weight, &PrintTag_t::screen_style,          &PrintTag_t::screen_align,
          &PrintTag_t::screen_colour,     &PrintTag_t::screen_underline,      &PrintTag_t::screen_neg_colour,
          &PrintTag_t::note_completion,   &PrintTag_t::multi_line_completion})
        tag->*field = unset;
    tag->print_size = tag->screen_size = defaults ? 8 : NOT_GIVEN;
    tag->print_family = tag->screen_family = defaults ? 1 : NOT_GIVEN;
    tag->print_bg_colour = tag->print_bg_grey = tag->screen_bg_colour = defaults ? NO_COLOUR : NOT_GIVEN;
    // Line attributes are NOT_GIVEN even in a default style; set_attribute fills the other one
    // when either is read.
    tag->line_type = tag->line_style = NOT_GIVEN;
    // postscript_add_tag_value merges a note width only when it differs from these starting
    // values, and a multi-line width only when it is above 0.
    tag->note_wrap_width = 4.0;
    tag->note_extension_width = 12.0;
    tag->multi_line_wrap_width = -1.0;
    return tag;
}

// A member-wise copy, then fresh copies of the two owned strings, so the original and the copy can
// be freed independently.
PrintTag_t *postscript_print_tag_copy(const PrintTag_t *tag)
{
    auto *copy = Alloc(PrintTag_t);
    *copy = *tag;
    copy->time_stamp = copy_or_null(tag->time_stamp);
    copy->watermark_text = copy_or_null(tag->watermark_text);
    // Unlinked, so the copy does not appear in the list the original came from.
    copy->next = copy->prior = nullptr;
    return copy;
}

void postscript_print_tag_free(PrintTag_t *tag)
{
    // A null tag is allowed and does nothing.
    if (!tag) return;
    DPS_FREE(tag->time_stamp);
    DPS_FREE(tag->watermark_text);
    sfree(tag);
}

// Frees the tag at head and every tag after it through next. Tags before head are untouched.
void postscript_print_tags_free(PrintTag_t *head)
{
    while (head) {
        PrintTag_t *next = head->next;
        postscript_print_tag_free(head);
        head = next;
    }
}

// Example: "#FF8000" with 6 digits reads 0xff8000. Hex letters may be upper or lower case.
ReadError postscript_get_colour_value(char *value, const char *tag_text, int null_allowed, int digits, int *colour)
{
    if (null_allowed && std::strcmp(value, "NULL") == 0) {
        *colour = NO_COLOUR;
        return {};
    }
    // A longer value is refused here. A shorter one is refused in the loop when its terminator is
    // met as a non-hex digit, so the loop never reads past the string.
    if (value[0] != '#' || std::strlen(value) > std::size_t(digits) + 1)
        return read_error(StyleTagCode::WrongColour, 0, "Found unexpected attribute value '%s' in Style Tag '%s' (a)",
                          value, tag_text);
    // Lower-cased as it is read, in a copy: the message shows the digits so far lower-cased.
    std::string text(value);
    int read = 0;
    for (int i = 1; i <= digits; ++i) {
        char &c = text[i];
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return read_error(StyleTagCode::WrongColour, 0,
                              "Found unexpected attribute value '%s' in Style Tag '%s' (b)", text.c_str() + 1,
                              tag_text);
        read = read * 16 + digit;
    }
    // The lower-cased digits are written back into value at the same length. On success the
    // caller's text is therefore lower-case.
    text.copy(value, text.size());
    *colour = digits == 2 ? read * 0x010101 : read;
    return {};
}

// Opens the file, then reads tag after tag until the tokeniser reports none left. An empty file
// gives a null list and no error. *tags is written only on success; otherwise the FileReading
// destructor frees the partial list.
ReadError postscript_read_style_tag_config_file(PrintTag_t **tags)
{
    FileReading r;
    if (ReadError error = postscript_print_tags_open_file(&r.file)) return error;
    for (;;) {
        // found is cleared when no tag remains; at receives the tag's offset in the file, used for
        // error positions.
        int found = 0;
        std::size_t at = 0;
        if (ReadError error = postscript_print_tags_get_tag(r.file, &r.buffer, &found, &at)) return error;
        if (!found) break;
        PrintTag_t *tag = postscript_print_tag_initialise(0);
        // Appended before it is filled, so a tag that fails is freed with the rest.
        r.append(tag);
        if (ReadError error = read_tag(tag, r.buffer)) {
            // The helpers report offset 0, and the tag's position replaces it here.
            error.offset = at;
            return error;
        }
    }
    r.finished = true;
    *tags = r.head;
    return {};
}

// Overlays source on destination: each attribute the source gives replaces the destination's, and
// the rest keep their earlier value. A chain of tags is thus applied by merging them in order into
// one style.
void postscript_add_tag_value(PrintTag_t *destination, const PrintTag_t *source)
{
    PrintTag_t *d = destination;
    const PrintTag_t *s = source;
    // A value of -1 or above counts as given.
    const auto given = [](int v) { return v >= -1; };
    for (int PrintTag_t::*field :
         {&PrintTag_t::print_weight, &PrintTag_t::print_size, &PrintTag_t::print_family, &PrintTag_t::print_style,
          &PrintTag_t::print_align, &PrintTag_t::print_colour, &PrintTag_t::print_underline,
          &PrintTag_t::print_neg_colour, &PrintTag_t::print_bg_colour, &PrintTag_t::print_grey,
          &PrintTag_t::print_neg_grey, &PrintTag_t::print_bg_grey, &PrintTag_t::print_neg_weight,
          &PrintTag_t::print_grey_weight, &PrintTag_t::print_neg_grey_weight})
        if (given(s->*field)) d->*field = s->*field;
    // A screen attribute the tag does not give follows its print attribute.
    static constexpr std::pair<int PrintTag_t::*, int PrintTag_t::*> screen_from_print[] = {
        {&PrintTag_t::screen_weight, &PrintTag_t::print_weight},
        {&PrintTag_t::screen_neg_weight, &PrintTag_t::print_neg_weight},
        {&PrintTag_t::screen_size, &PrintTag_t::print_size},
        {&PrintTag_t::screen_family, &PrintTag_t::print_family},
        {&PrintTag_t::screen_style, &PrintTag_t::print_style},
        {&PrintTag_t::screen_align, &PrintTag_t::print_align},
        {&PrintTag_t::screen_underline, &PrintTag_t::print_underline},
        {&PrintTag_t::screen_colour, &PrintTag_t::print_colour},
        {&PrintTag_t::screen_neg_colour, &PrintTag_t::print_neg_colour},
        {&PrintTag_t::screen_bg_colour, &PrintTag_t::print_bg_colour},
    };
    // Example: a source with print_size 10 and screen_size NOT_GIVEN sets the destination's
    // screen_size to 10. If neither is given, the destination keeps its own. print_bg_grey has no
    // screen counterpart.
    for (auto [screen, print] : screen_from_print) {
        if (given(s->*screen))
            d->*screen = s->*screen;
        else if (given(s->*print))
            d->*screen = s->*print;
    }
    if (s->page_number > 0) d->page_number = s->page_number;
    // Source strings are copied, not shared, so both tags still own their own strings.
    if (s->time_stamp) replace_text(d->time_stamp, s->time_stamp);
    if (s->watermark_text) replace_text(d->watermark_text, s->watermark_text);
    for (int PrintTag_t::*field : {&PrintTag_t::line_type, &PrintTag_t::line_style, &PrintTag_t::user_definable})
        if (given(s->*field)) d->*field = s->*field;
    if (s->note_type > 0) d->note_type = s->note_type;
    // The starting widths from postscript_print_tag_initialise count as not given, so only other
    // values are merged.
    if (s->note_wrap_width != 4.0) d->note_wrap_width = s->note_wrap_width;
    if (s->note_extension_width != 12.0) d->note_extension_width = s->note_extension_width;
    if (given(s->note_completion)) d->note_completion = s->note_completion;
    // Multi-line widths start at -1.0, so only a positive width is merged.
    if (s->multi_line_wrap_width > 0) d->multi_line_wrap_width = s->multi_line_wrap_width;
    if (given(s->multi_line_completion)) d->multi_line_completion = s->multi_line_completion;
}
