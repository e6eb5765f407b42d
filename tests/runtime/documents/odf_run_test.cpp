// OpenDocument filling by a batch program in the real lumba_run: a handle made, values registered
// and a template filled through the dispatchers, a picture filled into a sheet the office suite
// saved and the page it prints of it, and a handle the program leaves behind reported, mailed and
// freed at the end of its application.
#include <climits>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "intrinsics.h"
#include "io_program.h"
#include "odf_fixture.h"
#include "program_text.h"
#include "site.h"

namespace {

using lumba_test::fn;
using lumba_test::num;
using lumba_test::Site;
using lumba_test::st;
using lumba_test::str;
using namespace io_program;
using namespace odf_test;

// main's numeric cells: the handle 0, the result 1, the cycles 2 and the size 3; the generator is
// the text at offset 0 (40 characters).
enum Cell { H, R, C, S };

// The program text that fills source into target with the handle in H, logs IINSERT_OO_DO's result
// and destroys the handle.
std::string fill_and_destroy(const std::string &source, const std::string &target)
{
    return load(H) + str(source) + str(target) + ref(C) + ref_str(0, 40) + ref(S) + fn(in_IINSERT_OO_DO, 6) + store(R) +
           logprint(load(R), 1) + load(H) + fn(in_IINSERT_OO_DESTROY, 1) + store(R);
}

TEST(OdfRun, ABatchProgramFillsATemplate)
{
    Site site;
    site.write_file("oska/conf/tags", "mtag_bold { print-weight: bold; }\n");
    make_template(site.oska() + "/temp/letter.odt");
    const std::string target = "/usr/local/oska/temp/filled letter.odt";
    site.install_program(
        "letter",
        main_program(fn(in_IINSERT_OO_CREATE, 0) + store(H) + load(H) + str("{TITLE}") + str("Dr") + str("mtag_bold") +
                         st(in_IINSERT_OO_ADD_TEXT, 4) + load(H) + str("{NAME}") + str("Who") +
                         st(in_IINSERT_OO_ADD_TEXT, 3) + load(H) + str("/usr/local/oska/temp/letter.odt") +
                         str(target) + ref(C) + ref_str(0, 40) + ref(S) + fn(in_IINSERT_OO_DO, 6) + store(R) +
                         logprint(load(R) + str("|") + load(C) + str("|") + load_str(0, 40) + str("|") + load(S), 7) +
                         load(H) + fn(in_IINSERT_OO_DESTROY, 1) + store(R) + logprint(load(R), 1),
                     "", 0, 0));
    const auto r = site.lumba({"-b", "letter", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string filled = site.oska() + "/temp/filled letter.odt";
    EXPECT_EQ(r.out, "1|7|Hand/1.0|" + std::to_string(fs::file_size(filled)) + "\n1\n") << r.err;
    look_at(filled, "batch-letter");
    EXPECT_EQ(check({"package", filled}), conformant(TEMPLATE_NAMES));
    EXPECT_EQ(check({"paras", filled, "content.xml"}), "P1|Dear [OSKA_TEXT1:Dr] Who,\nStandard|R&D <ok>\n");
    EXPECT_EQ(r.err.find("Unfreed"), std::string::npos) << r.err;
}

TEST(OdfRun, AFreshSiteFillsWithTheShippedStyleTags)
{
    // No tags file written: the site skeleton's own serves, with its bold tag.
    Site site;
    make_template(site.oska() + "/temp/letter.odt");
    site.install_program(
        "letter", main_program(fn(in_IINSERT_OO_CREATE, 0) + store(H) + load(H) + str("{NAME}") + str("Who") +
                                   str("mtag_bold") + st(in_IINSERT_OO_ADD_TEXT, 4) +
                                   fill_and_destroy("/usr/local/oska/temp/letter.odt", "/usr/local/oska/temp/out.odt"),
                               "", 0, 0));
    const auto r = site.lumba({"-b", "letter", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n") << r.err;
    const std::string filled = site.oska() + "/temp/out.odt";
    EXPECT_EQ(check({"paras", filled, "content.xml"}), "P1|Dear {TITLE} [OSKA_TEXT1:Who],\nStandard|R&D <ok>\n");
    EXPECT_EQ(check({"style", filled, "content.xml", "OSKA_TEXT1"}),
              "parent=;fo:font-weight=bold;style:font-weight-asian=bold;style:font-weight-complex=bold;\n");
}

// A plain letter as an office suite saves it has empty automatic styles: it fills without a
// word. One whose content has no automatic styles at all still shows its warning (on standard
// error and in the run-time log, which is standard error too) and is filled.
TEST(OdfRun, APlainLetterFillsWithoutAWarning)
{
    Site site;
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\"><office:scripts/>"
        "<office:font-face-decls/>";
    const std::string body = "<office:body><office:text><text:p text:style-name=\"Standard\">Dear {NAME},</text:p>"
                             "</office:text></office:body></office:document-content>\n";
    struct Case {
        const char *name;
        const char *automatic;
        const char *warning;
    };
    const Case cases[] = {
        {"empty", "<office:automatic-styles/>", nullptr},
        {"missing", "", "Content Automatic Styles section not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        site.write_file("oska/temp/" + name + ".xml", head + c.automatic + body);
        make_template(site.oska() + "/temp/" + name + ".odt",
                      {"content.xml=@" + site.oska() + "/temp/" + name + ".xml"});
        site.install_program(name, main_program(fn(in_IINSERT_OO_CREATE, 0) + store(H) + load(H) + str("{NAME}") +
                                                    str("Who") + st(in_IINSERT_OO_ADD_TEXT, 3) +
                                                    fill_and_destroy("/usr/local/oska/temp/" + name + ".odt",
                                                                     "/usr/local/oska/temp/" + name + "-out.odt"),
                                                "", 0, 0));
        const auto r = site.lumba({"-b", name, "0"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "1\n") << r.err;
        EXPECT_EQ(check({"paras", site.oska() + "/temp/" + name + "-out.odt", "content.xml"}), "Standard|Dear Who,\n");
        // In batch mode a warning goes to standard error, and so does the run-time log, which
        // records it after the time; the end of the application is noted there too.
        std::string shown;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("DELETING application ", 0) == 0) continue;
            const std::size_t text = line.find_first_not_of("0123456789:. ");
            shown += (text == std::string::npos ? "" : line.substr(text)) + "\n";
        }
        EXPECT_EQ(shown, c.warning ? std::string(c.warning) + "\n" + c.warning + "\n" : "") << r.err;
    }
}

// Where each of the colours red, blue and green stands on a page (the bounding box of its pixels),
// read from the page as a binary PPM (P6, 8 bits a sample).
struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
};
std::map<char, Box> colour_boxes(const std::string &ppm)
{
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, top = 0;
    in >> magic >> width >> height >> top;
    in.get();
    std::map<char, Box> boxes;
    const std::size_t from = static_cast<std::size_t>(in.tellg());
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(top, 255);
    if (magic != "P6" || ppm.size() < from + 3u * width * height) return boxes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto *p = reinterpret_cast<const unsigned char *>(ppm.data() + from + 3u * (y * width + x));
            const bool r = p[0] > 200, g = p[1] > 200, b = p[2] > 200;
            const bool low = (r ? 0 : p[0]) < 80 && (g ? 0 : p[1]) < 80 && (b ? 0 : p[2]) < 80;
            const char colour = !low ? 0 : r && !g && !b ? 'r' : g && !r && !b ? 'g' : b && !r && !g ? 'b' : 0;
            if (!colour) continue;
            Box &box = boxes[colour];
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return boxes;
}

// A sheet the office suite saved, with a picture token alone in the cell B1 between a blue cell and
// a green one, filled with a red picture by a batch program; the office suite prints the filled
// sheet and the page is looked at: the picture stands in its cell, at its top left corner where the
// blue cell ends, at its size. Put into the cell's paragraph, the picture was not printed at all,
// and the fill answered 1.
TEST(OdfRun, APictureFilledIntoASheetShowsInItsCell)
{
    Site site;
    Scratch dir;
    const std::string flat =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:automatic-styles>"
        "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
        "style:column-width=\"4cm\"/></style:style><style:style style:name=\"co2\" style:family=\"table-column\">"
        "<style:table-column-properties style:column-width=\"5cm\"/></style:style><style:style style:name=\"ro1\" "
        "style:family=\"table-row\"><style:table-row-properties style:row-height=\"2cm\" "
        "style:use-optimal-row-height=\"false\"/></style:style><style:style style:name=\"blue\" "
        "style:family=\"table-cell\"><style:table-cell-properties fo:background-color=\"#0000ff\"/></style:style>"
        "<style:style style:name=\"green\" style:family=\"table-cell\"><style:table-cell-properties "
        "fo:background-color=\"#00ff00\"/></style:style></office:automatic-styles><office:body><office:spreadsheet>"
        "<table:table table:name=\"Invoice\"><table:table-column table:style-name=\"co1\"/><table:table-column "
        "table:style-name=\"co2\"/><table:table-column table:style-name=\"co1\"/><table:table-row "
        "table:style-name=\"ro1\"><table:table-cell table:style-name=\"blue\"/><table:table-cell "
        "office:value-type=\"string\"><text:p>{PIC}</text:p></table:table-cell><table:table-cell "
        "table:style-name=\"green\" office:value-type=\"string\"><text:p>Next</text:p></table:table-cell>"
        "</table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document>\n";
    std::ofstream(dir / "sheet.fods") << flat;
    office(dir, "ods", dir / "sheet.fods");
    ASSERT_TRUE(fs::exists(dir / "sheet.ods"));
    fs::copy_file(dir / "sheet.ods", site.oska() + "/temp/sheet.ods");
    picture(site.oska() + "/temp/logo.png", "200x100", "PNG");
    site.install_program(
        "logo", main_program(fn(in_IINSERT_OO_CREATE, 0) + store(H) + load(H) + str("{PIC}") +
                                 str("/usr/local/oska/temp/logo.png") + st(in_IINSERT_OO_ADD_GRAPHIC, 3) +
                                 fill_and_destroy("/usr/local/oska/temp/sheet.ods", "/usr/local/oska/temp/filled.ods"),
                             "", 0, 0));
    const auto r = site.lumba({"-b", "logo", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n") << r.err;
    const fs::path filled = site.oska() + "/temp/filled.ods";
    look_at(filled, "sheet-logo");
    office(dir, "pdf", filled);
    const fs::path page = dir / "page.png";
    run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r100", "-dFirstPage=1",
         "-dLastPage=1", "-sOutputFile=" + page.string(), (dir / "filled.pdf").string()});
    if (const char *shots = std::getenv("LUMBA_SNAPSHOT_DIR"); shots && *shots)
        fs::copy_file(page, fs::path(shots) / "sheet-logo.png", fs::copy_options::overwrite_existing);
    auto boxes = colour_boxes(run({"/usr/bin/convert", page.string(), "-depth", "8", "ppm:-"}));
    const Box red = boxes['r'], blue = boxes['b'], green = boxes['g'];
    ASSERT_GE(red.right, 0) << "no picture on the page";
    ASSERT_GE(blue.right, 0);
    ASSERT_GE(green.right, 0);
    // 100 pixels an inch: the picture is 1.648 cm by 0.824 cm, 65 by 32 pixels; the cell is 5 cm wide.
    EXPECT_NEAR(red.left, blue.right + 1, 2);
    EXPECT_NEAR(red.top, blue.top, 2);
    EXPECT_NEAR(red.right - red.left + 1, 65, 3);
    EXPECT_NEAR(red.bottom - red.top + 1, 32, 3);
    EXPECT_NEAR(green.left - blue.right - 1, 197, 3);
    EXPECT_LT(red.bottom, blue.bottom);
}

TEST(OdfRun, AHandleLeftBehindIsReportedMailedAndFreed)
{
    Site site;
    site.write_file("oska/conf/tags", "mtag_bold { print-weight: bold; }\n");
    site.install_program("leaky", main_program("srcline I:3 I:0\n" + fn(in_IINSERT_OO_CREATE, 0) + store(H) + load(H) +
                                               str("{A}") + str("a") + st(in_IINSERT_OO_ADD_TEXT, 3)));
    const auto r = site.lumba({"-b", "leaky", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string report = "Unfreed oo doc around line 3 of unknown (app: leaky__A)";
    EXPECT_NE(r.err.find(report + "\n"), std::string::npos) << r.err;
    EXPECT_NE(site.read_file("mail/0.txt").find(report), std::string::npos);
}

}  // namespace
