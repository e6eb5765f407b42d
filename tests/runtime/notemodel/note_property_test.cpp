// Properties of the note XML string over seeded random element lists: what is written reads back
// as the list (with compact 0, normalised as the format normalises it), writing is idempotent, and
// the strings are well-formed XML to xmllint. The amount text against Python's decimal module.
#include <fstream>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "note_test_util.h"

namespace {

using namespace note_test;

// A random element list and the dump its written string must read back as.
struct Generated {
    std::string expected;  // dump of the list as the reader gives it back
};

// Each generator draws from its own mt19937 seeded once, so a seed gives the same lists on every
// run.
class ListGenerator {
public:
    explicit ListGenerator(unsigned seed) : random_(seed) {}

    // Draws evenly from 0 to n-1, so below(1) is always 0.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // UTF-8 text with the bytes the writer escapes, line feeds (never two in a row, which the
    // reader would split at) and multi-byte characters. Returns the text and its character
    // boundaries (byte offsets, the text's length included).
    std::string text(std::vector<int> &boundaries)
    {
        static const char *const pieces[] = {"a",
                                             "b",
                                             "Z",
                                             "0",
                                             " ",
                                             "&",
                                             "<",
                                             ">",
                                             "/",
                                             "]",
                                             "]]>",
                                             "\n",
                                             "\xc3\xa9",
                                             "\xe2\x82\xac",
                                             "\xf0\x9d\x84\x9e",
                                             ";",
                                             "\""};
        std::string s;
        boundaries = {0};
        // One text in four is empty, the rest up to 39 pieces.
        const int n = below(4) == 0 ? 0 : below(40);
        for (int i = 0; i < n; ++i) {
            const char *piece = pieces[below(std::size(pieces))];
            // A line feed right after another is skipped, not replaced, so the text just comes out
            // one piece shorter.
            if (piece[0] == '\n' && !s.empty() && s.back() == '\n') continue;
            // "]]>" goes in as three one-byte characters with a boundary after each, so runs may
            // begin or end inside it.
            if (std::strcmp(piece, "]]>") == 0) {  // three characters
                s += "]";
                boundaries.push_back(static_cast<int>(s.size()));
                s += "]";
                boundaries.push_back(static_cast<int>(s.size()));
                s += ">";
            } else {
                s += piece;
            }
            // A boundary comes only after a whole piece, so no run starts or ends inside a
            // multi-byte character.
            boundaries.push_back(static_cast<int>(s.size()));
        }
        return s;
    }

    // Runs of one kind at character boundaries, in order and clear of each other, with the odd
    // empty run and run left open; and the runs as the reader gives them back.
    std::vector<Run> runs(const std::vector<int> &boundaries, std::vector<Run> &normalised)
    {
        std::vector<Run> runs;
        const int length = boundaries.back();
        std::size_t at = 0;
        // Each run is added with chance 2 in 3. A run starts 0 to 3 boundaries after the last one
        // ended and spans 0 to 3 more, so runs may touch but never overlap, and one spanning no
        // boundaries is empty.
        while (below(3) != 0) {
            at += below(4);
            if (at >= boundaries.size()) break;
            std::size_t end = at + below(4);
            if (end >= boundaries.size()) end = boundaries.size() - 1;
            Run r{boundaries[at], boundaries[end]};
            // Only a run reaching the text's last boundary can be left open, with end -1.
            if (end == boundaries.size() - 1 && below(3) == 0) r.end = -1;  // still open
            runs.push_back(r);
            // The reader closes an open run at the text's length and drops empty runs. With a text
            // of length 5, [2,-1) comes back as [2,5), while [5,-1) and [3,3) are dropped.
            const int end_at = r.end < 0 ? length : r.end;
            if (r.start < end_at) normalised.push_back({r.start, end_at});
            at = end;
        }
        return runs;
    }

    std::string name()
    {
        static const char letters[] = "ABCXYZabc019_- .";
        std::string s;
        // One name in ten has the maximum length GNOTE_TAG_NAME_MAX; the rest have 1 to 12
        // letters.
        const int n = below(10) == 0 ? GNOTE_TAG_NAME_MAX : 1 + below(12);
        // sizeof counts the closing NUL, which is left out of the draw.
        for (int i = 0; i < n; ++i) s += letters[below(sizeof letters - 1)];
        return s;
    }

    // A list built into note, and the dump its string must read back as with compact 0.
    std::string list(Note &note)
    {
        std::string expected;
        int last_type = 0;
        // One list in eight is empty; the rest hold 1 to 8 elements.
        const int n = below(8) == 0 ? 0 : 1 + below(8);
        for (int i = 0; i < n; ++i) {
            // Of the four types drawn, the one that is none of P, HIDE or AM goes to the default
            // case and becomes a tag.
            int type = 1 + below(4);
            if (i == 0 && type == CM_GNOTE_NOTE_TYPE_AM) type = CM_GNOTE_NOTE_TYPE_P;
            // Two amounts in a row read back with an empty paragraph between them.
            if (type == CM_GNOTE_NOTE_TYPE_AM && last_type == CM_GNOTE_NOTE_TYPE_AM) expected += "P \"\"\n";
            last_type = type;
            switch (type) {
            case CM_GNOTE_NOTE_TYPE_P:
            case CM_GNOTE_NOTE_TYPE_HIDE: {
                std::vector<int> boundaries;
                const std::string t = text(boundaries);
                NoteElement_t *p = add_paragraph(note, t, type == CM_GNOTE_NOTE_TYPE_P ? "p" : "h");
                std::vector<Run> normalised[3];
                set_runs(p, 'b', runs(boundaries, normalised[0]));
                set_runs(p, 'i', runs(boundaries, normalised[1]));
                set_runs(p, 'u', runs(boundaries, normalised[2]));
                expected += std::string(type == CM_GNOTE_NOTE_TYPE_P ? "P" : "H") + " \"" + t + "\"";
                for (int k = 0; k < 3; ++k)
                    for (const Run &r : normalised[k])
                        expected += std::string(" ") + "biu"[k] + "[" + std::to_string(r.start) + "," +
                                    std::to_string(r.end) + ")";
                expected += "\n";
                break;
            }
            case CM_GNOTE_NOTE_TYPE_AM: {
                const bool null = below(10) == 0;
                // Cents from -(10^14 - 1) to 10^14 - 1 are written as a decimal: -12345 gives
                // "-123.45", 7 gives "0.07".
                const long long cents =
                    std::uniform_int_distribution<long long>(-99999999999999LL, 99999999999999LL)(random_);
                const std::string value = (cents < 0 ? "-" : "") + std::to_string(std::llabs(cents) / 100) + "." +
                                          (std::llabs(cents) % 100 < 10 ? "0" : "") +
                                          std::to_string(std::llabs(cents) % 100);
                const int flags = below(8);
                const auto orsec = static_cast<std::int32_t>(random_());
                const auto orsecvalue = static_cast<std::int32_t>(random_());
                // Bits 0, 1 and 2 of flags give the r, n and p values.
                add_amount(note, null ? nullptr : value.c_str(), flags & 1, flags >> 1 & 1, flags >> 2 & 1, orsec,
                           orsecvalue);
                dec_t read_back;
                // The expected text comes from the same value parsed into a dec_t; a null amount
                // reads back as 0.00.
                NumericCvASC(value.c_str(), static_cast<int>(value.size()), &read_back);
                expected += "AM " + (null ? std::string("0.00") : amount_text(read_back)) + " r" +
                            std::to_string(flags & 1) + " n" + std::to_string(flags >> 1 & 1) + " p" +
                            std::to_string(flags >> 2 & 1) + " s" + std::to_string(orsec) + " v" +
                            std::to_string(orsecvalue) + "\n";
                break;
            }
            default: {
                const std::string tag_name = name();
                std::string tag_text;
                const bool has_text = below(3) != 0;
                // One text in ten has the maximum length GNOTE_TAG_TEXT_MAX. The characters hold
                // '>', '/' and quotes but never '<', so no text can form "</tag>".
                const int length = below(10) == 0 ? GNOTE_TAG_TEXT_MAX : below(20);
                for (int k = 0; has_text && k < length; ++k) tag_text += "xyz >/\"'"[below(8)];
                const int start = below(2);
                add_tag(note, tag_name.c_str(), start, has_text ? tag_text.c_str() : nullptr);
                // A tag with no text reads back with an empty text.
                expected += "TAG " + tag_name + (start ? " start" : " end") + " \"" + tag_text + "\"\n";
            }
            }
        }
        // A list that does not end in a paragraph, the empty list included, reads back with an
        // empty paragraph at its end.
        if (last_type != CM_GNOTE_NOTE_TYPE_P) expected += "P \"\"\n";  // the empty note's paragraph too
        return expected;
    }

private:
    std::mt19937 random_;
};

// The writer's string is copied out and its buffer freed with sfree.
std::string written(Note &note)
{
    char *xml = gnote_get_xml(note.data);
    std::string s = xml;
    sfree(xml);
    return s;
}

// Runs a program on a file holding text; its exit status and error output.
std::pair<int, std::string> run_on_file(std::vector<const char *> argv, const std::string &text, const char *suffix)
{
    gchar *path = nullptr;
    // The suffix follows the XXXXXX the name needs. The descriptor is closed at once, since the
    // file is then written through its path.
    const int fd = g_file_open_tmp((std::string("note-XXXXXX") + suffix).c_str(), &path, nullptr);
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    argv.push_back(path);
    argv.push_back(nullptr);
    gchar *out = nullptr, *err = nullptr;
    gint status = -1;
    const bool ran = g_spawn_sync(nullptr, const_cast<char **>(argv.data()), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &out, &err, &status, nullptr);
    EXPECT_TRUE(ran) << argv[0];
    // Standard output comes first, then error output, in one string.
    std::string output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    g_unlink(path);
    g_free(path);
    // Status 0 only when the program was started and its wait status shows success.
    return {ran && g_spawn_check_wait_status(status, nullptr) ? 0 : 1, output};
}

// Three seeds of 150 notes make 450. Each written string is read with compact 0 and compared by
// dump, then written again to check idempotence. All the strings are gathered under one <notes>
// root, so a single xmllint run checks them, and that run must print nothing.
TEST(NoteXmlProperties, WrittenListsReadBackAndAreWellFormed)
{
    std::string batch = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<notes>\n";
    int notes = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        ListGenerator generate(seed);
        for (int i = 0; i < 150; ++i, ++notes) {
            Note note;
            const std::string expected = generate.list(note);
            const std::string xml = written(note);
            Note back;
            const ReadError error = gnote_parse_xml(back.data, xml.c_str(), 0);
            ASSERT_FALSE(error) << error.message << ": " << xml;
            ASSERT_EQ(dump(back), expected) << "seed " << seed << ", note " << i << ": " << xml;
            // Writing the same read-back list twice gives the same string.
            ASSERT_EQ(written(back), written(back)) << xml;
            Note again;
            ASSERT_FALSE(gnote_parse_xml(again.data, written(back).c_str(), 0)) << xml;
            ASSERT_EQ(written(again), written(back)) << "writing is idempotent: " << xml;
            batch += xml + "\n";
        }
    }
    batch += "</notes>\n";
    const auto [status, output] = run_on_file({"/usr/bin/xmllint", "--noout"}, batch, ".xml");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    EXPECT_EQ(notes, 450);
}

// The fixed seed 42 makes the values the same on every run. Fifteen values around rounding halves,
// null and very long numbers come first, then random ones up to 400. The oracle gets one value per
// line and answers one line each, in the same order.
TEST(NoteXmlProperties, AmountTextsAgreeWithPythonDecimal)
{
    std::mt19937 random(42);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    std::vector<std::string> values = {
        "0",        "null", "0.005", "-0.005", "0.004", "-0.004",    "999.995",
        "-999.995", "1000", "-100",  "0.01",   "-1",    "99999.999", "123456789012345678901234.125",
        "-0.000001"};
    while (values.size() < 400) {
        std::string v = below(2) ? "-" : "";
        // Up to 15 integer digits with a leading digit of 1 to 9, or "0" when none, and up to 6
        // decimals, with no point when there are none.
        const int integer_digits = below(16), decimals = below(7);
        v += integer_digits ? std::to_string(1 + below(9)) : "0";
        for (int i = 1; i < integer_digits; ++i) v += static_cast<char>('0' + below(10));
        if (decimals) v += ".";
        for (int i = 0; i < decimals; ++i) v += static_cast<char>('0' + below(10));
        values.push_back(v);
    }
    std::string requests;
    for (const std::string &v : values) requests += v + "\n";
    const auto [status, output] = run_on_file({"/usr/bin/python3", AMOUNT_ORACLE}, requests, ".txt");
    ASSERT_EQ(status, 0) << output;
    std::istringstream lines(output);
    for (const std::string &v : values) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected)) << v;
        dec_t value;
        // The word "null" stands for a null value rather than a number to parse.
        if (v == "null")
            value.dec_pos = DECPOSNULL;
        else
            ASSERT_EQ(NumericCvASC(v.c_str(), static_cast<int>(v.size()), &value), 0) << v;
        char *text = gnote_format_amount(&value);
        EXPECT_EQ(text, expected) << v;
        sfree(text);
    }
}

}  // namespace
