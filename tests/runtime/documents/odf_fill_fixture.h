// The fixture of the in-process filling tests: IINSERT_OO_ intrinsics called through the
// dispatchers in background mode, in a private site tree whose style tags file it writes, and the
// small templates (content.xml bodies, tables, pictures, notes) the tests fill.
#pragma once

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "gdata.h"
#include "intrinsic_call.h"
#include "intrinsics.h"
#include "odf_fixture.h"
#include "odf_insert.h"
#include "run_time.h"
#include "test_host.h"

namespace odf_test {

using lumba_test::abort_text;
using lumba_test::Arg;
using namespace lumba_test::args;

const char *const TAGS = "mtag_red { print-colour: #ff0000; print-neg-colour: #0000ff; print-neg-weight: bold;\n"
                         "  print-size: 10pt; print-family: Helvetica; }\n"
                         "mtag_bold { print-weight: bold; }\n"
                         "mtag_times { print-family: Times-Roman; print-style: italic; print-underline: normal;\n"
                         "  print-bg-colour: #ffff00; }\n"
                         "mtag_plain { print-underline: none; print-weight: normal; print-family: Helvetica; }\n"
                         "mtag_neg { print-weight: bold; print-neg-colour: #ff0000; }\n"
                         "mtag_amount { print-colour: #000000; print-neg-colour: #ff0000; }\n";

class OdfFill : public ::testing::Test, public lumba_test::IntrinsicCall {
protected:
    void SetUp() override
    {
        record.log_mode = LOG_MODE_STDERR;
        record.log_level_lumbas = -1;
        record.log_level_basic = -1;
        saved = global_data;
        global_data = &record;
        Back_ground = 1;
        std::ofstream(PPATH_ROOT "/conf/tags", std::ios::trunc) << TAGS;
    }
    void TearDown() override
    {
        for (InsertOoHandle_t *h : handles) insert_oo_free_handle(h);
        global_data = saved;
    }

    void call(int code, const std::vector<Arg> &args) { statement(code, args); }
    long callf(int code, const std::vector<Arg> &args) { return numeric(code, args); }
    std::string stop(int code, const std::vector<Arg> &args, bool function = false)
    {
        return abort_text([&] { function ? (void)callf(code, args) : call(code, args); });
    }

    InsertOoHandle_t *create()
    {
        auto *h = reinterpret_cast<InsertOoHandle_t *>(callf(in_IINSERT_OO_CREATE, {}));
        handles.push_back(h);
        return h;
    }
    void destroy(InsertOoHandle_t *h)
    {
        EXPECT_EQ(callf(in_IINSERT_OO_DESTROY, {num(h)}), 1);
        std::erase(handles, h);
    }

    // IINSERT_OO_DO with the generator in a string variable of the test's own.
    long fill(InsertOoHandle_t *h, const std::string &source, const std::string &target)
    {
        const long done =
            callf(in_IINSERT_OO_DO, {num(h), str(source), str(target), var(cycles), svar(generator_area), var(size)});
        generator = generator_area.text();
        return done;
    }

public:
    // A table case of a styled value {A} (bold) whose text brings another value's token: a single
    // value fills every place of its token, those a value brought too.
    struct BroughtCase {
        const char *what;
        std::string body;   // the document text
        const char *value;  // {A}'s
        std::string paras;  // the filled content.xml's paragraphs, as the reader sees them
        bool sheet = false;
        bool multi = false;  // {A} in multi-row mode, with a second value "Then <token> y"
    };
    // Fills each case's template (content.xml from its body) with {A}'s values and the value add
    // registers under token, and checks that what stays of {A}'s text keeps its look.
    void brought_cases(const std::vector<BroughtCase> &cases, std::string (*content_of)(const std::string &),
                       const std::string &token, const std::function<void(InsertOoHandle_t *)> &add,
                       const std::string &look);

    // Fills source's header, footer and letter with values whose tags name fonts and checks target.
    void fonts_case(const fs::path &source, const fs::path &target, const char *fonts)
    {
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{HEAD}"), str("Ann"), str("mtag_red")});
        call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{FOOT}"), dec("-5"), num(0), str("mtag_times")});
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Bob"), str("mtag_times")});
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, target.stem().string());
        const auto seen = checks({{"package", target.string()},
                                  {"paras", target.string(), "styles.xml"},
                                  {"fonts", target.string(), "styles.xml"},
                                  {"fonts", target.string(), "content.xml"},
                                  {"style", target.string(), "styles.xml", "OSKA_TEXT1"},
                                  {"part", target.string(), "styles.xml"}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        EXPECT_EQ(seen[1], "Header|Page header [OSKA_TEXT1:Ann]\nMP1|Page footer [OSKA_TEXT2:-5]\n");
        EXPECT_EQ(seen[2], fonts);
        EXPECT_EQ(seen[3], "Liberation Serif,Times New Roman\n");
        EXPECT_NE(seen[4].find("fo:color=#ff0000;fo:font-size=10pt;style:font-name=Arial;"), std::string::npos)
            << seen[4];
        // The declarations stand where the format has them: first in the document's styles.
        EXPECT_NE(seen[5].find("office:version=\"1.2\"><office:font-face-decls>"), std::string::npos) << seen[5];
        EXPECT_TRUE(Warnings::shown().empty());
    }

protected:
    GlobalData_t record{};
    GlobalData_t *saved = nullptr;
    std::vector<InsertOoHandle_t *> handles;
    dec_t cycles{}, size{};
    lumba_test::StringVariable generator_area{64};
    std::string generator;
    Scratch dir;
    Warnings warnings;
};

const std::string NS = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                       "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                       "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                       "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

inline std::string content(const std::string &body, const char *kind = "text")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + NS +
           "><office:font-face-decls><style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/>"
           "</office:font-face-decls><office:automatic-styles><style:style style:name=\"P1\" "
           "style:family=\"paragraph\">"
           "<style:paragraph-properties fo:text-align=\"center\"/></style:style><style:style style:name=\"T1\" "
           "style:family=\"text\"><style:text-properties fo:font-style=\"italic\"/></style:style>"
           "</office:automatic-styles><office:body><office:" +
           kind + ">" + body + "</office:" + kind + "></office:body></office:document-content>\n";
}

// A template dir/name whose content.xml is xml, a text's or, with sheet, a spreadsheet's.
inline fs::path part_template(const Scratch &dir, const std::string &name, std::string xml, bool sheet)
{
    if (sheet) {
        xml.replace(xml.find("<office:text>"), 13, "<office:spreadsheet>");
        xml.replace(xml.find("</office:text>"), 14, "</office:spreadsheet>");
    }
    const fs::path part = dir / (name + ".content.xml"), source = dir / name;
    std::ofstream(part) << xml;
    make_template(source,
                  {std::string("mimetype=application/vnd.oasis.opendocument.") + (sheet ? "spreadsheet" : "text"),
                   "content.xml=@" + part.string()});
    return source;
}

inline void OdfFill::brought_cases(const std::vector<BroughtCase> &cases,
                                   std::string (*content_of)(const std::string &), const std::string &token,
                                   const std::function<void(InsertOoHandle_t *)> &add, const std::string &look)
{
    int n = 0;
    for (const BroughtCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kind = c.sheet ? ".ods" : ".odt";
        const fs::path source = part_template(dir, "s" + std::to_string(n) + kind, content_of(c.body), c.sheet),
                       target = dir / ("t" + std::to_string(n++) + kind);
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str(c.value), str("mtag_bold")});
        add(h);
        if (c.multi) {
            call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{A}")});
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("Then " + token + " y"), str("mtag_bold")});
        }
        EXPECT_EQ(abort_text([&] { EXPECT_EQ(fill(h, source.string(), target.string()), 1); }), "");
        look_at(target, look + std::to_string(n));
        const auto seen = checks({{"package", target.string()},
                                  {"paras", target.string(), "content.xml"},
                                  {"style", target.string(), "content.xml", "OSKA_TEXT1"}});
        EXPECT_NE(seen[0].find("xmllint: ok"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], c.paras);
        EXPECT_EQ(seen[2].find("fo:font-weight=bold;") != std::string::npos,
                  c.paras.find("OSKA_TEXT1") != std::string::npos)
            << seen[2];
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

// A template whose content.xml holds body, written to name in the scratch directory.
inline fs::path template_with(const Scratch &dir, const std::string &name, const std::string &body)
{
    const fs::path part = dir / (name + ".content.xml");
    std::ofstream(part) << content(body);
    const fs::path path = dir / name;
    make_template(path, {"content.xml=@" + part.string()});
    return path;
}

// content.xml as an office suite writes it, with the given automatic styles and document text.
inline std::string suite_content(const std::string &automatic, const std::string &body, const char *kind = "text")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + NS +
           " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
           " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\"><office:scripts/>"
           "<office:font-face-decls><style:font-face style:name=\"Liberation Serif\" svg:font-family=\"&apos;"
           "Liberation Serif&apos;\" style:font-family-generic=\"roman\" style:font-pitch=\"variable\"/>"
           "</office:font-face-decls>" +
           automatic + "<office:body><office:" + kind + ">" + body + "</office:" + kind +
           "></office:body></office:document-content>\n";
}

// A table named T: a column, then one row per entry, its cells separated by '|'; a cell that is
// not mark-up becomes one paragraph.
inline std::string table(std::initializer_list<std::string> rows)
{
    std::string xml = "<table:table table:name=\"T\"><table:table-column/>";
    for (const std::string &row : rows) {
        xml += "<table:table-row>";
        std::size_t from = 0;
        for (;;) {
            const std::size_t bar = row.find('|', from);
            const std::string cell = row.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            xml += "<table:table-cell>" + (cell.starts_with("<") ? cell : "<text:p>" + cell + "</text:p>") +
                   "</table:table-cell>";
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        xml += "</table:table-row>";
    }
    return xml + "</table:table>";
}

inline std::string note(const std::string &elements) { return "<note ver=\"1\">" + elements + "</note>"; }
inline std::string para(const std::string &cdata, const char *type = "P")
{
    return std::string("<p datatype=\"") + type + "\" position=\"0\"><![CDATA[" + cdata + "]]></p>";
}
inline std::string amount(const char *value)
{
    return std::string("<am required=\"false\" next=\"false\" protect=\"false\" orsec=\"0\" orsecvalue=\"0\">") +
           value + "</am>";
}

}  // namespace odf_test
