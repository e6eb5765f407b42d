// The quoting setting IPQE$ relies on through the whole session. IPQE$ doubles a quote and leaves
// a backslash as it stands, which keeps a value inside its quotes only while the server reads a
// backslash in a literal as itself (standard_conforming_strings on). The connect makes that the
// session's start-up value, but a connection made without it (through a pooler that takes no
// options) returns to the server's, role's or database's value at a RESET ALL or DISCARD ALL, and
// a ROLLBACK undoes a SET. libpq keeps a copy of the setting that the server (and a pooler in
// session mode) reports at every change, so it is read before every statement and set on again.
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "gdata.h"
#include "libpq_calls.h"
#include "pg_internal.h"

namespace {

constexpr const char *SETTING = "standard_conforming_strings";

bool reads_escapes(PGconn *conn)
{
    const char *value = conn ? libpq().PQparameterStatus(conn, SETTING) : nullptr;
    return value && std::strcmp(value, "off") == 0;
}

// ---- What a program's statement text does with the setting ----------------------------------------
//
// The text is read as the server reads it with the setting on, which it is whenever the run-time
// still keeps it: a value IPQE$ put between quotes stays inside its literal, so a value that holds
// the setting's name cannot make the setting the program's choice.

struct Token {
    enum Kind { word, literal, other } kind;
    std::string text;  // a word (quoted or not) in lower case, a literal's content, one character
};

std::string lower(std::string text)
{
    for (char &c : text) c = g_ascii_tolower(c);
    return text;
}

bool word_start(unsigned char c) { return g_ascii_isalpha(c) || c == '_' || c >= 0x80; }
bool word_part(unsigned char c) { return word_start(c) || g_ascii_isdigit(c) || c == '$'; }

// A text between quote characters from p (on the opening one) to past the closing one: a doubled
// quote stands for one, and with escapes a backslash takes the next character along.
const char *quoted(const char *p, char quote, bool escapes, std::string &content)
{
    for (++p; *p; ++p) {
        if ((escapes && *p == '\\' && p[1]) || (*p == quote && p[1] == quote))
            content += *++p;
        else if (*p == quote)
            return p + 1;
        else
            content += *p;
    }
    return p;
}

// A dollar-quoted text from p (on its first "$"), or null when none starts there ("$1").
const char *dollar_quoted(const char *p, std::string &content)
{
    const char *tag_end = p + 1;
    if (word_start(static_cast<unsigned char>(*tag_end)))
        while (*tag_end != '$' && word_part(static_cast<unsigned char>(*tag_end))) ++tag_end;
    if (*tag_end != '$') return nullptr;
    const std::string tag(p, tag_end + 1);
    const char *end = std::strstr(tag_end + 1, tag.c_str());
    if (!end) return p + std::strlen(p);
    content.assign(tag_end + 1, end);
    return end + tag.size();
}

// Past a comment from p: "--" to the line's end, or "/*" to its "*/" (they nest).
const char *comment_end(const char *p)
{
    if (p[0] == '-') return p + std::strcspn(p, "\n");
    int depth = 0;
    for (; *p; ++p) {
        if (p[0] == '/' && p[1] == '*') {
            ++depth;
            ++p;
        } else if (p[0] == '*' && p[1] == '/') {
            ++p;
            if (--depth == 0) return p + 1;
        }
    }
    return p;
}

std::vector<Token> tokens(const char *p)
{
    std::vector<Token> out;
    while (*p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char next = p[1];
        if (g_ascii_isspace(c)) {
            ++p;
            continue;
        }
        if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
            p = comment_end(p);
            continue;
        }
        Token t{Token::literal, {}};
        const char *end = nullptr;
        if (c == '\'')
            p = quoted(p, '\'', false, t.text);
        else if ((c == 'e' || c == 'E') && next == '\'')
            p = quoted(p + 1, '\'', true, t.text);
        else if (std::strchr("bBxXnN", c) && next == '\'')
            p = quoted(p + 1, '\'', false, t.text);
        else if ((c == 'u' || c == 'U') && next == '&' && p[2] == '\'')
            p = quoted(p + 2, '\'', false, t.text);
        else if (c == '$' && (end = dollar_quoted(p, t.text)))
            p = end;
        else if (c == '"' || ((c == 'u' || c == 'U') && next == '&' && p[2] == '"')) {
            t.kind = Token::word;
            p = quoted(c == '"' ? p : p + 2, '"', false, t.text);
        } else if (word_start(c)) {
            t.kind = Token::word;
            while (word_part(static_cast<unsigned char>(*p))) t.text += *p++;
        } else {
            t.kind = Token::other;
            t.text = *p++;
        }
        t.text = lower(std::move(t.text));
        out.push_back(std::move(t));
    }
    return out;
}

// Whether the text sets or resets the setting: its name after SET or RESET (SET SESSION, SET
// LOCAL, ALTER ... SET) or as set_config's first argument.
bool sets_quoting(const char *sql)
{
    const std::vector<Token> t = tokens(sql);
    auto is = [&](std::size_t i, Token::Kind kind, const char *text) {
        return i < t.size() && t[i].kind == kind && t[i].text == text;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (is(i, Token::word, "set") || is(i, Token::word, "reset")) {
            const bool scope = is(i + 1, Token::word, "session") || is(i + 1, Token::word, "local");
            if (is(i + 1 + scope, Token::word, SETTING)) return true;
        }
        if (is(i, Token::word, "set_config") && is(i + 1, Token::other, "(") && is(i + 2, Token::literal, SETTING))
            return true;
    }
    return false;
}

}  // namespace

bool pg_literal_backslashes(PGconn *conn, std::string *error, bool *set_on)
{
    if (!reads_escapes(conn)) return true;
    const int handle = conngethdl(conn);
    if (handle && contab[handle].program_quoting) return true;
    PGresult *res = pg_exec(conn, "SET standard_conforming_strings = on");
    const bool ok = libpq().PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok && error) *error = res ? libpq().PQresultErrorMessage(res) : libpq().PQerrorMessage(conn);
    libpq().PQclear(res);
    if (!ok) return false;
    if (set_on) *set_on = true;
    if (handle) pg_log_literal_backslashes(handle);
    return true;
}

void pg_log_literal_backslashes(int handle)
{
    if (contab[handle].quoting_logged) return;
    contab[handle].quoting_logged = true;
    mlog(0, "standard_conforming_strings was off on connection %d; set on", handle);
}

void pg_note_program_quoting(PGconn *conn, const char *sql)
{
    if (!strcasestr(sql, SETTING)) return;
    const int handle = conngethdl(conn);
    if (handle && sets_quoting(sql)) contab[handle].program_quoting = true;
}
