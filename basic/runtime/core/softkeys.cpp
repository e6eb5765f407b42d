// Soft-key label sets, read once at start-up from the site's soft-key file.
#include "softkeys.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mem_mgt.h"
#include "message.h"

// Head of the list of label sets, kept in file order by append_set; the first set read is the one
// default_keyset returns, and freekeysets empties the list.
KeySet_t *keysets;

namespace {

constexpr int SOFTKEY_ERROR = 200;
// A longer line reaches the loop in LoadKeySets as several pieces, and each piece counts as a line
// of its own and is parsed as a set line.
constexpr int LINE_PIECE = 1024;  // lines are read in pieces of at most 1023 characters

// A carriage return also ends a line, so a file with CR LF line ends parses like one with LF
// alone.
bool end_of_line(const char *p) { return *p == '\0' || *p == '\n' || *p == '\r'; }

bool blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_space(const char *p)
{
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// The tail is found by walking the whole list each time, so sets stay in file order and the first
// one read stays at the head.
void append_set(KeySet_t *set)
{
    KeySet_t **tail = &keysets;
    while (*tail) tail = &(*tail)->next;
    *tail = set;
}

// One set line: name, a colon, then comma-separated key definitions.
KeySet_t *parse_set(const char *p, int line)
{
    // The name runs from the first non-space character up to the first space, tab or end of line;
    // a colon must come somewhere after it.
    const char *name = p;
    while (!end_of_line(p) && !blank(*p)) ++p;
    auto *set = Calloc(1, KeySet_t);
    set->name = copy_text(std::string_view(name, static_cast<std::size_t>(p - name)));
    // Keep the set reachable while parsing, so an error stops the run with nothing leaked.
    append_set(set);

    // Anything between the name and the colon is skipped; reaching the end of the line first is
    // reported by check_eos_and_err.
    while (*p != ':') {
        check_eos_and_err(p, line);
        ++p;
    }
    ++p;
    for (;;) {
        // Any text before the key number is skipped, so nothing but digits is read as the key.
        while (!std::isdigit(static_cast<unsigned char>(*p))) {
            check_eos_and_err(p, line);
            ++p;
        }
        long key = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // Digits stop adding once key reaches 1000000, so a very long number cannot overflow
            // the long; such a key then fails the range check below.
            if (key < 1000000) key = key * 10 + (*p - '0');
            ++p;
        }
        // The key is an index into labels and a bit of defined, so it must lie below NUM_SOFTKEYS.
        if (key >= NUM_SOFTKEYS)
            Xerror(SOFTKEY_ERROR, "SOFTKEY: Bad function key # %d - ln %d", static_cast<int>(key), line);
        while (blank(*p)) ++p;
        check_eos_and_err(p, line);
        if (*p != '"')
            Xerror(SOFTKEY_ERROR, "SOFTKEY: Missing opening quote for key %d - ln %d", static_cast<int>(key), line);
        // The label is everything up to the next double quote; there is no escape, so a label
        // cannot hold a quote.
        const char *label = ++p;
        while (*p != '"') {
            check_eos_and_err(p, line);
            ++p;
        }
        // A key given twice in one set keeps its last label, and the earlier copy is freed first.
        DPS_FREE(set->labels[key]);
        set->labels[key] = copy_text(std::string_view(label, static_cast<std::size_t>(p - label)));
        // One bit per defined key: key 3, for example, sets 0x8.
        set->defined |= 1 << key;
        // Spaces, tabs and the line end after the closing quote are skipped, so a definition
        // followed by nothing ends the set; otherwise a comma must introduce the next definition.
        p = skip_space(p + 1);
        if (*p == '\0') return set;
        if (*p != ',') Xerror(SOFTKEY_ERROR, "SOFTKEY: Missing comma for next key def - ln %d.", line);
        ++p;
    }
}

}  // namespace

int check_eos_and_err(const char *p, int line_number)
{
    // An end of line is reported through Xerror with the line number; otherwise 0 is returned.
    if (end_of_line(p)) Xerror(SOFTKEY_ERROR, "SOFTKEY: Unexpected EOS Line - %d", line_number);
    return 0;
}

int LoadKeySets(const char *path)
{
    // The "e" in the mode opens the file close-on-exec, and unique_ptr closes it when the function
    // leaves.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "re"), std::fclose);
    if (!file) Xerror(SOFTKEY_ERROR, "SOFTKEY: could not find label configuration '%s'", path);
    char piece[LINE_PIECE];
    int line = 0;
    int count = 0;
    while (std::fgets(piece, sizeof piece, file.get())) {
        ++line;
        const char *p = skip_space(piece);
        // Empty lines and lines whose first non-space character is '#' are skipped and do not
        // count as sets.
        if (*p == '\0' || *p == '#') continue;
        parse_set(p, line);
        ++count;
    }
    // The number of set lines parsed; start_program aborts when it is below 1.
    return count;
}

KeySet_t *FindKeySet(const char *name)
{
    // A linear search by exact name: if two sets share a name, the first one read is returned and
    // the later one is never found.
    for (KeySet_t *set = keysets; set; set = set->next)
        if (std::strcmp(set->name, name) == 0) return set;
    return nullptr;
}

KeySet_t *default_keyset() { return keysets; }

void freekeysets()
{
    // Every label, the name and the set itself are freed, and keysets is left null.
    while (KeySet_t *set = keysets) {
        keysets = set->next;
        for (char *&label : set->labels) DPS_FREE(label);
        DPS_FREE(set->name);
        sfree(set);
    }
}
