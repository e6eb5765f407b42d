// The assembler of zasm, also linked into tests that assemble their programs in-process.
#include "zasm_assembler.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mem_mgt.h"
#include "numerics.h"
#include "op_codes.h"
#include "zasm_text.h"

namespace {

// This is shared state read by fail: assemble_text sets source_name before parsing, and parse,
// lay_out and assemble each set source_line, so every error names the line of the item being
// handled.
std::string source_name = "-";
int source_line;

[[noreturn]] void fail(const std::string &message)
{
    throw ztools::AssemblyError("zasm: " + source_name + ":" + std::to_string(source_line) + ": " + message);
}

struct Operand {
    char tag = 0;
    std::string text;      // n, r, s: the text; l: the label name
    std::int64_t num = 0;  // I, P, c, i, p; l: an explicit index
    // Set for the form "l:#N": the number is written as given, with no label lookup and no
    // subtraction of code_root.
    bool explicit_index = false;
};

enum class Kind { shebang, header, rawheader, noheader, record, data, nop, bytes, section, label };

// There is one Item per non-empty line, except a section Item, which also takes in every raw line
// up to its ".end".
struct Item {
    Kind kind;
    int line = 0;
    unsigned op = 0;
    std::vector<Operand> operands;
    std::vector<std::string> words;  // header fields, "*" for a computed one
    std::string text;                // shebang, raw header, section body, raw bytes, label name
};

// ---- reading the text ----

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text starting at s[i] (the opening quote); i ends after the closing quote.
std::string unquote(const std::string &s, std::size_t &i)
{
    // Worked example: for s = "a\x41" with i = 0, 'a' is copied, "\x41" gives 4*16+1 = 0x41 ('A'),
    // and i ends at 7, just past the closing quote, with the result "aA".
    std::string out;
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the loop and is reported as unterminated text.
        if (++i >= s.size()) break;
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            int hi = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) fail("\\x needs two hexadecimal digits");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: fail(std::string("unknown escape \\") + s[i]);
        }
    }
    fail("unterminated quoted text");
}

// Splits a line into words; a word may hold quoted parts; ";" outside quotes starts a comment.
// Each word comes back decoded, with quoted[k] telling whether it held a quoted part.
std::vector<std::string> split(const std::string &line, std::vector<bool> &quoted)
{
    std::vector<std::string> words;
    quoted.clear();
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // A ";" starts a comment only at the start of a word; inside a word such as a;b it stays
        // part of the word, and inside quotes unquote copies it.
        if (i >= line.size() || line[i] == ';') return words;
        std::string w;
        bool q = false;
        // A word ends only at whitespace outside quotes, and quoted and bare parts join up: s:"a
        // b" becomes the single word "s:a b", with quoted set.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] == '"') {
                w += unquote(line, i);
                q = true;
            } else {
                w += line[i++];
            }
        }
        words.push_back(w);
        quoted.push_back(q);
    }
}

// strtoll with base 0 accepts decimal, 0x hexadecimal and leading-0 octal. errno catches overflow
// of long long, and the *end check rejects trailing characters, so "12x" fails as a bad number.
std::int64_t number(const std::string &text, std::int64_t low, std::int64_t high)
{
    if (text.empty()) fail("missing number");
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') fail("bad number " + text);
    if (v < low || v > high) fail("number out of range " + text);
    return v;
}

Operand operand(const std::string &word)
{
    // The tag is the single letter before the ':', as in "i:5", and the value is everything after
    // it, which may be empty.
    if (word.size() < 2 || word[1] != ':') fail("operand needs a tag: " + word);
    Operand o;
    o.tag = word[0];
    std::string value = word.substr(2);
    switch (o.tag) {
    case 'I':
    case 'P': o.num = number(value, INT64_MIN, INT64_MAX); break;
    case 'c':
    case 'i':
    case 'p': o.num = number(value, 0, 255); break;
    case 'l':
        if (!value.empty() && value[0] == '#') {
            // An explicit index is limited to signed 32 bits because it is written as a 4-byte
            // field.
            o.num = number(value.substr(1), INT32_MIN, INT32_MAX);
            o.explicit_index = true;
        } else {
            if (value.empty()) fail("missing label name");
            o.text = value;
        }
        break;
    case 'n':
    case 'r':
    case 's':
        // The n, r and s texts are written with a NUL terminator, so an embedded NUL would cut
        // them short when read back.
        if (value.find('\0') != std::string::npos) fail("a text operand cannot hold a NUL byte");
        o.text = value;
        break;
    default: fail(std::string("unknown operand tag ") + o.tag);
    }
    return o;
}

// Word 0 is the ".bytes" directive itself. Quoted words are added as they are, and bare words as
// one byte each: `.bytes 0x41 "bc"` gives "Abc".
std::string raw_bytes(const std::vector<std::string> &words, const std::vector<bool> &quoted)
{
    std::string out;
    for (std::size_t k = 1; k < words.size(); ++k) {
        if (quoted[k])
            out += words[k];
        else
            out += static_cast<char>(number(words[k], 0, 255));
    }
    return out;
}

std::vector<Item> parse(std::istream &in)
{
    std::vector<Item> items;
    std::string line;
    std::vector<bool> quoted;
    source_line = 0;
    while (std::getline(in, line)) {
        ++source_line;
        std::vector<std::string> w = split(line, quoted);
        if (w.empty()) continue;
        Item it;
        it.line = source_line;
        const std::string &head = w[0];
        if (head == ".shebang") {
            // The text is taken from the raw line, not from the split words, so spaces, quotes and
            // ";" survive; 8 is the length of ".shebang", and only the spaces after it are
            // skipped.
            auto at = line.find(".shebang") + 8;
            while (at < line.size() && line[at] == ' ') ++at;
            it.kind = Kind::shebang;
            it.text = line.substr(at);
        } else if (head == ".header") {
            it.kind = Kind::header;
            it.words.assign(w.begin() + 1, w.end());
        } else if (head == ".rawheader") {
            if (w.size() != 2) fail(".rawheader takes one quoted text");
            it.kind = Kind::rawheader;
            it.text = w[1];
        } else if (head == ".noheader") {
            it.kind = Kind::noheader;
        } else if (head == ".bytes") {
            it.kind = Kind::bytes;
            it.text = raw_bytes(w, quoted);
        } else if (head == ".NOP") {
            it.kind = Kind::nop;
        } else if (head == ".data") {
            it.kind = Kind::data;
            for (std::size_t k = 1; k < w.size(); ++k) {
                Operand o = operand(w[k]);
                if (o.tag != 'n' && o.tag != 's') fail("a data list holds n and s items only");
                it.operands.push_back(o);
            }
        } else if (w.size() == 1 && head.size() > 1 && head.back() == ':' && !quoted[0]) {
            // A label is a line of a single unquoted word that ends in ':' and is at least two
            // characters long, so "L12:" defines "L12".
            it.kind = Kind::label;
            it.text = head.substr(0, head.size() - 1);
        } else if (OP_CODE(head.c_str()) != o__NOP && ztools::is_section_op(OP_CODE(head.c_str()))) {
            if (w.size() != 1) fail(head + " stands alone on its line; its lines follow until .end");
            it.kind = Kind::section;
            it.op = OP_CODE(head.c_str());
            bool ended = false;
            while (std::getline(in, line)) {
                ++source_line;
                if (line == ".end") {
                    ended = true;
                    break;
                }
                it.text += line + "\n";
            }
            if (!ended) fail(head + " section without .end");
        } else {
            unsigned op = OP_CODE(head.c_str());
            // The code treats an o__NOP result from OP_CODE as an unknown name. The ".NOP"
            // directive has already been handled above.
            if (op == o__NOP) fail("unknown op " + head);
            // A .data record must go through the .data branch, which admits n and s items only.
            if (op == o__data) fail(".data is written as .data ITEMS");
            it.kind = Kind::record;
            it.op = op;
            for (std::size_t k = 1; k < w.size(); ++k) it.operands.push_back(operand(w[k]));
        }
        items.push_back(std::move(it));
    }
    return items;
}

// ---- assembling ----

bool is_start(unsigned op) { return op == o__nfunc || op == o__proc || op == o__sfunc; }

// These are first-pass totals, used for the computed header fields and for resolving labels before
// any bytes are written.
struct Layout {
    std::map<std::string, std::int64_t> labels;  // label -> code-word index from the code start
    std::map<std::string, int> routine_index;    // as the loader numbers routines
    std::uint64_t code_words = 0;
    std::uint64_t decimals[3] = {};  // constants, data lists, locals
    std::uint64_t chars[3] = {};
    std::uint64_t struct_bytes = 0;
};

Layout lay_out(const std::vector<Item> &items)
{
    Layout l;
    for (const Item &it : items) {
        source_line = it.line;
        if (it.kind == Kind::label) {
            // A label takes the code-word count at its place, which is the index of the next
            // record. Defining the same name twice fails.
            if (!l.labels.emplace(it.text, static_cast<std::int64_t>(l.code_words)).second)
                fail("label defined twice: " + it.text);
            continue;
        }
        if (it.kind != Kind::record) continue;
        // Each record takes one code word for its op plus one for each operand: a record with 3
        // operands advances code_words by 4.
        l.code_words += 1 + it.operands.size();
        for (const Operand &o : it.operands) {
            // Routines are numbered in the order their names first appear in r operands; emplace
            // ignores repeats, so the first one seen is routine 0.
            if (o.tag == 'r') l.routine_index.emplace(o.text, static_cast<int>(l.routine_index.size()));
            if (o.tag == 'n') ++l.decimals[0];
            if (o.tag == 's') l.chars[0] += o.text.size() + 1;
        }
        // Only a routine-start record with exactly 7 operands adds its operands 1 to 5 to the
        // counts, and a negative count adds 0.
        if (is_start(it.op) && it.operands.size() == 7) {
            auto count = [&](int k) {
                return it.operands[k].num < 0 ? 0 : static_cast<std::uint64_t>(it.operands[k].num);
            };
            l.decimals[1] += count(1);
            l.chars[1] += count(2);
            l.decimals[2] += count(3);
            l.chars[2] += count(4);
            l.struct_bytes += count(5);
        }
    }
    return l;
}

void put_be(std::string &out, std::uint64_t v, int bytes)
{
    // The most significant byte comes first: v = 0x0102 with bytes = 4 gives 00 01 02 in its last
    // three bytes, after a leading 00.
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string header_line(const std::vector<std::string> &given, const Layout &l, const std::string &name,
                        const std::string &key)
{
    std::vector<std::string> computed = {
        ztools::DEFAULT_ISSUE,
        "70",
        std::to_string(l.code_words),
        std::to_string(l.decimals[0]),
        std::to_string(l.decimals[1]),
        std::to_string(l.decimals[2]),
        std::to_string(l.chars[0]),
        std::to_string(l.chars[1]),
        std::to_string(l.chars[2]),
        std::to_string(l.struct_bytes),
        "0",
        std::to_string(key.size()),
        key,
        "0",
        ztools::DEFAULT_UNUSED15,
        name,
    };
    std::vector<std::string> fields = given;
    // A ".header" with no words, or the default header, uses every computed field.
    if (fields.empty()) fields.assign(computed.size(), "*");
    std::string out;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k) out += ' ';
        // A "*" takes the computed value at its position, but a "*" beyond the 16 computed fields
        // is written as it stands. The number of given fields may differ from 16.
        out += (fields[k] == "*" && k < computed.size()) ? computed[k] : fields[k];
    }
    return out;
}

std::string assemble(const std::vector<Item> &items, const std::string &name, const std::string &key)
{
    Layout l = lay_out(items);
    std::string out;
    bool have_header = false;
    for (const Item &it : items)
        have_header |= it.kind == Kind::header || it.kind == Kind::rawheader || it.kind == Kind::noheader;

    std::int64_t position = 0, code_root = 0;
    bool header_done = false;
    // The default header is written once, before the first item that is not a shebang, so a
    // leading shebang stays the first line. The call after the loop covers input made only of
    // shebangs, or empty input.
    auto default_header = [&] {
        if (!have_header && !header_done) out += header_line({}, l, name, key) + "\n";
        header_done = true;
    };
    for (const Item &it : items) {
        source_line = it.line;
        if (it.kind != Kind::shebang) default_header();
        switch (it.kind) {
        case Kind::shebang: out += it.text + "\n"; break;
        case Kind::header: out += header_line(it.words, l, name, key) + "\n"; break;
        case Kind::rawheader: out += it.text + "\n"; break;
        case Kind::label:
        case Kind::noheader: break;
        // A .NOP is a single zero byte with no newline.
        case Kind::nop: out += '\0'; break;
        case Kind::bytes: out += it.text; break;
        case Kind::section:
            // A section is its op byte followed by its body exactly as read; the body's own final
            // "\n" ends it.
            out += static_cast<char>(it.op);
            out += it.text;
            break;
        case Kind::data:
            out += static_cast<char>(o__data);
            for (const Operand &o : it.operands) {
                out += o.tag;
                out += o.text;
                out += '\0';
            }
            out += '\n';
            break;
        case Kind::record: {
            out += static_cast<char>(it.op);
            for (const Operand &o : it.operands) {
                out += o.tag;
                switch (o.tag) {
                case 'I':
                case 'P': put_be(out, static_cast<std::uint64_t>(o.num), 8); break;
                case 'c':
                case 'i':
                case 'p': out += static_cast<char>(o.num); break;
                case 'l': {
                    std::int64_t n = o.num;
                    if (!o.explicit_index) {
                        auto at = l.labels.find(o.text);
                        if (at == l.labels.end()) fail("undefined label " + o.text);
                        // Labels are resolved against code_root as it stands at this record: a
                        // label at word 40 with code_root 10 is written as 30.
                        n = at->second - code_root;
                    }
                    // Casting through int32 keeps the two's-complement bits in 4 bytes, so -1 is
                    // written as FF FF FF FF.
                    put_be(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)), 4);
                    break;
                }
                // An n, r or s operand is written as its text followed by a NUL.
                default: out += o.text; out += '\0';
                }
            }
            out += '\n';
            // The loader counts labels from the entry of routine 0 once that routine has started.
            if (is_start(it.op) && !it.operands.empty() && it.operands[0].tag == 'r' &&
                l.routine_index.at(it.operands[0].text) == 0)
                code_root = position;
            // code_root was set to this record's position before position moves on, and only after
            // its own operands were written, so its own l operands use the previous root. position
            // advances exactly as code_words does in lay_out, so label values and record positions
            // agree.
            position += 1 + static_cast<std::int64_t>(it.operands.size());
            break;
        }
        }
    }
    default_header();
    return out;
}

}  // namespace

namespace ztools {

std::string assemble_text(std::istream &in, const std::string &source, const std::string &name)
{
    // The library's numeric-system key, made here rather than through its globals, which a test
    // program's run-time owns.
    int length = 0;
    // The key is built from length bytes, so embedded NULs are kept, and the buffer is then
    // released with sfree.
    char *made = CheckNumericGenerate(&length, NUMSYS_KEY_CONSTANT);
    const std::string key(made, static_cast<std::size_t>(length));
    sfree(made);
    // source_name must be set before parse runs, because fail reads it for any error in the text.
    source_name = source;
    return assemble(parse(in), name, key);
}

}  // namespace ztools
