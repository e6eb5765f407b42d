// The fixture of the PostScript report tests: a style tags file of its own, a print state for
// PostScript on A4 portrait with the default margins, and a scratch directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "gdata.h"
#include "print_state.h"
#include "ps_notes.h"
#include "ps_page.h"
#include "run_time.h"
#include "test_host.h"

namespace ps_test {

// Each test's SetUp writes this text over the site's tags file, so every test reads the same tags.
// Tags set one or a few print properties each, so a case can name just the property it checks;
// mtag_base is defined here but the render cases do not name it.
inline const char *const TAGS = R"(// the fixture's style tags
mtag_base { print-family: Helvetica; print-size: 10pt; }
mtag_plain { print-style: normal; }
mtag_dec { print-align: decimal; print-neg-colour: #ff0000; print-neg-weight: bold; }
mtag_bool { print-align: boolean; print-neg-colour: #0000ff; }
mtag_boolplain { print-align: boolean; }
mtag_right { print-align: right; }
mtag_centre { print-align: centre; }
mtag_red { print-colour: #ff0000; }
mtag_greyed { print-colour: #ff0000; print-grey: #80; }
mtag_tbi { print-family: Times-Roman; print-weight: bold; print-style: italic; }
mtag_big { print-size: 12pt; }
mtag_head { print-size: 14pt; print-weight: bold; }
mtag_page { page-number: current; }
mtag_next { page-number: next; print-align: right; }
mtag_rule { line-type: single; line-style: solid; }
mtag_dots { line-type: single; line-style: dotted; }
mtag_dash { line-type: single; line-style: dashed; }
mtag_wrap { multi-line-wrap-width: 2cm; }
mtag_wrap5 { multi-line-wrap-width: 5cm; }
mtag_wrapdone { multi-line-wrap-width: 5cm; multi-line-completion: true; }
mtag_note { note-type: plain; }
mtag_note2 { note-type: extended; }
mtag_water { watermark-text: "Draft"; print-family: Helvetica; print-colour: #c0c0c0; print-size: 60pt; print-weight: bold; }
mtag_nowater { watermark-text: none; }
)";

// A report with its date comments masked: "% Date:   <date>".
inline std::string masked_dates(const std::string &text)
{
    // The prolog's date changes on every run. Masking it lets written output be compared byte for
    // byte with fixed text.
    return std::regex_replace(text, std::regex("% Date:   [^\n]*"), "% Date:   <date>");
}

// Every test gets a PostScript print state on A4 portrait with default margins, the fixture's tags
// on disk and a scratch directory of its own; TearDown undoes all of these.
class PsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(PPATH_ROOT "/conf/tags", std::ios::binary | std::ios::trunc) << TAGS;
        // The current global record is saved and replaced by the fixture's own, so the print code
        // logs into record_ and TearDown can put back the one it found.
        saved_ = global_data;
        // Both log levels are set to -1 before record_ is installed as the global record.
        record_.log_level_lumbas = -1;
        record_.log_level_basic = -1;
        global_data = &record_;
        // The initialise call returns false on success. ASSERT stops SetUp at once if it fails,
        // and TearDown then skips the frees because state stays null.
        ASSERT_FALSE(postscript_print_state_initialise(1, 1.0f, &state));
        // An empty margins string means the default margins; MarginsAndFormsSetThePage shows these
        // are 1.6, 0.7, 0.7 and 1.2.
        postscript_set_margins_form(state, "", "A4");
        char dir[] = "/tmp/ps-report.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        // mkdtemp replaces the X's in dir itself, so the path is copied out before the buffer goes
        // out of scope.
        scratch = dir;
    }
    void TearDown() override
    {
        // The frees go in a fixed order: the format line, then the notes, then the state that
        // holds them. The state is freed last because the first two are reached through it.
        if (state) {
            postscript_free_format_line(state);
            postscript_notes_free_all(state);
            postscript_print_state_free(state);
        }
        global_data = saved_;
        std::filesystem::remove_all(scratch);
    }

    // Set by SetUp and handed to the print calls under test. Tests may change its fields freely
    // because each test starts with a fresh state.
    PrintState_t *state = nullptr;
    std::filesystem::path scratch;

private:
    // Value-initialised, so every field other than the two log levels starts at zero.
    GlobalData_t record_{};
    GlobalData_t *saved_ = nullptr;
};

}  // namespace ps_test
