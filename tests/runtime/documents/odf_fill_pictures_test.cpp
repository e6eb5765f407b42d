// Pictures filled in-process: frames numbered after the document's own, the kinds of picture and
// their names in the package, more pictures than descriptors, and what is read from a shared
// directory of another user's.
#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "odf_fill_fixture.h"
#include "odf_fixture.h"
#include "odf_insert.h"
#include "planted.h"

namespace {

using lumba_test::abort_text;
using namespace odf_test;
using namespace lumba_test::args;

const char *const FRAMES = "<text:p><draw:frame draw:style-name=\"fr1\" draw:name=\"graphics1\" draw:z-index=\"0\" "
                           "svg:width=\"1cm\" svg:height=\"1cm\"/><draw:frame draw:style-name=\"fr2\" "
                           "draw:name=\"graphics2\" draw:z-index=\"1\" svg:width=\"1cm\" svg:height=\"1cm\"/></text:p>";

TEST_F(OdfFill, PicturesAreNumberedAfterTheDocumentsOwnFrames)
{
    const fs::path png = picture(dir / "pics/red.png", "200x100", "PNG");
    const fs::path source = template_with(dir, "t.odt",
                                          std::string(FRAMES) + "<text:p text:style-name=\"P1\">Logo: {P} here</text:p>"
                                                                "<text:p>{Q}</text:p><text:p>{P}</text:p>");
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str(png.string())});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{Q}"), str(png.string()), num(2)});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{FOOT}"), str(png.string())});
    const fs::path target = dir / "filled.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "pictures");
    EXPECT_EQ(check({"package", target.string()}), conformant(std::string(TEMPLATE_NAMES) + ",Pictures/red.png.png"));
    EXPECT_EQ(check({"same", target.string(), "Pictures/red.png.png", png.string()}), "same\n");
    // Frames count on from the template's highest. {P} stands amid text, where its picture is a
    // character of the line, and alone in a paragraph, whose line its picture keeps: a frame number
    // and style each, the second past the highest; {Q} was registered with another justification, so
    // a frame of its own.
    EXPECT_EQ(check({"frames", target.string(), "content.xml"}),
              "draw:style-name=fr1 draw:name=graphics1 draw:z-index=0 svg:width=1cm svg:height=1cm\n"
              "draw:style-name=fr2 draw:name=graphics2 draw:z-index=1 svg:width=1cm svg:height=1cm\n"
              "draw:style-name=fr3 draw:name=graphics3 text:anchor-type=as-char svg:width=1.648cm "
              "svg:height=0.824cm draw:z-index=2 href=Pictures/red.png.png\n"
              "draw:style-name=fr4 draw:name=graphics4 text:anchor-type=paragraph svg:width=1.648cm "
              "svg:height=0.824cm draw:z-index=3 href=Pictures/red.png.png\n"
              "draw:style-name=fr5 draw:name=graphics5 text:anchor-type=paragraph svg:width=1.648cm "
              "svg:height=0.824cm draw:z-index=4 href=Pictures/red.png.png\n");
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}), "|<draw:frame><draw:frame>\n"
                                                                "P1|Logo: <draw:frame><draw:image> here\n"
                                                                "|<draw:frame><draw:image>\n"
                                                                "|<draw:frame><draw:image>\n");
    // styles.xml numbers its frames and their names on from the highest content.xml reached.
    EXPECT_EQ(check({"frames", target.string(), "styles.xml"}),
              "draw:style-name=fr6 draw:name=graphics6 text:anchor-type=as-char svg:width=1.648cm "
              "svg:height=0.824cm draw:z-index=1 href=Pictures/red.png.png\n");
    EXPECT_EQ(check({"paras", target.string(), "styles.xml"}),
              "Header|Page header {HEAD}\nMP1|Page footer <draw:frame><draw:image>\n");
    const std::string manifest = check({"part", target.string(), "META-INF/manifest.xml"});
    std::size_t entries = 0;
    for (std::size_t at = 0;
         (at = manifest.find("manifest:full-path=\"Pictures/red.png.png\"", at)) != std::string::npos; ++at)
        ++entries;
    EXPECT_EQ(entries, 1u) << manifest;
    EXPECT_NE(manifest.find("<manifest:file-entry manifest:media-type=\"image/png\" "
                            "manifest:full-path=\"Pictures/red.png.png\"/>"),
              std::string::npos);
    const std::string content = check({"part", target.string(), "content.xml"});
    EXPECT_NE(content.find("<style:style style:name=\"fr3\" style:family=\"graphic\" style:parent-style-name="
                           "\"Graphics\"><style:graphic-properties style:vertical-pos=\"top\" "
                           "style:vertical-rel=\"baseline\" style:mirror=\"none\""),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("<style:style style:name=\"fr5\" style:family=\"graphic\" style:parent-style-name="
                           "\"Graphics\"><style:graphic-properties style:horizontal-pos=\"center\" "
                           "style:horizontal-rel=\"paragraph\" style:mirror=\"none\""),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("<style:style style:name=\"fr4\" style:family=\"graphic\" style:parent-style-name="
                           "\"Graphics\"><style:graphic-properties style:horizontal-pos=\"right\""),
              std::string::npos);
    EXPECT_TRUE(Warnings::shown().empty());
}

// A picture whose token stands amid text is a character of its line where the token stood, as the
// office suite writes an inline picture: anchored to the paragraph, centred, without a wrap, it
// floated to the middle of the page and covered the table under it. A picture alone in its
// paragraph keeps its line. A picture file (and justification) takes one frame number and graphic
// style per kind of placement, each past the highest: shared, the picture alone in the table's cell
// lost its line to the style of the one amid text. Each value counts from the template's frames
// once: counted again for each paragraph holding its token, {A}'s second frame took the number
// {B} then came to, and {B}'s picture was left out of the package as placed already.
TEST_F(OdfFill, APictureAmidTextStandsInItsLine)
{
    const fs::path red = picture(dir / "pics/red.png", "200x100", "PNG");
    const fs::path blue = picture(dir / "pics/blue.png", "20x10", "PNG");
    const fs::path source = template_with(
        dir, "t.odt",
        std::string(FRAMES) + "<text:p text:style-name=\"P1\">Stamp: {A} received.</text:p>" + table({"Item|{CELL}"}) +
            "<text:p>Again <text:span text:style-name=\"T1\">{A}</text:span>.</text:p>" + "<text:p>{B}</text:p>");
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{A}"), str(red.string())});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{G}"), str(blue.string()), num(1)});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{B}"), str(blue.string())});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{CELL}"), str(red.string())});
    const fs::path target = dir / "filled.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "picture-amid-text");
    const auto seen = checks({{"package", target.string()},
                              {"frames", target.string(), "content.xml"},
                              {"paras", target.string(), "content.xml"},
                              {"graphics", target.string(), "content.xml"},
                              {"same", target.string(), "Pictures/blue.png.png", blue.string()}});
    EXPECT_EQ(seen[0], conformant(std::string(TEMPLATE_NAMES) + ",Pictures/red.png.png,Pictures/blue.png.png"));
    const std::string size = " svg:width=1.648cm svg:height=0.824cm draw:z-index=";
    EXPECT_EQ(seen[1], "draw:style-name=fr1 draw:name=graphics1 draw:z-index=0 svg:width=1cm svg:height=1cm\n"
                       "draw:style-name=fr2 draw:name=graphics2 draw:z-index=1 svg:width=1cm svg:height=1cm\n"
                       "draw:style-name=fr3 draw:name=graphics3 text:anchor-type=as-char" +
                           size + "2 href=Pictures/red.png.png\n" +
                           "draw:style-name=fr6 draw:name=graphics6 text:anchor-type=paragraph" + size +
                           "5 href=Pictures/red.png.png\n" +
                           "draw:style-name=fr3 draw:name=graphics4 text:anchor-type=as-char" + size +
                           "3 href=Pictures/red.png.png\n" +
                           "draw:style-name=fr5 draw:name=graphics5 text:anchor-type=paragraph svg:width=0.165cm "
                           "svg:height=0.083cm draw:z-index=4 href=Pictures/blue.png.png\n");
    EXPECT_EQ(seen[2], "|<draw:frame><draw:frame>\nP1|Stamp: <draw:frame><draw:image> received.\n|Item\n"
                       "|<draw:frame><draw:image>\n|Again [T1:<draw:frame><draw:image>].\n|<draw:frame><draw:image>\n");
    // The picture amid text has no wrap to say: it is a character of the line.
    EXPECT_EQ(seen[3], "fr3 parent=Graphics wrap=-\nfr5 parent=Graphics wrap=none\nfr6 parent=Graphics wrap=none\n");
    EXPECT_EQ(seen[4], "same\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// A picture in a sheet's cell is anchored to the cell, as the office suite writes a picture put
// "to cell": a frame child of the table:table-cell, behind its text, placed at its top left corner,
// without an anchor type. In the cell's paragraph (as a text document has it) the suite showed no
// frame, and the sheet lost the picture while the fill answered 1. The text around the token stays;
// the spans, link and paragraph it leaves empty go, and a cell left without text holds no value.
// The graphic style says no place on a page. In multi-row mode each copy of the row holds its own.
TEST_F(OdfFill, APictureInASheetsCellIsAnchoredToTheCell)
{
    const fs::path png = picture(dir / "red.png", "200x100", "PNG");
    const fs::path blue = picture(dir / "blue.png", "20x10", "PNG");
    const auto cell = [](const std::string &text) {
        return "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>" + text +
               "</text:p></table:table-cell>";
    };
    const auto row = [](const std::string &cells) { return "<table:table-row>" + cells + "</table:table-row>"; };
    const fs::path part = dir / "sheet.xml", source = dir / "sheet.ods", target = dir / "filled.ods";
    std::ofstream(part) << suite_content(
        "<office:automatic-styles/>",
        "<table:table table:name=\"Sheet1\"><table:table-column table:number-columns-repeated=\"2\"/>" +
            row(cell("Logo") + cell("{PIC}")) +
            row(cell("Stamp") + cell("Seen: <text:span text:style-name=\"T1\">{PIC}</text:span> ok")) +
            row(cell("Link") +
                cell("<text:a xlink:type=\"simple\" xlink:href=\"http://example.com/\">{PIC}</text:a>")) +
            "</table:table><table:table table:name=\"Items\"><table:table-column "
            "table:number-columns-repeated=\"2\"/>" +
            row(cell("{CODE}") + cell("{LOGO}")) + "</table:table>",
        "spreadsheet");
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{PIC}"), str(png.string())});
    // A picture a line, the row repeated per line: each copy's cell holds its own.
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str("A-1")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{LOGO}"), str(blue.string())});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str("B-2")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{LOGO}"), str(png.string())});
    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "sheet-picture");
    const auto seen = checks({{"package", target.string()},
                              {"frames", target.string(), "content.xml"},
                              {"cells", target.string(), "content.xml"},
                              {"graphics", target.string(), "content.xml"},
                              {"part", target.string(), "content.xml"}});
    EXPECT_NE(seen[0].find("names: " + std::string(TEMPLATE_NAMES) + ",Pictures/blue.png.png,Pictures/red.png.png\n"),
              std::string::npos)
        << seen[0];
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    // The tables are filled the last filed first: Items' frames are numbered first.
    const std::string red = " svg:width=1.648cm svg:height=0.824cm svg:x=0cm svg:y=0cm draw:z-index=";
    EXPECT_EQ(seen[1], "draw:style-name=fr1 draw:name=graphics3" + red + "3 href=Pictures/red.png.png\n" +
                           "draw:style-name=fr1 draw:name=graphics4" + red + "4 href=Pictures/red.png.png\n" +
                           "draw:style-name=fr1 draw:name=graphics5" + red + "5 href=Pictures/red.png.png\n" +
                           "draw:style-name=fr2 draw:name=graphics1 svg:width=0.165cm svg:height=0.083cm svg:x=0cm "
                           "svg:y=0cm draw:z-index=1 href=Pictures/blue.png.png\n" +
                           "draw:style-name=fr1 draw:name=graphics2" + red + "2 href=Pictures/red.png.png\n");
    EXPECT_EQ(seen[2], "table Sheet1 \n string -|:Logo\n  -|\n string -|:Stamp\n string -|:Seen:  ok\n"
                       " string -|:Link\n  -|\ntable Items \n string -|:A-1\n  -|\n string -|:B-2\n  -|\n");
    EXPECT_EQ(seen[3], "fr2 parent=Graphics wrap=-\nfr1 parent=Graphics wrap=-\n");
    const std::string &content = seen[4];
    for (const char *placed : {"<table:table-cell><draw:frame draw:style-name=\"fr1\" draw:name=\"graphics3\"",
                               "<text:p>Seen:  ok</text:p><draw:frame draw:style-name=\"fr1\" draw:name=\"graphics4\"",
                               "<table:table-cell><draw:frame draw:style-name=\"fr1\" draw:name=\"graphics5\"",
                               "<text:p>A-1</text:p></table:table-cell><table:table-cell><draw:frame "
                               "draw:style-name=\"fr2\" draw:name=\"graphics1\"",
                               "<text:p>B-2</text:p></table:table-cell><table:table-cell><draw:frame "
                               "draw:style-name=\"fr1\" draw:name=\"graphics2\""})
        EXPECT_NE(content.find(placed), std::string::npos) << placed << "\n" << content;
    EXPECT_NE(content.find("<style:graphic-properties style:mirror=\"none\""), std::string::npos) << content;
    EXPECT_TRUE(Warnings::shown().empty());
}

// In a table a value may bring a token: a single value fills every place of its token, those that
// values brought too. A styled value bringing a picture's token had its text node freed where the
// frame took the token's place while its style was still to be made: the style pass read the freed
// node and the run ended in "Program assertion failed in odf_styles@189" (or worse). What stays of
// the value's text around the picture keeps the value's look; a value that was the token alone asks
// for none.
TEST_F(OdfFill, APictureInAStyledValuesTextKeepsItsLook)
{
    const fs::path png = picture(dir / "pics/red.png", "20x10", "PNG");
    const std::string P1 = "<text:p text:style-name=\"P1\">";
    const std::string link = "<text:a xlink:type=\"simple\" xlink:href=\"http://example.com/\">";
    const std::string frame = "<draw:frame><draw:image>";
    brought_cases(
        {
            {"a value alone in its paragraph", table({P1 + "{A}</text:p>", P1 + "{P}</text:p>"}), "Dear {P} x",
             "OSKA_TEXT1|Dear " + frame + " x\nP1|" + frame + "\n"},
            {"a value amid text", table({P1 + "To {A}!</text:p>", "{P}"}), "Dear {P} x",
             "P1|To [OSKA_TEXT1:Dear " + frame + " x]!\n|" + frame + "\n"},
            {"a value that is the token alone", table({P1 + "{A}</text:p>", "{P}"}), "{P}",
             "P1|" + frame + "\n|" + frame + "\n"},
            {"a value amid text that is the token alone", table({P1 + "To {A}!</text:p>", "{P}"}), "{P}",
             "P1|To [:" + frame + "]!\n|" + frame + "\n"},
            {"a value in a link", table({P1 + link + "{A}</text:a></text:p>", "{P}"}), "Dear {P} x",
             "P1|<text:a>[OSKA_TEXT1:Dear ]<draw:a>" + frame + "<text:a>[OSKA_TEXT1: x]\n|" + frame + "\n"},
            {"a sheet", table({"{A}", "{P}"}), "Dear {P} x", "|[OSKA_TEXT1:Dear  x]\n", true},
            {"a sheet, the value the token alone", table({"{A}", "{P}"}), "{P}", "", true},
            {"multi-row mode", table({P1 + "{A}</text:p>|{P}"}), "Dear {P} x",
             "OSKA_TEXT1|Dear " + frame + " x\n|" + frame + "\nOSKA_TEXT2|Then " + frame + " y\n|" + frame + "\n",
             false, true},
        },
        [](const std::string &body) { return content(body); }, "{P}",
        [&](InsertOoHandle_t *h) {
            call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str(png.string())});
        },
        "picture-in-value-");
}

TEST_F(OdfFill, PictureKindsAndNames)
{
    struct Case {
        const char *file;
        const char *size;
        const char *format;
        const char *entry;
    };
    const Case cases[] = {
        {"a/logo.png", "200x100", "PNG", "Pictures/logo.png.png"},
        {"b/logo.png", "20x10", "PNG", "Pictures/logo.png-2.png"},  // same name, another file
        {"c/pic.gif", "30x20", "GIF", "Pictures/pic.gif.gif"},
        {"c/pic.jpg", "40x30", "JPEG", "Pictures/pic.jpg.jpeg"},
        {"c/pic.bmp", "50x40", "BMP", "Pictures/pic.bmp.bmp"},
        {"c/R&D logo <1>.png", "10x10", "PNG", "Pictures/R_D_logo__1_.png.png"},
    };
    std::string body, names = TEMPLATE_NAMES, frames;
    InsertOoHandle_t *h = create();
    int n = 0;
    for (const Case &c : cases) {
        const fs::path file = picture(dir / c.file, c.size, c.format);
        const std::string token = "{P" + std::to_string(++n) + "}";
        body += "<text:p>" + token + "</text:p>";
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str(token), str(file.string())});
        names += std::string(",") + c.entry;
    }
    const fs::path source = template_with(dir, "t.odt", body);
    const fs::path target = dir / "filled.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "picture-kinds");
    EXPECT_EQ(check({"package", target.string()}), conformant(names));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(check({"same", target.string(), c.entry, (dir / c.file).string()}), "same\n");
        EXPECT_NE(check({"frames", target.string(), "content.xml"}).find(std::string("href=") + c.entry),
                  std::string::npos);
    }
    // A file of none of the four kinds stops the insertion.
    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << "not a picture\n";
    InsertOoHandle_t *u = create();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(u), str("{P1}"), str(text.string())});
    EXPECT_EQ(abort_text([&] { fill(u, source.string(), (dir / "o.odt").string()); }),
              "Unknown type of Graphic image {P1} " + text.string());
    EXPECT_FALSE(fs::exists(dir / "o.odt"));
}

// Each picture is opened only while it is copied into the package: a letter of more distinct
// pictures than the process may hold descriptors is filled (in a child whose limit is lowered).
TEST_F(OdfFill, MorePicturesThanDescriptorsAreFilled)
{
    constexpr int LIMIT = 64, PICTURES = 100;
    const fs::path png = picture(dir / "red.png", "20x10", "PNG");
    fs::create_directories(dir / "pics");
    std::string body, names = TEMPLATE_NAMES;
    InsertOoHandle_t *h = create();
    for (int i = 1; i <= PICTURES; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        fs::copy_file(png, dir / "pics" / name);
        const std::string token = "{P" + std::to_string(i) + "}";
        body += "<text:p>" + token + "</text:p>";
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str(token), str((dir / "pics" / name).string())});
        names += ",Pictures/" + name + ".png";
    }
    const fs::path source = template_with(dir, "t.odt", body), target = dir / "filled.odt";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        const rlimit limit{LIMIT, LIMIT};
        std::string said = "setrlimit failed";
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0) {
            const std::string stop =
                abort_text([&] { said = std::to_string(fill(h, source.string(), target.string())); });
            if (!stop.empty()) said = stop;
        }
        if (write(out[1], said.data(), said.size()) < 0) _exit(2);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    std::array<char, 4096> buffer;
    for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) > 0;) said.append(buffer.data(), n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "1");
    const auto seen = checks({{"package", target.string()},
                              {"same", target.string(), "Pictures/p1.png.png", png.string()},
                              {"same", target.string(), "Pictures/p100.png.png", png.string()}});
    EXPECT_EQ(seen[0], conformant(names));
    EXPECT_EQ(seen[1], "same\n");
    EXPECT_EQ(seen[2], "same\n");
}

// In a shared directory of another user's only a template and pictures of the run's own (or
// root's) are read: a link they planted under the name (to a file only root may read), a FIFO and
// a file of theirs are refused with the reader's open error (the template's unzip failure, with
// libzip's "cannot open" 11; the picture's header probe), and no target is written. A FIFO is no
// template by the source test that comes first.
TEST_F(OdfFill, OnlyTheRunsOwnTemplatesAndPicturesAreReadFromASharedDirectory)
{
    const fs::path pub = dir / "pub";
    lumba_test::make_their_shared_directory(pub.string());
    const fs::path source = template_with(dir, "t.odt", "<text:p>{P}</text:p>");
    const fs::path png = picture(dir / "red.png", "20x10", "PNG");
    for (const fs::path &f : {source, png}) fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
    lumba_test::plant_link(source.string(), (pub / "link.odt").string());
    lumba_test::plant_fifo((pub / "fifo.odt").string());
    fs::copy_file(source, pub / "theirs.odt");
    lumba_test::plant_link(png.string(), (pub / "link.png").string());
    lumba_test::plant_fifo((pub / "fifo.png").string());
    fs::copy_file(png, pub / "theirs.png");
    for (const char *name : {"theirs.odt", "theirs.png"})
        ASSERT_EQ(chown((pub / name).c_str(), lumba_test::OTHER_USER, lumba_test::OTHER_USER), 0);
    const fs::path target = dir / "out.odt";

    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{P}"), str("text")});
    for (const auto &[name, why] :
         {std::pair{"link.odt", "Too many levels of symbolic links"}, std::pair{"theirs.odt", "Permission denied"}}) {
        const std::string path = (pub / name).string();
        EXPECT_EQ(abort_text([&] { fill(h, path, target.string()); }),
                  "Return value 11 when attempting to unzip the OpenOffice document " + path +
                      ": Can't open file: " + why);
    }
    EXPECT_EQ(fill(h, (pub / "fifo.odt").string(), target.string()), 0);
    EXPECT_EQ(Warnings::shown(),
              std::vector<std::string>{"Invalid or null source document supplied to iinsert_oo_do - code -2"});

    struct {
        const char *name, *why;
    } pictures[] = {
        {"link.png", "Too many levels of symbolic links"},
        {"fifo.png", "Invalid argument"},
        {"theirs.png", "Permission denied"},
    };
    for (const auto &c : pictures) {
        InsertOoHandle_t *g = create();
        const std::string path = (pub / c.name).string();
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(g), str("{P}"), str(path)});
        EXPECT_EQ(abort_text([&] { fill(g, source.string(), target.string()); }),
                  std::string("Error ") + c.why + " when attempting to open " + path + " for image stats");
    }
    EXPECT_FALSE(fs::exists(target));

    // The run's own template and picture there are read as anywhere.
    fs::copy_file(source, pub / "mine.odt");
    fs::copy_file(png, pub / "mine.png");
    InsertOoHandle_t *m = create();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(m), str("{P}"), str((pub / "mine.png").string())});
    EXPECT_EQ(fill(m, (pub / "mine.odt").string(), target.string()), 1);
    EXPECT_EQ(check({"same", target.string(), "Pictures/mine.png.png", png.string()}), "same\n");
}

// A letter as the office suite saves one with a logo in its page header: the header's frame is Mfr1
// in styles.xml, and content.xml keeps an unused graphic style fr1 beside it; the package holds the
// logo and, from a fill before, a picture where a new stamp would go. The stamp in the body takes
// a frame, a style and a path of its own: taken for placed by the style fr1, its file was left out
// of the package the content and manifest name, and the office suite could not load the letter.
TEST_F(OdfFill, APictureBesideTheSuitesOwnGraphicStylesIsInThePackage)
{
    const fs::path png = picture(dir / "pics/stamp.png", "120x60", "PNG"),
                   logo = picture(dir / "logo/logo.png", "40x40", "PNG");
    const std::string frame_style = "<style:graphic-properties style:wrap=\"none\" style:vertical-pos=\"top\" "
                                    "style:horizontal-pos=\"center\" style:horizontal-rel=\"paragraph\"/>";
    const std::string content =
        suite_content("<office:automatic-styles><style:style style:name=\"fr1\" style:family=\"graphic\" "
                      "style:parent-style-name=\"Graphics\">" +
                          frame_style + "</style:style></office:automatic-styles>",
                      "<text:p>Dear customer,</text:p><text:p>{STAMP}</text:p>");
    const std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + NS +
        " office:version=\"1.2\"><office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
        "<style:style style:name=\"Graphics\" style:family=\"graphic\"/></office:styles><office:automatic-styles>"
        "<style:style style:name=\"Mfr1\" style:family=\"graphic\" style:parent-style-name=\"Graphics\">" +
        frame_style +
        "</style:style><style:page-layout style:name=\"pm1\"/></office:automatic-styles><office:master-styles>"
        "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:header><text:p>"
        "<draw:frame draw:style-name=\"Mfr1\" draw:name=\"Image1\" text:anchor-type=\"paragraph\" "
        "svg:width=\"1cm\" svg:height=\"1cm\" draw:z-index=\"0\"><draw:image xlink:href=\"Pictures/logo.png\" "
        "xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>Our firm</text:p>"
        "</style:header></style:master-page></office:master-styles></office:document-styles>\n";
    const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
        "<manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"Pictures/logo.png\" manifest:media-type=\"image/png\"/>"
        "<manifest:file-entry manifest:full-path=\"Pictures/stamp.png.png\" manifest:media-type=\"image/png\"/>"
        "</manifest:manifest>\n";
    const fs::path content_part = dir / "letter.content.xml", styles_part = dir / "letter.styles.xml",
                   manifest_part = dir / "letter.manifest.xml", source = dir / "letter.odt",
                   target = dir / "letter-out.odt";
    std::ofstream(content_part) << content;
    std::ofstream(styles_part) << styles;
    std::ofstream(manifest_part) << manifest;
    make_template(source, {"content.xml=@" + content_part.string(), "styles.xml=@" + styles_part.string(),
                           "META-INF/manifest.xml=@" + manifest_part.string(), "Pictures/logo.png=@" + logo.string(),
                           "Pictures/stamp.png.png=@" + logo.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{STAMP}"), str(png.string())});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "suite-graphic-styles");
    const std::string t = target.string();
    const auto seen = checks({{"package", t},
                              {"frames", t, "content.xml"},
                              {"graphics", t, "content.xml"},
                              {"part", t, "META-INF/manifest.xml"}});
    // The stamp's frame and style are numbered past fr1 and Mfr1; its path is a new one.
    EXPECT_EQ(seen[0], conformant(std::string(TEMPLATE_NAMES) +
                                  ",Pictures/logo.png,Pictures/stamp.png.png,Pictures/stamp.png-2.png"));
    EXPECT_EQ(seen[1], "draw:style-name=fr2 draw:name=graphics1 text:anchor-type=paragraph svg:width=0.989cm "
                       "svg:height=0.495cm draw:z-index=1 href=Pictures/stamp.png-2.png\n");
    EXPECT_EQ(seen[2], "fr1 parent=Graphics wrap=none\nfr2 parent=Graphics wrap=none\n");
    EXPECT_EQ(check({"same", t, "Pictures/stamp.png-2.png", png.string()}), "same\n");
    EXPECT_EQ(check({"same", t, "Pictures/stamp.png.png", logo.string()}), "same\n");
    // Every file the manifest names is in the package, once.
    const std::string names = seen[0].substr(7, seen[0].find('\n') - 7) + ",";
    const std::string key = "manifest:full-path=\"";
    for (std::size_t at = seen[3].find(key); at != std::string::npos; at = seen[3].find(key, at + 1)) {
        const std::string path = seen[3].substr(at + key.size(), seen[3].find('"', at + key.size()) - at - key.size());
        if (path == "/") continue;
        EXPECT_NE(names.find(path + ","), std::string::npos) << path;
        EXPECT_EQ(seen[3].find(key + path + "\""), seen[3].rfind(key + path + "\"")) << path;
    }
    EXPECT_NE(seen[3].find(key + "Pictures/stamp.png-2.png\""), std::string::npos) << seen[3];
    // The office suite loads it.
    office(dir, "pdf", target);
    EXPECT_TRUE(fs::exists(dir / "letter-out.pdf"));
}

// A picture alone in a page header's or footer's paragraph, with a line of text after it: anchored
// to its paragraph it lay over that line on every page. It is a character of its line there, the
// paragraph keeping its style and so its justification; alone in the body it keeps its own line.
TEST_F(OdfFill, APictureAloneInAHeaderOrFooterStandsInItsLine)
{
    const fs::path png = picture(dir / "pics/logo.png", "80x40", "PNG");
    const std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + NS +
        " office:version=\"1.2\"><office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
        "</office:styles><office:automatic-styles><style:style style:name=\"MP1\" style:family=\"paragraph\">"
        "<style:paragraph-properties fo:text-align=\"end\"/></style:style><style:page-layout style:name=\"pm1\"/>"
        "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\" "
        "style:page-layout-name=\"pm1\"><style:header><text:p text:style-name=\"MP1\">{LOGO}</text:p>"
        "<text:p>Our firm</text:p></style:header><style:footer-left><text:p><text:span>{FOOT}</text:span>"
        "</text:p><text:p>Page</text:p></style:footer-left></style:master-page></office:master-styles>"
        "</office:document-styles>\n";
    const fs::path styles_part = dir / "header.styles.xml", content_part = dir / "header.content.xml",
                   source = dir / "header.odt", target = dir / "header-out.odt";
    std::ofstream(styles_part) << styles;
    std::ofstream(content_part) << content("<text:p>{BODY}</text:p><text:p>Text</text:p>");
    make_template(source, {"content.xml=@" + content_part.string(), "styles.xml=@" + styles_part.string()});
    InsertOoHandle_t *h = create();
    for (const char *token : {"{LOGO}", "{FOOT}", "{BODY}"})
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str(token), str(png.string())});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "header-picture");
    const std::string t = target.string();
    const auto seen =
        checks({{"package", t}, {"frames", t, "styles.xml"}, {"paras", t, "styles.xml"}, {"frames", t, "content.xml"}});
    EXPECT_NE(seen[0].find("xmllint: ok"), std::string::npos) << seen[0];
    std::string anchors;
    for (const std::string &frames : {seen[1], seen[3]})
        for (std::size_t at = frames.find("text:anchor-type="); at != std::string::npos;
             at = frames.find("text:anchor-type=", at + 1))
            anchors += frames.substr(at, frames.find(' ', at) - at) + "\n";
    EXPECT_EQ(anchors, "text:anchor-type=as-char\ntext:anchor-type=as-char\ntext:anchor-type=paragraph\n") << seen[1];
    EXPECT_EQ(seen[2], "MP1|<draw:frame><draw:image>\n|Our firm\n|[:<draw:frame><draw:image>]\n|Page\n");
}

}  // namespace
