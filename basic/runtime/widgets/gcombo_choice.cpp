// The choice intrinsics shared by combo, toggle and radio fields: IGCOMBO_TEXT_ADD, IGCOMBO_SET,
// IGCOMBO_GET$ and IGCOMBO_VALIDATE_SET read their arguments here and hand the field record to
// its kind by the code at its head (3 combo, 8 toggle, 9 radio).
#include <string>

#include "cases.h"
#include "cfield.h"
#include "gcombo.h"
#include "gradio.h"
#include "gwidget.h"
#include "handles.h"
#include "message.h"

namespace {

using intr::arg;

// A program text without its trailing blanks.
std::string stripped(std::string_view text)
{
    // find_last_not_of gives npos for an empty or all-blank text, and npos + 1 wraps to 0, so such
    // a text becomes empty; "Red  " becomes "Red".
    std::string s(text);
    s.resize(s.find_last_not_of(' ') + 1);
    return s;
}

// What IGCOMBO_SET, IGCOMBO_GET$ and IGCOMBO_VALIDATE_SET name: the field record, the field's
// index, and the item as a text (n -1) or as a number (text empty).
struct Choice {
    void *record;
    int kind;
    int index;
    std::string text;
    int n;
};

// Reads the three arguments of IGCOMBO_SET, IGCOMBO_GET$ and IGCOMBO_VALIDATE_SET. The third names
// the item either by its text or by its number. With number_only set, a text third argument skips
// the text branch and is judged by the number test instead.
Choice choice_args(int nargs, int last, bool number_only)
{
    if (nargs != 3) Abort("Unexpected number of parameters %d", nargs);
    const auto [cm, index] = gfield_argument(nargs, last, "No Process Control Matrix found");
    Choice c{};
    c.index = index;
    const Stack &item = arg(nargs, last, 2);
    if (intr::is_text(item) && !number_only) {
        c.text = std::string(intr::text(item));
        c.n = -1;
    } else if (intr::is_number(item)) {
        c.n = intr::integer(item);
    } else {
        Abort("Invalid data type in third parameter");
    }
    // An empty text arrives here with n still -1, and a negative number is refused too, so either
    // ends the run; a number of 0 passes.
    if (c.text.empty() && c.n < 0) Abort("Invalid content at index %d for field %d", c.n, c.index);
    if (!c.text.empty() && c.n != -1)
        Abort("Invalid content at index %d for field %d when item '%s' provided", c.n, c.index, c.text.c_str());
    // A field index with no record gives kind -1, which the test below turns into an abort just
    // like a field of any other kind.
    c.record = cset_cm_get_ptr(cm, CM_ENTRY_PTR, c.index);
    c.kind = c.record ? handle_kind(c.record) : -1;
    if (c.kind != CM_FIELD_TYPE_GCOMBO && c.kind != CM_FIELD_TYPE_GTOGGLE_BUTTON &&
        c.kind != CM_FIELD_TYPE_GRADIO_BUTTON)
        Abort("Invalid widget type");
    return c;
}

// IGCOMBO_VALIDATE_SET on a combo: the item exists.
int combo_valid(const combo_data *combo, const std::string &text, int n)
{
    // A text matches when the item and the text are equal after trailing blanks are stripped from
    // both. A number is valid when the list holds at least that many items, 0 counting as 1; with
    // 3 items, n 3 gives 1 and n 4 gives 0. A text that is not found gives 0.
    if (!combo->values) return 0;
    int count = 0;
    for (const ComboItem *item = combo->values; item; item = item->next) {
        ++count;
        if (!text.empty() && stripped(item->text) == stripped(text)) return 1;
    }
    return text.empty() && count >= (n < 1 ? 1 : n) ? 1 : 0;
}

// Items are numbered from 1, and 0 reads like 1. For n 3 the loop steps twice; a list shorter than
// n ends the run. The returned copy is freed by igcombo_get.
char *combo_text(const combo_data *combo, int n)
{
    if (!combo->values) Abort("Must call igcombo_text_add before calling igcombo_get");
    const ComboItem *item = combo->values;
    for (int i = 1; item && i < n; ++i) item = item->next;
    if (!item) Abort("Invalid index %d in Combo", n);
    return g_strdup(item->text);
}

}  // namespace

void igcombo_text_add(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 2) Abort("Invalid number of parameters");
    const WidgetHandle h = gwidget_handle_arg(arg(nargs, last, 0));
    // The text is stripped of its trailing blanks before it is added, whatever the widget's kind.
    const std::string text = stripped(intr::text(arg(nargs, last, 1)));
    switch (h.kind) {
    case CM_FIELD_TYPE_GCOMBO: gcombo_text_add(static_cast<combo_data *>(h.record), text.c_str()); break;
    case CM_FIELD_TYPE_GTOGGLE_BUTTON:
        gtoggle_button_do_text_add(static_cast<toggle_data *>(h.record), text.c_str());
        break;
    case CM_FIELD_TYPE_GRADIO_BUTTON:
        gradio_button_do_text_add(static_cast<radio_data *>(h.record), text.c_str());
        break;
    default: Abort("Invalid Widget Type");
    }
}

void igcombo_set(int nargs, int last)
{
    FORMS_TRACE;
    const Choice c = choice_args(nargs, last, false);
    switch (c.kind) {
    case CM_FIELD_TYPE_GCOMBO: gcombo_set(static_cast<combo_data *>(c.record), c.text.c_str(), c.n); break;
    case CM_FIELD_TYPE_GTOGGLE_BUTTON:
        gtoggle_button_do_set(static_cast<toggle_data *>(c.record), c.text.c_str(), c.n);
        break;
    // choice_args has already limited the kind to combo, toggle or radio, so default can only be
    // the radio case.
    default: gradio_button_do_set(static_cast<radio_data *>(c.record), c.text.c_str(), c.n); break;
    }
}

void igcombo_validate_set(int nargs, int last, Stack *result)
{
    FORMS_TRACE;
    const Choice c = choice_args(nargs, last, false);
    int valid = 0;
    switch (c.kind) {
    case CM_FIELD_TYPE_GCOMBO: valid = combo_valid(static_cast<combo_data *>(c.record), c.text, c.n); break;
    case CM_FIELD_TYPE_GTOGGLE_BUTTON:
        valid = gtoggle_button_do_val_set(static_cast<toggle_data *>(c.record), c.text.c_str(), c.n);
        break;
    default: valid = gradio_button_do_val_set(static_cast<radio_data *>(c.record), c.text.c_str(), c.n); break;
    }
    // The result is a number, which for a combo is 1 when the item exists and 0 when it does not.
    intr::set_number(result, valid);
}

void igcombo_get(int nargs, int last, Stack *result)
{
    FORMS_TRACE;
    // number_only is set here, so an item can be fetched only by its number.
    const Choice c = choice_args(nargs, last, true);
    char *text = nullptr;
    switch (c.kind) {
    case CM_FIELD_TYPE_GCOMBO: text = combo_text(static_cast<combo_data *>(c.record), c.n); break;
    case CM_FIELD_TYPE_GTOGGLE_BUTTON:
        text = gtoggle_button_do_text_get(static_cast<toggle_data *>(c.record), c.n);
        break;
    default: text = gradio_button_do_text_get(static_cast<radio_data *>(c.record), c.n); break;
    }
    intr::set_text(result, text);
    // The text is freed right after it is handed to the result.
    g_free(text);
}
