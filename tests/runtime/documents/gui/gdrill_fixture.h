// The fixture of the in-process drill tests: the drill tests' site (style tags, soft keys, a
// scratch directory), a parent form whose print handle holds a report and IGDRILL_SETUP over it,
// and what the drill window shows.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forms_fixture.h"
#include "gdrill.h"
#include "run_time.h"
#include "softkeys.h"

namespace drill_test {

using namespace forms_test;

const char *const TAGS = R"(// the drill tests' style tags
mtag_base { print-family: Helvetica; print-size: 10pt; screen-family: Helvetica; screen-size: 10pt; }
mtag_head { print-size: 14pt; print-weight: bold; screen-size: 14pt; screen-weight: bold; }
mtag_amount { print-align: decimal; screen-align: decimal; screen-neg-colour: #ff0000; screen-bg-colour: #ffff00; }
mtag_rule { line-type: single; line-style: solid; }
mtag_note { note-type: extended; }
mtag_wrap { multi-line-wrap-width: 3cm; screen-family: Times-Roman; screen-size: 10pt; }
mtag_remark { multi-line-wrap-width: 8cm; multi-line-completion: true; }
mtag_big { screen-family: Helvetica; screen-size: 24pt; }
)";

// The drill tests' site: the style tags above and the soft keys, and a scratch directory.
inline void prepare_drill_site(std::string &scratch)
{
    std::ofstream(PPATH_ROOT "/conf/tags", std::ios::binary | std::ios::trunc) << TAGS;
    ASSERT_GT(LoadKeySets(PPATH_ROOT "/conf/softkeys"), 0);
    char dir[] = "/tmp/gdrill.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch = dir;
}

inline std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One line of the report: a heading (level 0) when heading is set.
struct Line {
    std::string text, format, value;
    bool heading = false;
};

// The arguments of IGDRILL_SETUP after the handle and the control matrix.
struct DrillArgs {
    std::string title = "Report", initial = "", key_set = "FKZ", layout = "";
    int non_alphabetical = 0, initial_focus = 0;
    std::string handle;             // a fragment pushing the handle; the report's own when empty
    std::string drill_attachments;  // made before: the drill's CM (CM2) with these attachments
    std::string after_close;        // run after IPSCLOSE, before IGDRILL_SETUP (an IPSPRINT of the report)
};

class DrillTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        prepare_drill_site(scratch);
    }
    void TearDown() override
    {
        FormsTest::TearDown();
        std::filesystem::remove_all(scratch);
    }

    // A parent form whose print handle (in R) holds the report, then IGDRILL_SETUP over it.
    Outcome drill(const std::vector<Line> &lines, const DrillArgs &s = {}, const std::string &parent_extra = "",
                  const std::string &routines = standard_routines())
    {
        std::string body = window_of("k", W) + attach(CM, W) + parent_extra + val(CM) + ref(R) + st(in_IPSCREATE, 2);
        // Each run writes a buffer of its own: the handles of earlier runs still hold theirs.
        body += str(scratch + "/report" + std::to_string(++runs)) + str("A4") + str("") + str("mtag_base") + str("C") +
                str("N") + val(R) + ref(X) + st(in_IPSOPEN, 8);
        for (const Line &l : lines)
            if (l.heading)
                body += val(R) + str(l.text) + str(l.format) + num(0L) + num(0L) + num(0L) + num(0L) + num(0L) +
                        ref(X) + st(in_IPSHEADER, 9);
            else
                body += val(R) + str(l.text) + str(l.format) + str(l.value) + ref(X) + st(in_IPSWRITE, 5);
        body += val(R) + ref(X) + st(in_IPSCLOSE, 2) + s.after_close;
        if (!s.drill_attachments.empty()) body += ref(CM2) + num(0L) + st(in_ICATTACH_WINDOW, 2) + s.drill_attachments;
        body += (s.handle.empty() ? val(R) : s.handle) + (s.drill_attachments.empty() ? num(0L) : val(CM2)) +
                str(s.title) + str("") + str(s.initial) + str(s.key_set) + str(s.layout) + num(s.non_alphabetical) +
                num(s.initial_focus) + st(in_IGDRILL_SETUP, 9);
        return form(body, routines);
    }

    ControlMatrix_t *drill_cm() const { return record.last_cm; }
    GtkListView *list_view() const
    {
        GtkWidget *box = gtk_window_get_child(GTK_WINDOW(drill_cm()->window));
        GtkWidget *scrolled = gtk_widget_get_first_child(box);
        return GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled)));
    }
    GtkSingleSelection *selection() const { return GTK_SINGLE_SELECTION(gtk_list_view_get_model(list_view())); }
    guint selected() const { return gtk_single_selection_get_selected(selection()); }
    std::string markup_at(guint position) const
    {
        auto *row = static_cast<GdrillRow *>(g_list_model_get_item(G_LIST_MODEL(selection()), position));
        std::string markup = row ? row->markup : "?";
        if (row) g_object_unref(row);
        return markup;
    }
    std::string value_at(guint position) const
    {
        auto *row = static_cast<GdrillRow *>(g_list_model_get_item(G_LIST_MODEL(selection()), position));
        std::string value = row ? row->value : "?";
        if (row) g_object_unref(row);
        return value;
    }
    void key(guint keyval) { callback_handle_drill_key_press(nullptr, keyval, 0, GdkModifierType(0), list_view()); }

    // The report file of the last run (its IPSOPEN's output name).
    std::string report_path() const { return scratch + "/report" + std::to_string(runs); }
    // What the window's rows show, top to bottom: the texts of each row's labels, joined by a
    // blank (the rows laid out now: all of a report shorter than the window).
    std::vector<std::string> shown_rows() const
    {
        std::vector<std::string> rows;
        for (GtkWidget *row = gtk_widget_get_first_child(GTK_WIDGET(list_view())); row;
             row = gtk_widget_get_next_sibling(row)) {
            GtkWidget *fixed = gtk_widget_get_first_child(row);
            if (!fixed || !GTK_IS_FIXED(fixed) || !gtk_widget_get_mapped(row)) continue;
            std::string shown;
            for (GtkWidget *label = gtk_widget_get_first_child(fixed); label;
                 label = gtk_widget_get_next_sibling(label))
                if (GTK_IS_LABEL(label))
                    shown += std::string(shown.empty() ? "" : " ") + gtk_label_get_text(GTK_LABEL(label));
            rows.push_back(shown);
        }
        return rows;
    }

    std::string scratch;
    int runs = 0;
};

inline const std::vector<Line> report = {
    {"Customer balances", "1,,,,mtag_head", "", true},
    {"A10  Alpha", "1,3,2.0,,mtag_base", "A10"},
    {"V10  Victor", "1,3,2.0,,mtag_base", "V10"},
    {"Z10  Zulu", "1,3,2.0,,mtag_base", "Z10"},
};

}  // namespace drill_test
