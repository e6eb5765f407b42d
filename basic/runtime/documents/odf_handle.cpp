// The insertion handle: its registry of tokens and values, the conversions done when a value is
// registered, and the IINSERT_OO_ intrinsics. See odf_insert.h.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <glib.h>

#include "applications.h"
#include "cases.h"
#include "gdata.h"
#include "maths.h"
#include "message.h"
#include "misc.h"
#include "numerics.h"
#include "odf_insert.h"
#include "odf_package.h"
#include "read_error.h"
#include "style_tags.h"

using intr::arg;

namespace {

// The chain of live handles. A program holds a handle as a number; only a number found here is
// ever used as one.
InsertOoHandle_t *first_handle = nullptr;

bool logging() { return global_data && global_data->log_level_lumbas >= 1; }

// Only trailing whitespace is removed; leading spaces stay, so "  A \n" becomes "  A". The cast to
// unsigned char keeps std::isspace defined for bytes above 0x7F.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Both helpers copy argument i into an owned string. Argument 0 is always the handle number, so
// text arguments start at index 1.
std::string text_arg(int nargs, int last, int i) { return std::string(intr::text(arg(nargs, last, i))); }
std::string trimmed_arg(int nargs, int last, int i) { return std::string(trimmed(intr::text(arg(nargs, last, i)))); }

// The number is looked up on the chain of live handles before use. The intrinsic's name goes into
// the abort message when the number is not found there.
InsertOoHandle_t *handle_arg(int nargs, int last, const char *intrinsic)
{
    return insert_oo_live_handle(intr::long_integer(arg(nargs, last, 0)), intrinsic);
}

// The token of a value to register: trimmed, and not empty, since an empty token would be found
// everywhere and its replacement would never end.
std::string token_arg(int nargs, int last, const char *intrinsic)
{
    std::string token = trimmed_arg(nargs, last, 1);
    if (token.empty()) Abort("Empty token passed to %s", intrinsic);
    return token;
}

// Accepts only a real argument passed as a reference with a numeric cell, because insert_oo_do
// writes its results back through the returned pointer. A literal or a text argument raises error
// 202.
dec_t *numeric_variable(int nargs, int last, int i, const char *intrinsic)
{
    Stack &e = arg(nargs, last, i);
    if (e.s_t != real || !(e.flags & stk_ref) || !e.s_c.C_N)
        Xerror(202, "%s: argument must be a numeric variable", intrinsic);
    return e.s_c.C_N;
}

// Only the text and tags are set here. Callers set amount, paragraph, justify or tag_name
// afterwards, and insert_oo_add_item sets type and sequence.
std::unique_ptr<InsertOoValue_t> new_value(std::string text, InsertOoTagList tags = {})
{
    auto value = std::make_unique<InsertOoValue_t>();
    value->text = std::move(text);
    value->tags = std::move(tags);
    return value;
}

// ---- Text conversion ------------------------------------------------------------------------------

constexpr int MAX_SPACES = 1000000;
// These bytes are written in place of each byte that does not start an acceptable sequence.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of text whose code point XML
// allows, or 0.
std::size_t utf8_length(std::string_view text)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The lead byte fixes the length. 0xC0 and 0xC1 are refused because they could only give
    // overlong two-byte forms, and lead bytes above 0xF4 would pass 0x10FFFF. ASCII bytes, control
    // characters included, count as length 1; the caller decides what to do with them.
    const unsigned char c = b(0);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is refused rather than read past the end.
    if (text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        // Each continuation byte must have the form 10xxxxxx and adds its six low bits. For
        // example, E2 82 AC gives cp = 2, then 0x82, then 0x20AC, with n = 3.
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    // Surrogates and U+FFFE and U+FFFF are refused as well, so the caller writes the replacement
    // in place of their first byte.
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
    return n;
}

// A relative path as seen from the working directory now; other paths as they are. Links are
// not resolved: the shared files' rules look at them where they lie.
std::string absolute_path(std::string path)
{
    // An empty path stays empty, so insert_oo_do can still treat an empty target as "use the
    // source". If the working directory cannot be read, the path is returned unchanged. For
    // example, "doc.odt" with the working directory at /home/u becomes "/home/u/doc.odt".
    if (path.empty() || path.front() == '/') return path;
    std::error_code failed;
    const std::filesystem::path here = std::filesystem::current_path(failed);
    return failed ? path : (here / path).string();
}

// ---- Picture numbers ------------------------------------------------------------------------------

// The numbers held, made anew where a fill has moved them on since.
void count_numbers(InsertOoPictures_t &pictures)
{
    // numbers is rebuilt from every picture value held under every file key, and only when
    // insert_oo_fill has marked it stale.
    if (!pictures.stale) return;
    pictures.numbers.clear();
    for (const auto &[file, values] : pictures.files)
        for (const auto &[place, value] : values) pictures.numbers.insert(value->picture);
    pictures.stale = false;
}

// token goes: its picture values no longer give numbers.
void forget_pictures(InsertOoPictures_t &pictures, const InsertOoToken_t &token)
{
    // Only graphic values take part. Each one is found by its file text and justify, and then by
    // its place, the token's made number plus the value's sequence.
    for (const auto &v : token.values) {
        if (v->type != IOO_TP_GRAPHIC) continue;
        const auto file = pictures.files.find({v->text, v->justify});
        if (file == pictures.files.end() || !file->second.erase({token.made, v->sequence})) continue;
        // Once no value uses a file, its key goes too, so a later value for that file gets a fresh
        // number.
        if (file->second.empty()) pictures.files.erase(file);
        // One entry for the picture number is erased, and only while numbers is current. A stale
        // set is rebuilt by count_numbers before it is used again.
        if (const auto n = pictures.numbers.find(v->picture); !pictures.stale && n != pictures.numbers.end())
            pictures.numbers.erase(n);
    }
}

// ---- Intrinsics -----------------------------------------------------------------------------------

void insert_oo_create(int nargs, int, Stack *result)
{
    // A handle takes no arguments. Its tags come from the style tag file that insert_oo_new_handle
    // reads.
    if (nargs != 0) Abort("insert_oo_create may not have any parameters");
    if (logging()) _mlog(1, 1, "Do insert_oo_create");
    InsertOoHandle_t *handle = insert_oo_new_handle();
    // The handle's address is the number the program holds. insert_oo_find_handle turns it back
    // into a pointer only when it matches a live handle.
    intr::set_number(result, reinterpret_cast<long>(handle));
    // Tracked with the application, so that one left at its end is reported and freed there.
    if (current_application && current_application->app)
        AppIlistAdd(current_application->app, APP_HANDLE_OODOC, reinterpret_cast<std::uintptr_t>(handle),
                    current_application->name, src_line_number, src_file_index);
}

void insert_oo_destroy(int nargs, int last, Stack *result)
{
    if (nargs != 1) Abort("insert_oo_destroy must have one parameter");
    if (logging()) _mlog(1, 1, "Do insert_oo_destroy");
    // The number is checked against the chain before the handle is freed; an unknown number aborts
    // here.
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_destroy");
    intr::set_number(result, insert_oo_free_handle(handle));
    // The address is dropped from every application's list, whichever one recorded it. Only the
    // number is used here, never the freed handle itself.
    for (Application_t *ap = applications; ap; ap = ap->next)
        if (ap->app) AppIlistDel(ap->app, reinterpret_cast<std::uintptr_t>(handle));
}

void insert_oo_add_text(int nargs, int last)
{
    if (nargs != 3 && nargs != 4) Abort("insert_oo_add_text must have three or four parameters");
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_add_text");
    const std::string token = token_arg(nargs, last, "iinsert_oo_add_text");
    const std::string text = text_arg(nargs, last, 2);
    // The fourth argument is an optional comma-separated list of tag names.
    const std::string tags = nargs == 4 ? text_arg(nargs, last, 3) : std::string();
    if (logging()) {
        if (nargs == 4)
            _mlog(1, 1, "Do iinsert_oo_add_text %s '%s' '%s'", token.c_str(), text.c_str(), tags.c_str());
        else
            _mlog(1, 1, "Do iinsert_oo_add_text %s '%s'", token.c_str(), text.c_str());
    }
    // The tag names are resolved against this handle's tags, and an unknown name aborts before
    // anything is registered.
    InsertOoTagList list = nargs == 4 ? insert_oo_get_attribute(handle, tags) : InsertOoTagList{};
    // The text is stored already converted to ODF markup, so the fill can put it into the part as
    // it is.
    insert_oo_add_item(handle, new_value(insert_oo_parse_text(text), std::move(list)), IOO_TP_TEXT, token);
}

void insert_oo_add_note(int nargs, int last)
{
    if (nargs < 3 || nargs > 6) Abort("insert_oo_add_note may have three, four, five or six parameters");
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_add_note");
    const std::string token = token_arg(nargs, last, "iinsert_oo_add_note");
    auto value = new_value(trimmed_arg(nargs, last, 2));
    // Optional arguments are positional: the fourth gives amount, the fifth paragraph and the
    // sixth tag_name. A call cannot give a later one without the earlier ones.
    if (nargs >= 4) value->amount = static_cast<std::uint32_t>(intr::integer(arg(nargs, last, 3)));
    if (nargs >= 5) value->paragraph = static_cast<std::uint32_t>(intr::integer(arg(nargs, last, 4)));
    if (nargs == 6) value->tag_name = trimmed_arg(nargs, last, 5);
    if (logging()) {
        if (nargs == 3)
            _mlog(1, 1, "Do iinsert_oo_add_note %s '%s'", token.c_str(), value->text.c_str());
        else if (nargs < 6)
            _mlog(1, 1, "Do iinsert_oo_add_note %s '%s' Amount Flag=%d", token.c_str(), value->text.c_str(),
                  static_cast<int>(value->amount));
        else
            _mlog(1, 1, "Do iinsert_oo_add_note %s '%s' Amount Flag=%d Tag Name='%s'", token.c_str(),
                  value->text.c_str(), static_cast<int>(value->amount), value->tag_name->c_str());
    }
    insert_oo_add_item(handle, std::move(value), IOO_TP_NOTE, token);
}

// IINSERT_OO_ADD_NUMERIC and IINSERT_OO_ADD_MONEY: money is grouped by thousands.
void add_number(int nargs, int last, std::uint32_t type, const char *name)
{
    // Arguments are: 0 the handle, 1 the token, 2 the number, 3 the count of decimals and 4
    // optional tag names.
    InsertOoHandle_t *handle = handle_arg(nargs, last, name);
    const std::string token = token_arg(nargs, last, name);
    // Only money gets thousands grouping. For example, 1234.5 with 2 decimals gives "1,234.50" for
    // money and "1234.50" for numeric.
    const std::string text = insert_oo_parse_number(intr::number(arg(nargs, last, 2)),
                                                    intr::integer(arg(nargs, last, 3)), type == IOO_TP_MONEY);
    const std::string tags = nargs == 5 ? text_arg(nargs, last, 4) : std::string();
    if (logging()) {
        if (nargs == 5)
            _mlog(1, 1, "Do %s %s %s %s", name, token.c_str(), text.c_str(), tags.c_str());
        else
            _mlog(1, 1, "Do %s %s %s", name, token.c_str(), text.c_str());
    }
    InsertOoTagList list = nargs == 5 ? insert_oo_get_attribute(handle, tags) : InsertOoTagList{};
    insert_oo_add_item(handle, new_value(text, std::move(list)), type, token);
}

void insert_oo_add_numeric(int nargs, int last)
{
    if (nargs != 4 && nargs != 5) Abort("insert_oo_add_numeric may have four or five parameters");
    add_number(nargs, last, IOO_TP_NUMERIC, "iinsert_oo_add_numeric");
}

void insert_oo_add_money(int nargs, int last)
{
    if (nargs != 4 && nargs != 5) Abort("insert_oo_add_money may have four or five parameters");
    add_number(nargs, last, IOO_TP_MONEY, "iinsert_oo_add_money");
}

void insert_oo_add_graphic(int nargs, int last)
{
    if (nargs != 3 && nargs != 4) Abort("insert_oo_add_graphic may have three or four parameters");
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_add_graphic");
    const std::string token = token_arg(nargs, last, "iinsert_oo_add_graphic");
    auto value = new_value(trimmed_arg(nargs, last, 2));
    // With three arguments, justify keeps whatever default the value has.
    if (nargs == 4) value->justify = static_cast<std::uint32_t>(intr::integer(arg(nargs, last, 3)));
    if (logging()) {
        if (nargs == 4)
            _mlog(1, 1, "Do iinsert_oo_add_graphic %s %s Justify=%d", token.c_str(), value->text.c_str(),
                  static_cast<int>(value->justify));
        else
            _mlog(1, 1, "Do iinsert_oo_add_graphic %s %s", token.c_str(), value->text.c_str());
    }
    // The raw pointer is taken before the unique_ptr moves into the token's list. The token then
    // owns the value, so the pointer stays usable for giving it a picture number.
    InsertOoValue_t *added = value.get();
    // The returned token's made number, with the value's sequence, is the place key under which
    // the picture is recorded.
    insert_oo_add_graphic_id(handle, insert_oo_add_item(handle, std::move(value), IOO_TP_GRAPHIC, token), added);
}

void insert_oo_add_table(int nargs, int)
{
    if (logging()) _mlog(1, 1, "Do insert_oo_add_table [### Not coded yet ###]");
    if (nargs != 5 && nargs != 6) Abort("insert_oo_add_table may have five or six parameters");
}

void insert_oo_add_exclude(int nargs, int last)
{
    if (nargs != 2) Abort("Must have two parameters");
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_add_exclude");
    // An exclude carries no text; its type alone marks the token.
    insert_oo_add_item(handle, new_value({}), IOO_TP_EXCLUDE, token_arg(nargs, last, "iinsert_oo_add_exclude"));
}

void insert_oo_set_table_multi_row_mode(int nargs, int last)
{
    if (nargs != 2) Abort("Must have two parameters");
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_set_table_multi_row_mode");
    // Repeating the same token is ignored by insert_oo_add_multi_row.
    insert_oo_add_multi_row(handle, trimmed_arg(nargs, last, 1));
}

void insert_oo_remove(int nargs, int last, Stack *result)
{
    if (nargs != 2) Abort("insert_oo_remove must have two parameters");
    if (logging()) _mlog(1, 1, "Do insert_oo_remove");
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_remove");
    // An unknown token is ignored, and the result is 1 either way.
    insert_oo_remove_item(handle, trimmed_arg(nargs, last, 1));
    intr::set_number(result, 1);
}

void insert_oo_do(int nargs, int last, Stack *result)
{
    if (nargs != 6) Abort("insert_oo_do must have six parameters");
    if (logging()) _mlog(1, 1, "Do insert_oo_do");
    InsertOoHandle_t *handle = handle_arg(nargs, last, "iinsert_oo_do");
    // Both output variables are checked before any file work, so a wrong argument stops the run
    // before the target is touched.
    dec_t *cycles_var = numeric_variable(nargs, last, 3, "IINSERT_OO_DO");
    dec_t *size_var = numeric_variable(nargs, last, 5, "IINSERT_OO_DO");
    // Resolved once, before the filling changes the working directory.
    const std::string source = absolute_path(trimmed_arg(nargs, last, 1));
    // Anything other than 1 from ufexists1 is reported with its code and gives a result of 0,
    // without filling.
    const int exists = ufexists1(source.c_str());
    if (exists != 1) {
        intr::set_number(result, 0);
        mmessage(1, "Invalid or null source document supplied to iinsert_oo_do - code %d", exists);
        return;
    }
    std::string target = absolute_path(trimmed_arg(nargs, last, 2));
    // An empty target means the source document is written over in place.
    if (target.empty()) target = source;
    int cycles = 0;
    std::string generator;
    const int done = insert_oo_fill(handle, source.c_str(), target.c_str(), &cycles, &generator);
    // The outputs go back to the program's variables only after the fill: the cycles count, the
    // generator text in argument 4, and the size of the written target.
    NumericCvINT(cycles, cycles_var);
    intr::store_text(arg(nargs, last, 4), generator, "IINSERT_OO_DO");
    NumericCvLONG(insert_oo_get_target_size(target.c_str()), size_var);
    intr::set_number(result, done);
}

// Every IINSERT_OO_ intrinsic runs in background mode too (documents are filled by batch
// programs); each checks its argument count with its own message.
constexpr IntrinsicRow rows[] = {
    {in_IINSERT_OO_ADD_EXCLUDE, insert_oo_add_exclude},
    {in_IINSERT_OO_ADD_GRAPHIC, insert_oo_add_graphic},
    {in_IINSERT_OO_ADD_MONEY, insert_oo_add_money},
    {in_IINSERT_OO_ADD_NOTE, insert_oo_add_note},
    {in_IINSERT_OO_ADD_NUMERIC, insert_oo_add_numeric},
    {in_IINSERT_OO_ADD_TABLE, insert_oo_add_table},
    {in_IINSERT_OO_ADD_TEXT, insert_oo_add_text},
    {in_IINSERT_OO_CREATE, insert_oo_create},
    {in_IINSERT_OO_DESTROY, insert_oo_destroy},
    {in_IINSERT_OO_DO, insert_oo_do},
    {in_IINSERT_OO_REMOVE, insert_oo_remove},
    {in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, insert_oo_set_table_multi_row_mode},
};

}  // namespace

// The table exposes every IINSERT_OO_ intrinsic together with its handler.
std::span<const IntrinsicRow> insert_oo_intrinsics() { return rows; }

InsertOoHandle_t *insert_oo_new_handle()
{
    // The tags first: a fault of the file stops the run before there is a handle.
    PrintTag_t *tags = nullptr;
    stop_on(postscript_read_style_tag_config_file(&tags));
    auto *handle = new InsertOoHandle_t;
    handle->tags = tags;
    // The new handle is appended at the end of the chain. For a chain A→B, link ends at &B->next
    // and prior becomes B; for an empty chain, the handle becomes first_handle with no prior.
    InsertOoHandle_t **link = &first_handle;
    while (*link) {
        handle->prior = *link;
        link = &(*link)->next;
    }
    *link = handle;
    return handle;
}

InsertOoHandle_t *insert_oo_find_handle(std::uintptr_t number)
{
    // A linear search by address, so a number that is not a live handle is never dereferenced.
    for (InsertOoHandle_t *h = first_handle; h; h = h->next)
        if (reinterpret_cast<std::uintptr_t>(h) == number) return h;
    return nullptr;
}

InsertOoHandle_t *insert_oo_live_handle(long number, const char *intrinsic)
{
    if (InsertOoHandle_t *h = insert_oo_find_handle(static_cast<std::uintptr_t>(number))) return h;
    Abort("Invalid OpenOffice document handle %lX passed to %s", static_cast<unsigned long>(number), intrinsic);
}

InsertOoToken_t *insert_oo_add_item(InsertOoHandle_t *handle, std::unique_ptr<InsertOoValue_t> value,
                                    std::uint32_t type, std::string_view token)
{
    value->type = type;
    // Sequence numbers rise by one for every value registered on the handle, under whatever token,
    // and start at one more than the handle's initial counter.
    value->sequence = ++handle->sequence;
    // A token registered again keeps one entry and gains another value, so its values stay in
    // registration order.
    if (const auto t = handle->by_text.find(token); t != handle->by_text.end()) {
        // A new entry is always made with one value, so an entry found with no values aborts.
        if (t->second->values.empty()) Abort("insert_oo_add_item: Failed to find item details");
        t->second->values.push_back(std::move(value));
        return t->second;
    }
    auto entry = std::make_unique<InsertOoToken_t>();
    entry->token = token;
    // made numbers each new token from the handle's counter. The number is not reused after
    // removal, so picture place keys stay distinct.
    entry->made = handle->made++;
    entry->values.push_back(std::move(value));
    // tokens owns the entry, and by_text maps the token text to that same entry.
    InsertOoToken_t *made = handle->tokens.emplace_back(std::move(entry)).get();
    handle->by_text.emplace(made->token, made);
    return made;
}

void insert_oo_remove_item(InsertOoHandle_t *handle, std::string_view token)
{
    const auto t = handle->by_text.find(token);
    if (t == handle->by_text.end()) return;
    InsertOoToken_t *entry = t->second;
    // The lookup entry goes first. The pictures are then forgotten while the entry still lives,
    // and only then is the owning entry destroyed.
    handle->by_text.erase(t);
    forget_pictures(handle->pictures, *entry);
    // insert_oo_add_item adds to tokens and by_text together, so an entry found through by_text is
    // in tokens.
    handle->tokens.erase(std::find_if(handle->tokens.begin(), handle->tokens.end(),
                                      [&](const std::unique_ptr<InsertOoToken_t> &e) { return e.get() == entry; }));
}

int insert_oo_free_handle(InsertOoHandle_t *handle)
{
    (handle->prior ? handle->prior->next : first_handle) = handle->next;
    if (handle->next) handle->next->prior = handle->prior;
    // The tags read when the handle was made are freed together with it.
    postscript_print_tags_free(handle->tags);
    delete handle;
    return 1;
}

InsertOoTagList insert_oo_get_attribute(InsertOoHandle_t *handle, std::string_view names)
{
    // Only trailing whitespace is trimmed. A space before or inside a name fails the character
    // check.
    names = trimmed(names);
    InsertOoTagList list;
    std::size_t pos = 0;
    for (bool first = true;; first = false) {
        const std::size_t comma = names.find(',', pos);
        // With no comma left, npos as the length takes the rest of the text.
        const std::string_view name = names.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
        for (char c : name)
            if (!g_ascii_isalnum(c) && c != '_')
                Abort("Invalid tag name encountered %s", std::string(names.substr(pos)).c_str());
        // An empty name aborts only in first place; anywhere later it ends the list. So "bold,"
        // gives [bold], and "bold,,italic" also gives [bold].
        if (name.empty()) {
            if (first) Abort("Attribute empty");
            return list;
        }
        const PrintTag_t *found = nullptr;
        // The first tag whose name matches exactly, case included, is used.
        for (const PrintTag_t *t = handle->tags; t && !found; t = t->next)
            if (name == t->name) found = t;
        if (!found) Abort("Optional insertion format tag %s not found in the tags file", std::string(name).c_str());
        list.push_back(found);
        if (comma == std::string_view::npos) return list;
        pos = comma + 1;
    }
}

std::string insert_oo_parse_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Only the first space of a run is written as a literal space; the others are counted into
        // text:s. For example, 2 spaces give " <text:s/>" and 4 give " <text:s text:c=\"3\"/>".
        if (c == ' ') {
            std::size_t n = 0;
            while (i + n < text.size() && text[i + n] == ' ') ++n;
            if (n > MAX_SPACES) Abort("Too many consequitive spaces");
            out += ' ';
            if (n == 2) out += "<text:s/>";
            if (n > 2) out += "<text:s text:c=\"" + std::to_string(n - 1) + "\"/>";
            i += n;
            continue;
        }
        // A multibyte character is copied whole. An invalid byte is replaced alone, and scanning
        // resumes at the next byte.
        const std::size_t n = utf8_length(text.substr(i));
        if (n == 0) {
            // Not UTF-8: the replacement character keeps the part well-formed.
            out += REPLACEMENT;
            ++i;
            continue;
        }
        switch (c) {
        case '\t': out += "<text:tab/>"; break;
        // CR becomes a line break. LF is below 0x20, so it falls to the default branch.
        case '\r': out += "<text:line-break/>"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // Other control characters have no place in XML text: dropped, as LF is.
            if (static_cast<unsigned char>(c) >= 0x20) out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string insert_oo_parse_number(const dec_t *value, int decimals, bool grouping)
{
    // Convert_BCD supplies the decimal text, which is split at the point into an integer part and
    // a fraction.
    const std::string_view text = Convert_BCD(value);
    const std::size_t point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    std::string out;
    const std::size_t digits_from = !integer.empty() && integer[0] == '-' ? 1 : 0;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        const std::size_t from_right = integer.size() - i;
        // A comma goes before any digit other than the first that has a multiple of three digits
        // left from there. For example, "-1234567" gives "-1,234,567", with commas before the 2
        // and before the 5.
        if (grouping && i > digits_from && from_right % 3 == 0) out += ',';
        out += integer[i];
    }
    // The fraction is cut, not rounded, and padded with zeros. For example, "3.14159" with 2
    // decimals gives "3.14", and "12" gives "12.00". With decimals at 0 or below, the point and
    // fraction are dropped.
    if (decimals > 0) {
        out += '.';
        for (int i = 0; i < decimals; ++i) out += static_cast<std::size_t>(i) < fraction.size() ? fraction[i] : '0';
    }
    return out;
}

void insert_oo_add_multi_row(InsertOoHandle_t *handle, std::string token)
{
    // multi_tokens refuses duplicates, so multi_table lists each token once, in the order of its
    // first call.
    if (!handle->multi_tokens.insert(token).second) return;
    handle->multi_table.push_back({std::move(token), nullptr, {}});
}

void insert_oo_add_graphic_id(InsertOoHandle_t *handle, const InsertOoToken_t *token, InsertOoValue_t *value)
{
    InsertOoPictures_t &pictures = handle->pictures;
    // The numbers are brought up to date first, because a fill may have moved them on.
    count_numbers(pictures);
    auto &same = pictures.files[{value->text, value->justify}];
    // Values with the same file and justify share one picture number. A new pair takes one more
    // than the highest number held, or 1 when none is held. For example, with {1, 3} held, a new
    // file gets 4.
    if (!same.empty())
        value->picture = same.begin()->second->picture;
    else
        value->picture = (pictures.numbers.empty() ? 0 : *pictures.numbers.rbegin()) + 1;
    same.emplace(InsertOoPictures_t::Place{token->made, value->sequence}, value);
    pictures.numbers.insert(value->picture);
}

int insert_oo_fill(InsertOoHandle_t *handle, const char *source, const char *target, int *cycles,
                   std::string *generator)
{
    // The target is checked before the source is opened or anything is written.
    insert_oo_check_target(target);
    // The passes number the picture values' frames past each part's own.
    handle->pictures.stale = true;
    OdfPackage package;
    // A failure to open the source or drop its thumbnail stops the run.
    stop_on(insert_oo_open_doc(source, package));
    stop_on(odf_drop_thumbnail(package));
    // One counter runs through both passes, so styles.xml numbers its pictures on from where
    // content.xml stopped.
    std::uint32_t pictures = 0;
    int done = insert_oo_do_content_xml(handle, package, &pictures);
    // &= does not short-circuit, so every step runs even after one fails, and the result is 1 only
    // if all of them succeed.
    done &= insert_oo_do_styles_xml(handle, package, &pictures);
    done &= insert_oo_get_meta_data(handle, package, cycles, generator);
    // Closing the package is what writes the target.
    insert_oo_close_doc(package, target);
    // Programs written for the old unpacking in /tmp find their relative paths there still.
    if (chdir("/tmp") != 0)
        Abort("Error %s when attempting to change the working directory to /tmp", misc_get_error().c_str());
    return done;
}
