// Whether a note's words fit a line; gnote_wrap.h says why only then text wraps between characters.
#include "gnote_wrap.h"

#include <cstring>

namespace {

// A word of fewer bytes is narrower than any line of a note; one of more is wider than any, and is
// not measured.
constexpr std::size_t MEASURED_WORD_BYTES = 20;
constexpr std::size_t LONG_WORD_BYTES = 512;

}  // namespace

bool gnote_word_wider(GtkWidget *widget, const char *text, int width)
{
    PangoLayout *layout = nullptr;
    bool wider = false;
    for (const char *p = text; *p && !wider;) {
        const std::size_t word = std::strcspn(p, " \t\n");
        if (word > LONG_WORD_BYTES) {
            wider = true;
        } else if (word >= MEASURED_WORD_BYTES) {
            if (!layout) {
                layout = gtk_widget_create_pango_layout(widget, nullptr);
                PangoAttrList *bold = pango_attr_list_new();
                pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_HEAVY));
                pango_layout_set_attributes(layout, bold);
                pango_attr_list_unref(bold);
            }
            pango_layout_set_text(layout, p, static_cast<int>(word));
            int shown = 0;
            pango_layout_get_pixel_size(layout, &shown, nullptr);
            wider = shown > width;
        }
        p += word;
        if (*p) ++p;
    }
    if (layout) g_object_unref(layout);
    return wider;
}
