// Action codes: their names, and the texts by which programs name them in ICATTACH_FUN and
// ICDETACH_FUN.
#include <cctype>
#include <cstring>
#include <string>

#include "cattach.h"
#include "cutil.h"
#include "message.h"

namespace {

// A code paired with the name that cgetac gives back for it.
struct Name {
    int code;
    const char *name;
};
// Function keys are kept here for cgetac only: the parse matches a name only below AC_F1, so "F1"
// to "F12" reach function_key instead. Code 54 has no row, so no "F4" name exists.
constexpr Name names[] = {
    {1, "Post_Focus"},
    {2, "Escape"},
    {3, "Activate"},
    {4, "Exit"},
    {5, "Set_Content"},
    {6, "Edit_Content"},
    {7, "Change_Content"},
    {20, "Pre_Focus"},
    {21, "Pre_Mouse"},
    {22, "Clear"},
    {23, "Win_Post"},
    {24, "Drill_Post"},
    {25, "Zoom_Post"},
    {26, "Menu_Refresh"},
    {27, "Get_Note"},
    {28, "Get_Note_Amount"},
    {29, "Zoom_Search"},
    {30, "Get_Note_Block_Tag"},
    {31, "Revert"},
    {32, "Post_File_Chooser"},
    {33, "Post_Image_Chooser"},
    {34, "Screen_Capture"},
    {51, "F1"},
    {52, "F2"},
    {53, "F3"},
    {55, "F5"},
    {56, "F6"},
    {57, "F7"},
    {58, "F8"},
    {59, "F9"},
    {60, "F10"},
    {61, "F11"},
    {62, "F12"},
};

// Every text that names no code ends the run here, with the text as given.
[[noreturn]] void refuse(const std::string &text) { Abort("Invalid Action Code %s", text.c_str()); }

// A function key goes by its second character (and, after F1, its third).
int function_key(const std::string &text)
{
    // Missing characters read as '\0'. So "F" goes to the default case and is refused, and "F1"
    // has no third character.
    const char second = text.size() > 1 ? text[1] : '\0';
    const char third = text.size() > 2 ? text[2] : '\0';
    switch (second) {
    case '1':
        if (!third) return AC_F1;
        // "F10", "F11" and "F12" take 60 to 62, the codes of their rows above. "F13" or "F1x" is
        // refused.
        if (third >= '0' && third <= '2') return 60 + (third - '0');
        refuse(text);
    case '3':
        if (text == "F3") return 53;
        if (text == "F3_Post") Abort("F3_Post is now invalid");
        refuse(text);
    case '2':
    case '5':
    case '6':
    case '7':
    case '8':
    // The digit counts up from AC_F1: "F2" gives AC_F1 + 1, "F9" gives AC_F1 + 8. There is no case
    // for '4', so "F4" is refused.
    case '9': return AC_F1 - 1 + (second - '0');
    default: refuse(text);
    }
}

}  // namespace

// Copies the code's name into buffer, or "Internal N" for a code with no row. buffer must take 20
// bytes: the longest name with its terminator, and the bound given to the formatted text.
char *cgetac(char *buffer, int code)
{
    for (const Name &n : names)
        if (n.code == code) {
            std::strcpy(buffer, n.name);
            return buffer;
        }
    cutil_sprintf(buffer, 20, "Internal %d", code);
    return buffer;
}

int cattach_fun_get_ac(const char *data, std::size_t length)
{
    const std::string text(data, length);
    // An empty text, or one not starting with an upper-case letter, is refused before any lookup.
    if (text.empty() || !std::isupper(static_cast<unsigned char>(text[0]))) refuse(text);
    for (const Name &n : names)
        if (n.code < AC_F1 && text == n.name) return n.code;
    // "Pre" and "Post" stand for the focus codes, like "Pre_Focus" and "Post_Focus".
    if (text == "Pre") return AC_PRE_FOCUS;
    if (text == "Post") return AC_POST_FOCUS;
    if (text[0] == 'F') return function_key(text);
    refuse(text);
}
