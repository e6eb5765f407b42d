// The zoom pick-list's rules without a display: its row objects, the colour class names (against
// Python's formatting), the initial row, type-ahead, and the row colours from a site's tags file.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "gzoom.h"
#include "ilist.h"
#include "run_time.h"
#include "test_host.h"

namespace {

using lumba_test::abort_text;

// Checks what a row owns once made. Its texts are its own copies, and setting a column it does not
// have changes nothing.
TEST(GzoomRow, HoldsCopiesAndIgnoresColumnsBeyondItsCount)
{
    // Made with two columns and markup 1, the row starts with a zero colour, an empty answer and
    // null column pointers.
    GzoomRow *row = gzoom_row_new(2, 1);
    EXPECT_EQ(row->r + row->g + row->b, 0);
    EXPECT_STREQ(row->answer, "");
    EXPECT_EQ(row->markup, 1);
    EXPECT_EQ(row->columns[0], nullptr);
    std::string text = "first";
    gzoom_row_set_column(row, 0, text.c_str());
    gzoom_row_set_column(row, 0, "again");
    // Index 2 equals the column count of two, so this call must leave the row as it was.
    gzoom_row_set_column(row, 2, "beyond");
    gzoom_row_set_answer(row, text.c_str());
    // Reassigning the source after the call shows the answer is held as a copy: it must still read
    // "first".
    text = "changed";
    gzoom_row_set_bg_color(row, 1, 2, 3);
    EXPECT_STREQ(row->columns[0], "again");
    EXPECT_EQ(row->columns[1], nullptr);
    EXPECT_STREQ(row->answer, "first");
    // Packing the channels as decimal digits, 1*100 + 2*10 + 3 = 123, shows each value landed in
    // its own field.
    EXPECT_EQ(row->r * 100 + row->g * 10 + row->b, 123);
    g_object_unref(row);  // the sanitizer build sees a leak of any text
}

// Python's '%x' prints each channel without padding, so 255, 0, 0 gives "bg_ff00". The class name
// must follow that unpadded form for every colour tried.
TEST(GzoomRow, ClassNamesAreThoseOfPythonsFormat)
{
    std::vector<std::array<int, 3>> colours = {{255, 255, 255}, {10, 11, 12}, {0, 0, 0}, {255, 0, 0}, {1, 16, 128}};
    // Forty more colours, spread by the multipliers 37, 101 and 7 modulo 256, mix one- and
    // two-digit hex channels.
    for (int i = 0; i < 40; ++i) colours.push_back({(i * 37) % 256, (i * 101) % 256, (i * 7) % 256});
    std::string script = "for r, g, b in [";
    for (const auto &c : colours)
        script += "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "),";
    // Python accepts the trailing comma left in the list. Each tuple prints one class name per
    // line, the same layout the expected string is built in.
    script += "]: print('bg_%x%x%x' % (r, g, b))";
    const char *argv[] = {"/usr/bin/python3", "-c", script.c_str(), nullptr};
    char *out = nullptr;
    int status = 0;
    // Only standard output is captured. The exit status is gathered but not checked, so the
    // comparison below decides the test, and a failed spawn stops it at once.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                             nullptr, &status, nullptr));
    std::string expected;
    for (const auto &c : colours) expected += gzoom_bg_class(c[0], c[1], c[2]) + "\n";
    EXPECT_EQ(out, expected);
    // The worked case: 10, 11 and 12 are each one hex digit, giving "bg_abc" and not a six-digit
    // name.
    EXPECT_EQ(gzoom_bg_class(10, 11, 12), "bg_abc");
    g_free(out);
}

// A string list of the texts; the caller destroys it.
IList_t *text_list(std::initializer_list<const char *> texts)
{
    // Each text is added with its strlen as its length. The last two arguments stay at 0 and null.
    IList_t *l = ilist_declare(ILIST_STRING);
    for (const char *t : texts) ilist_addselt(l, t, static_cast<int>(std::strlen(t)), 0, nullptr);
    return l;
}

// Seven display texts over three columns make two full rows and a third holding only "g". Two
// answers and two colours cover only the first two rows.
TEST(GzoomRows, RowsFromTheListsWithAPartialLastRowAndTheirColours)
{
    IList_t *display = text_list({"a", "b", "c", "d", "e", "f", "g"}), *answers = text_list({"1", "22"});
    const std::vector<GzoomColour> colours = {{255, 0, 0}, {10, 11, 12}};
    for (const bool coloured : {false, true}) {
        SCOPED_TRACE(coloured ? "coloured" : "white");
        // As used here, the arguments are the display list, the answer list, optional colours
        // (null leaves every row white), the columns per row and the markup flag.
        GzoomRows *rows = gzoom_rows_new(display, answers, coloured ? &colours : nullptr, 3, 1);
        GListModel *model = G_LIST_MODEL(rows);
        EXPECT_EQ(g_list_model_get_item_type(model), GZOOM_TYPE_ROW);
        ASSERT_EQ(g_list_model_get_n_items(model), 3u);
        // The answers vector has one entry per row, padded with an empty string where the answer
        // list ran short.
        ASSERT_EQ(gzoom_rows_answers(rows).size(), 3u);
        EXPECT_STREQ(gzoom_rows_answers(rows)[1], "22");
        EXPECT_STREQ(gzoom_rows_answers(rows)[2], "");
        // The third row has no colour entry even when coloured, so it falls back to white. Its
        // missing cells read as empty strings, not null.
        const struct {
            const char *answer, *columns[3];
            int rgb;
        } expected[] = {{"1", {"a", "b", "c"}, coloured ? 0xff0000 : 0xffffff},
                        {"22", {"d", "e", "f"}, coloured ? 0x0a0b0c : 0xffffff},
                        {"", {"g", "", ""}, 0xffffff}};
        for (guint i = 0; i < 3; ++i) {
            auto *row = GZOOM_ROW(g_list_model_get_item(model, i));
            EXPECT_STREQ(row->answer, expected[i].answer) << i;
            ASSERT_EQ(row->column_count, 3u);
            for (int c = 0; c < 3; ++c) EXPECT_STREQ(row->columns[c], expected[i].columns[c]) << i << " " << c;
            // The channels are packed as 0xRRGGBB to match the table: 10, 11, 12 gives 0x0a0b0c.
            EXPECT_EQ(row->r << 16 | row->g << 8 | row->b, expected[i].rgb) << i;
            EXPECT_EQ(row->markup, 1);
            g_object_unref(row);
        }
        // Index 3 is one past the last row, and the model returns null for it.
        EXPECT_EQ(g_list_model_get_item(model, 3), nullptr);
        g_object_unref(rows);
    }
    ilist_destroy(display);
    ilist_destroy(answers);
}

// Rows are handed out as the same object while a reference is held, and are built anew once every
// reference is dropped. They also outlive both the source lists and the model.
TEST(GzoomRows, ARowIsTheSameObjectWhileHeldAndOutlivesItsList)
{
    IList_t *display = text_list({"x", "y"}), *answers = text_list({"1", "2"});
    GzoomRows *rows = gzoom_rows_new(display, answers, nullptr, 1, 0);
    ilist_destroy(display);  // the rows keep copies
    ilist_destroy(answers);
    GListModel *model = G_LIST_MODEL(rows);
    auto *held = G_OBJECT(g_list_model_get_item(model, 1));
    // The data set on the object plays the part of state a list cell would store on its row.
    // Finding it again on the second fetch shows the object was reused.
    g_object_set_data(held, "mark", held);
    auto *again = G_OBJECT(g_list_model_get_item(model, 1));
    EXPECT_EQ(again, held) << "what a cell set on a row stays while the row is held";
    g_object_unref(again);
    auto *other = G_OBJECT(g_list_model_get_item(model, 0));
    EXPECT_NE(other, held);
    g_object_unref(other);
    // Dropping the last reference to row 1 here is what makes the next fetch build a new object.
    g_object_unref(held);
    auto *fresh = G_OBJECT(g_list_model_get_item(model, 1));
    EXPECT_EQ(g_object_get_data(fresh, "mark"), nullptr) << "a released row is made afresh";
    EXPECT_STREQ(GZOOM_ROW(fresh)->columns[0], "y");
    // The model is released while fresh is still held, and the row's answer must stay readable
    // afterwards.
    g_object_unref(rows);
    EXPECT_STREQ(GZOOM_ROW(fresh)->answer, "2") << "a row outlives its list";
    g_object_unref(fresh);
}

// answers are per row and initial is the option text. matching 1 picks the longest shared prefix;
// 0 picks the first answer comparing at or above the text. row is the expected index, or -1 for
// none.
struct InitialCase {
    std::vector<const char *> answers;
    const char *initial;
    int matching, row;
};

// With matching 1, ties on prefix length go to the earlier row. With 0, when no answer is at or
// above the text the first answered row is taken. Empty answers are never picked.
TEST(GzoomChoice, InitialRowByTheMatchingOption)
{
    // In the first case "AB" and "ABC" both share two characters with "AB", but the exact answer
    // also matches the terminator: three against two.
    const InitialCase cases[] = {
        {{"AB", "ABC", "ABD"}, "AB", 1, 0},  // the exact match counts its terminator
        {{"ABC", "AB", "ABD"}, "AB", 1, 1},
        {{"AB", "ABC", "ABD"}, "ABX", 1, 0},  // three share two characters: the first stays
        {{"", "B", "C"}, "", 1, 1},           // empty initial: the first row with an answer
        {{"X", "AQ", "AB"}, "AB", 1, 2},
        {{"10", "20", "30"}, "15", 0, 1},
        {{"10", "20", "30"}, "35", 0, 0},  // none at or above: the first row
        {{"10", "20", "30"}, "20", 0, 1},
        {{"", "20", "30"}, "", 0, 1},  // rows without an answer are never chosen
        {{"", "", ""}, "1", 0, -1},
        {{"", ""}, "", 1, -1},
        {{}, "1", 0, -1},
        {{"A\xE9", "B"}, "A\x7F", 0, 0},  // bytes compare unsigned
    };
    for (const InitialCase &c : cases)
        EXPECT_EQ(gzoom_initial_row(c.answers, c.initial, c.matching), c.row)
            << c.initial << " matching " << c.matching;
}

// matching selects the rule as for the initial row, and row is the index expected for the final
// type-ahead text.
struct TypeAheadCase {
    std::vector<const char *> answers;
    const char *typed;  // characters typed into an empty text, one at a time
    int matching, row;
    const char *text;  // the type-ahead text afterwards
};

// Typed characters are stored upper-cased and compared without regard to case. So "dov" finds
// "dove" at row 3, although "DOG" and "Dot" each share two letters with it.
TEST(GzoomChoice, TypeAheadOverTheAnswers)
{
    const TypeAheadCase cases[] = {
        {{"AAA", "ABC", "ABD"}, "ab", 1, 1, "AB"},
        {{"AAA", "ABC", "ABD"}, "x", 1, 0, "X"},
        {{"CAT", "DOG", "Dot", "dove"}, "dov", 1, 3, "DOV"},
        {{"CAT", "DOG", "DOT"}, "dz", 1, 1, "DZ"},  // the first of the best
        {{"apple", "Banana", "cherry"}, "b", 0, 1, "B"},
        {{"apple", "Banana", "cherry"}, "z", 0, 0, "Z"},
        {{"apple", "Banana", "cherry"}, "CH", 0, 2, "CH"},
        {{}, "a", 0, 0, "A"},
        {{}, "a", 1, 0, "A"},
        {{"ABCDEFGHIJKLMNOP"}, "abcdefghijklmnoq", 1, 0, "ABCDEFGHIJKLMNQ"},  // sixteen keep 15
    };
    for (const TypeAheadCase &c : cases) {
        // The last case shows a full text keeps 15 characters. A further character replaces the
        // fifteenth, so typing "q" after "...NO" leaves "...NQ".
        char text[GZOOM_TYPEAHEAD + 1] = "";
        for (const char *p = c.typed; *p; ++p) gzoom_typeahead_add(text, *p);
        EXPECT_STREQ(text, c.text) << c.typed;
        EXPECT_EQ(gzoom_typeahead_row(c.answers, text, c.matching), c.row) << c.typed << " matching " << c.matching;
    }
}

// ---- Colours from the site's tags file -----------------------------------------------------------------

void write_tags(const std::string &text)
{
    // Rewrites the site's tags file under PPATH_ROOT. The temporary stream flushes and closes at
    // the end of the statement, so the file is complete before any lookup.
    std::ofstream(PPATH_ROOT "/conf/tags", std::ios::binary | std::ios::trunc) << text;
}

// Same as text_list, built from std::string so that names can be computed.
IList_t *format_list(const std::vector<std::string> &names)
{
    IList_t *list = ilist_declare(ILIST_STRING);
    for (const std::string &n : names) ilist_addselt(list, n.c_str(), static_cast<int>(n.size()), 0, nullptr);
    return list;
}

// Each tag follows one path of the reader: a plain colour, a repeated attribute, an unrelated
// attribute, a value without '#', a non-hex value, an overlong value and an empty body. The
// repeated one's "#0A0b0c" mixes cases and gives 10, 11, 12.
const char *const TAGS = R"(// the zoom's colours
mtag_red { screen-bg-colour: #ff0000; }
mtag_repeat { screen-bg-colour: #00ff00;
              screen-bg-colour: #0A0b0c; }  // the last value counts
mtag_other { print-size: 10pt; }
mtag_nohash { screen-bg-colour: ff0000; }
mtag_bad { screen-bg-colour: #zz0000; }
mtag_long { screen-bg-colour: #0123456789abcdef0123456789abcdef; }
mtag_empty { }
)";

// Asked for eight rows from seven names, the eighth row has no name and comes out white.
TEST(GzoomColours, RowsTakeTheirTagsColourOrWhite)
{
    write_tags(TAGS);
    // An empty name, a name with a leading blank, an unknown tag and a name without the mtag_
    // prefix all give white.
    IList_t *format = format_list({"mtag_red", "", " mtag_red", "mtag_missing", "mtag_repeat", "mtag_red", "red"});
    const std::vector<GzoomColour> colours = gzoom_get_row_colours(format, 8);
    const int expected[8][3] = {{255, 0, 0},  {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
                                {10, 11, 12}, {255, 0, 0},     {255, 255, 255}, {255, 255, 255}};
    ASSERT_EQ(colours.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::vector<int>({colours[i].r, colours[i].g, colours[i].b}),
                  std::vector<int>(expected[i], expected[i] + 3))
            << "row " << i;
    ilist_destroy(format);
    // With no format list every row is white: 255 * 3 = 765 per row.
    for (const GzoomColour &c : gzoom_get_row_colours(nullptr, 3)) EXPECT_EQ(c.r + c.g + c.b, 765);
}

// A tag the zoom finds but cannot turn into a colour aborts the run with its own message. mtag_red
// comes first each time, so the file has already been read in part when the abort happens.
TEST(GzoomColours, TagsTheZoomCannotUseStopTheRun)
{
    write_tags(TAGS);
    const std::pair<const char *, const char *> cases[] = {
        {"mtag_other", "Invalid attribute print-size for tag mtag_other"},
        {"mtag_nohash", "Colour value for mtag_nohash must commence with '#'"},
        {"mtag_bad", "Invalid background colour tag value"},
        {"mtag_long", "gzoom_get_row_colours tag background colour attribute value too long"},
        {"mtag_empty", "Tag attributes not found"},
    };
    for (const auto &[name, message] : cases) {
        // The list holds two names, and two rows are asked for, so both tags are looked up.
        IList_t *format = format_list({"mtag_red", name});
        EXPECT_EQ(abort_text([&] { gzoom_get_row_colours(format, 2); }), message) << name;
        ilist_destroy(format);
    }
    // Reading stopped early each time: the next lookup still starts at the top of the file.
    char *value = gzoom_get_tag_bg_colour("mtag_red");
    EXPECT_STREQ(value, "#ff0000");
    g_free(value);
}

TEST(GzoomColours, TheFileMustBeWrittenAsTheZoomReadsIt)
{
    // The lookups below ask for a name absent from each file, so the whole file is read and a
    // malformed entry anywhere aborts. The long name is mtag_ plus 26 x's, 31 characters.
    const std::pair<std::string, std::string> cases[] = {
        {"mtag_a{screen-bg-colour:#ffffff;}mtag_" + std::string(26, 'x') + "{screen-bg-colour:#000000;}",
         "Tag name in tags file is too long: mtag_" + std::string(26, 'x')},
        {"tag_a{screen-bg-colour:#ffffff;}", "Found tag 'tag_a{screen-bg-colour:#ffffff;' not commencing with 'mtag_'"},
        {"mtag_a screen-bg-colour:#ffffff;}",
         "Did not find '{' following a Style Tag 'mtag_ascreen-bg-colour:#ffffff;'"},
        {"mtag_a{screen-bg-colour:\"a//b\";}", "Missmatched quotes in format tag attribute: '/b\";}'"},
    };
    for (const auto &[file, message] : cases) {
        write_tags(file);
        EXPECT_EQ(abort_text([] { g_free(gzoom_get_tag_bg_colour("mtag_missing")); }), message);
    }
    // The attributes of the tag looked up are read as the style tags reader reads them.
    write_tags("mtag_a{screen-bg-colour;#ffffff;}");
    EXPECT_EQ(abort_text([] { g_free(gzoom_get_tag_bg_colour("mtag_a")); }),
              "Found unexpected delimiter in Style Tag attribute ';#ffffff;'");
    // A 30-character name is the longest the zoom accepts.
    const std::string longest = "mtag_" + std::string(25, 'x');
    write_tags(longest + "{screen-bg-colour:#102030;}");
    char *value = gzoom_get_tag_bg_colour(longest.c_str());
    EXPECT_STREQ(value, "#102030");
    g_free(value);
    // With the file removed, the colour lookup aborts and names the path; it does not fall back to
    // white.
    std::remove(PPATH_ROOT "/conf/tags");
    IList_t *format = format_list({"mtag_red"});
    EXPECT_EQ(abort_text([&] { gzoom_get_row_colours(format, 1); }),
              "Cannot open style tags configuration file " PPATH_ROOT "/conf/tags");
    ilist_destroy(format);
}

// 256 tags check that every channel value from 0 to 255 parses back exactly. Each has red v, green
// 255-v and blue v, as zero-padded hex; v = 10 gives #0af50a.
TEST(GzoomColours, EveryByteValueComesBackWhole)
{
    std::string file;
    std::vector<std::string> names;
    for (int v = 0; v < 256; ++v) {
        char tag[64];
        // The longest line, for v = 255, is well under the 64 bytes of tag.
        std::snprintf(tag, sizeof tag, "mtag_v%d{screen-bg-colour:#%02x%02x%02x;}\n", v, v, 255 - v, v);
        file += tag;
        names.push_back("mtag_v" + std::to_string(v));
    }
    write_tags(file);
    IList_t *format = format_list(names);
    const std::vector<GzoomColour> colours = gzoom_get_row_colours(format, 256);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(colours[v].r, v);
        EXPECT_EQ(colours[v].g, 255 - v);
        EXPECT_EQ(colours[v].b, v);
    }
    ilist_destroy(format);
}

}  // namespace
