// A letter the office suite itself saved, filled and read back by the office suite: the parts the
// filling leaves as they were (styles.xml, meta.xml, settings.xml) keep the bytes the suite
// compressed them to, and the suite reads the filled letter's text.
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "odf_fill_fixture.h"

namespace {

using namespace odf_test;

TEST_F(OdfFill, ALetterTheOfficeSuiteSavedKeepsItsUnchangedParts)
{
    const fs::path text = dir / "letter.txt", source = dir / "letter.odt", target = dir / "filled.odt";
    std::ofstream(text) << "Dear {NAME},\n\nThank you for your order {ORDER}.\n\nYours,\n{SENDER}\n";
    office(dir, "odt", text);
    ASSERT_TRUE(fs::exists(source));
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ms Who")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ORDER}"), str("4711 & 4712")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{SENDER}"), str("Acme Ltd")});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    EXPECT_EQ(generator.substr(0, 12), "LibreOffice/");
    look_at(target, "office-letter");
    std::vector<std::vector<std::string>> commands{{"package", target.string()}};
    for (const char *name : {"styles.xml", "meta.xml", "settings.xml", "content.xml"}) {
        commands.push_back({"raw", source.string(), name});
        commands.push_back({"raw", target.string(), name});
    }
    const auto seen = checks(commands);
    for (const char *good : {"first: mimetype stored extra=0\n", "testzip: ok\n", "xmllint: ok\n"})
        EXPECT_NE(seen[0].find(good), std::string::npos) << seen[0];
    EXPECT_EQ(seen[2], seen[1]) << "styles.xml";
    EXPECT_EQ(seen[4], seen[3]) << "meta.xml";
    EXPECT_EQ(seen[6], seen[5]) << "settings.xml";
    EXPECT_NE(seen[8], seen[7]) << "content.xml";
    // What the suite reads in the filled letter.
    fs::remove(dir / "filled.txt");
    office(dir, "txt:Text (encoded):UTF8,LF", target);
    std::string read = contents(dir / "filled.txt");
    if (read.starts_with("\xEF\xBB\xBF")) read.erase(0, 3);
    EXPECT_EQ(read, "Dear Ms Who,\n\nThank you for your order 4711 & 4712.\n\nYours,\nAcme Ltd\n");
}

}  // namespace
