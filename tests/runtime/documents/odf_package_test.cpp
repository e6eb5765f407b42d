// OpenDocument packages that no office suite writes, filled in-process: forged sizes, zip bombs,
// entries of one name or with backslashes, a package without its media type; what the filling
// copies without inflating it; and the protection of the documents it writes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aside_leftovers.h"
#include "hostile_zip.h"
#include "little_memory.h"
#include "odf_fixture.h"
#include "odf_insert.h"
#include "odf_layout.h"
#include "odf_package.h"
#include "pending_signal.h"
#include "signals.h"
#include "small_disk.h"
#include "stall.h"
#include "test_host.h"

namespace {

using lumba_test::abort_text;
using namespace odf_test;
using hostile_zip::Entry;

const char *const MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
    "opendocument:xmlns:manifest:1.0\"><manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/"
    "vnd.oasis.opendocument.text\"/></manifest:manifest>\n";
const char *const CONTENT_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content>";
const char *const CONTENT = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                            "<office:text><text:p>Dear {NAME}</text:p></office:text></office:body>"
                            "</office:document-content>\n";
const char *const STYLES = "<?xml version=\"1.0\"?>\n<office:document-styles "
                           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:automatic-styles>"
                           "<style:style style:name=\"M\"/></office:automatic-styles><office:master-styles>"
                           "<text:p>Page</text:p></office:master-styles></office:document-styles>\n";
const char *const META = "<?xml version=\"1.0\"?>\n<office:document-meta "
                         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                         "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"><office:meta><meta:generator>"
                         "Hand/1.0</meta:generator></office:meta></office:document-meta>\n";

// A well-made package with extra entries after its parts, or with a part replaced.
std::vector<Entry> package(std::vector<Entry> extra = {})
{
    std::vector<Entry> entries{{"mimetype", "application/vnd.oasis.opendocument.text", {}},
                               {"META-INF/manifest.xml", MANIFEST, {}},
                               {"content.xml", CONTENT, {}},
                               {"styles.xml", STYLES, {}},
                               {"meta.xml", META, {}}};
    for (Entry &e : extra) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry &p) { return p.name == e.name; });
        if (same != entries.end() && !e.text.starts_with("#second"))
            *same = std::move(e);
        else
            entries.push_back(std::move(e));
    }
    return entries;
}

Entry with(std::string name, hostile_zip::Stored stored) { return {std::move(name), {}, std::move(stored)}; }

constexpr std::uint64_t MiB = 1 << 20;
const std::string ZEROS(MiB, '\0');
const std::string BLANKS(MiB, ' ');

class OdfPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto value = std::make_unique<InsertOoValue_t>();
        value->text = "Ms Who";
        insert_oo_add_item(&handle, std::move(value), IOO_TP_TEXT, "{NAME}");
    }
    int fill(const fs::path &source, const fs::path &target)
    {
        int cycles = 0;
        std::string generator;
        return insert_oo_fill(&handle, source.c_str(), target.c_str(), &cycles, &generator);
    }
    // Fills a package that must be refused: the message, with the old target and the directory
    // left as they were.
    std::string refusal(const std::vector<Entry> &entries)
    {
        return refusal_of([&](const fs::path &source) { hostile_zip::write(source, entries); });
    }
    std::string refusal(const std::vector<hostile_zip::Placed> &entries)
    {
        return refusal_of([&](const fs::path &source) { hostile_zip::write_placed(source, entries); });
    }
    template <class Write> std::string refusal_of(Write write)
    {
        const fs::path source = dir / "hostile.odt", target = dir / "old.odt";
        write(source);
        make_template(target);
        const std::string old = contents(target);
        std::string message = abort_text([&] { fill(source, target); });
        EXPECT_EQ(contents(target), old);
        for (const auto &e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        if (const auto at = message.find(source.string()); at != std::string::npos)
            message.replace(at, source.string().size(), "SRC");
        return message;
    }

    InsertOoHandle_t handle;
    Scratch dir;
};

struct Hostile {
    const char *what;
    std::vector<Entry> entries;
    std::string message;
};

TEST_F(OdfPackageTest, ForgedSizesStopBeforeAnythingIsAllocated)
{
    const std::vector<Hostile> cases = {
        {"a part declaring a terabyte", package({with("content.xml", hostile_zip::forged("<?xml?>ab", 1ull << 40))}),
         "Entry content.xml of the OpenOffice document SRC refused: it inflates to 1099511627776 bytes, above the "
         "limit "
         "of 536870912 bytes for an entry"},
        {"a part declaring almost 4 GiB", package({with("content.xml", hostile_zip::forged("<?xml?>ab", 0xFFFFFFF0))}),
         "Entry content.xml of the OpenOffice document SRC refused: it inflates to 4294967280 bytes, above the limit "
         "of 536870912 bytes for an entry"},
        {"a picture declaring a terabyte",
         package({with("Thumbnails/thumbnail.png", hostile_zip::forged("PNG", 1ull << 40))}),
         "Entry Thumbnails/thumbnail.png of the OpenOffice document SRC refused: it inflates to 1099511627776 bytes, "
         "above the limit of 536870912 bytes for an entry"},
        {"a part inflating to more than it declares",
         package({with("content.xml",
                       [] {
                           hostile_zip::Stored s = hostile_zip::deflated(CONTENT_HEAD, BLANKS, 1);
                           s.size = 100;
                           return s;
                       }())}),
         "Entry content.xml of the OpenOffice document SRC refused: it inflates to more than the 100 bytes it "
         "declares"},
    };
    for (const Hostile &c : cases) EXPECT_EQ(refusal(c.entries), c.message) << c.what;
}

TEST_F(OdfPackageTest, ZipBombsStopAtTheirLimits)
{
    const std::uint64_t entry_mib = ODF_ENTRY_LIMIT / MiB, part_mib = ODF_PART_LIMIT / MiB;
    const std::vector<Hostile> cases = {
        {"content.xml of 2 GiB of zeros",
         package({with("content.xml", hostile_zip::deflated(CONTENT_HEAD, ZEROS, 2048))}),
         "Entry content.xml of the OpenOffice document SRC refused: it inflates to 2147483712 bytes, above the limit "
         "of 536870912 bytes for an entry"},
        {"content.xml just above the part limit",
         package({with("content.xml", hostile_zip::deflated(CONTENT_HEAD, BLANKS, part_mib))}),
         "Entry content.xml of the OpenOffice document SRC refused: it inflates to 67108928 bytes, above the limit "
         "of 67108864 bytes for a part that is filled"},
        {"an extra entry of 2 GiB of zeros", package({with("zeros.bin", hostile_zip::deflated("", ZEROS, 2048))}),
         "Entry zeros.bin of the OpenOffice document SRC refused: it inflates to 2147483648 bytes, above the limit "
         "of 536870912 bytes for an entry"},
        {"an extra entry just above the entry limit",
         package({with("zeros.bin", hostile_zip::deflated("0", ZEROS, entry_mib))}),
         "Entry zeros.bin of the OpenOffice document SRC refused: it inflates to 536870913 bytes, above the limit "
         "of 536870912 bytes for an entry"},
        {"two entries the package limit cannot hold",
         package({with("a.bin", hostile_zip::deflated("", ZEROS, entry_mib)),
                  with("b.bin", hostile_zip::deflated("", ZEROS, entry_mib))}),
         "Entry b.bin of the OpenOffice document SRC refused: with it the package inflates to more than the limit of "
         "1073741824 bytes"},
    };
    for (const Hostile &c : cases) EXPECT_EQ(refusal(c.entries), c.message) << c.what;
}

TEST_F(OdfPackageTest, AnEntryAtTheLimitIsCopiedWithoutBeingInflated)
{
    const fs::path source = dir / "big.odt", target = dir / "out.odt";
    hostile_zip::write(source, package({with("zeros.bin", hostile_zip::deflated("", ZEROS, ODF_ENTRY_LIMIT / MiB))}));
    EXPECT_EQ(fill(source, target), 1);
    const auto out = checks({{"raw", source.string(), "zeros.bin"}, {"raw", target.string(), "zeros.bin"}});
    EXPECT_EQ(out[1], out[0]);
    EXPECT_NE(out[0].find(" size=536870912 "), std::string::npos) << out[0];
}

TEST_F(OdfPackageTest, EntriesOfOneNameAndBackslashesAreRefused)
{
    const std::vector<Hostile> cases = {
        {"two content.xml", package({{"content.xml", "#second", {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: the package holds two entries of that name"},
        {"two pictures", package({{"Pictures/a.png", "one", {}}, {"Pictures/a.png", "#second", {}}}),
         "Entry Pictures/a.png of the OpenOffice document SRC refused: the package holds two entries of that name"},
        {"climbing with backslashes", package({{"..\\..\\win", "x", {}}}),
         "Entry ..\\..\\win of the OpenOffice document SRC refused: its name leads outside the package"},
        {"a backslash inside", package({{"Pictures\\a.png", "x", {}}}),
         "Entry Pictures\\a.png of the OpenOffice document SRC refused: its name leads outside the package"},
    };
    for (const Hostile &c : cases) EXPECT_EQ(refusal(c.entries), c.message) << c.what;
}

// What the filling does not change is copied as it is stored: a stored picture stays stored, and
// an entry deflated otherwise than libzip would deflate it keeps its very bytes.
TEST_F(OdfPackageTest, EntriesNotFilledAreCopiedAsStored)
{
    std::string words = "<?xml version=\"1.0\"?>\n<settings>";
    for (int i = 0; words.size() < 256 * 1024; ++i)
        words += "<line>" + std::to_string(i * 7919 % 1000) + " of settings</line>\n";
    words += "</settings>\n";
    std::string picture(64 * 1024, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 2654435761u >> 13);
    const fs::path source = dir / "pictures.odt", target = dir / "out.odt";
    hostile_zip::write(source, package({with("Pictures/photo.jpg", hostile_zip::stored(picture, 64)),
                                        with("settings.xml", hostile_zip::deflated(words, {}, 0, 1)),
                                        {"manifest.rdf", "small", {}}}));
    EXPECT_EQ(fill(source, target), 1);
    look_at(target, "copied-as-stored");
    std::vector<std::vector<std::string>> commands{{"package", target.string()},
                                                   {"paras", target.string(), "content.xml"}};
    for (const char *name : {"Pictures/photo.jpg", "settings.xml", "manifest.rdf"}) {
        commands.push_back({"raw", source.string(), name});
        commands.push_back({"raw", target.string(), name});
    }
    const auto out = checks(commands);
    EXPECT_EQ(out[0], conformant(std::string(TEMPLATE_NAMES) + ",Pictures/photo.jpg,settings.xml,manifest.rdf"));
    EXPECT_EQ(out[1], "|Dear Ms Who\n");
    EXPECT_EQ(out[3], out[2]);
    EXPECT_TRUE(out[2].starts_with("method=0 ")) << out[2];
    EXPECT_EQ(out[5], out[4]);
    EXPECT_EQ(out[7], out[6]);
}

// The parts the filling reads but leaves byte for byte as they were (styles.xml and meta.xml of a
// letter whose tokens are all in its text, the manifest) keep their compressed bytes, as the
// entries it does not read do: deflated by another program at another level here, they would
// come out otherwise if they were deflated anew. A part that takes a value is written anew.
TEST_F(OdfPackageTest, PartsTheFillLeavesAsTheyWereKeepTheirCompressedBytes)
{
    const std::string styles_with_token = std::string(STYLES).replace(std::string(STYLES).find("Page"), 4, "{NAME}");
    struct Case {
        const char *what;
        std::string styles;
        std::vector<std::string> same, anew;
    } cases[] = {
        {"tokens in the text only", STYLES, {"styles.xml", "meta.xml", "META-INF/manifest.xml"}, {"content.xml"}},
        {"a token in the page style too",
         styles_with_token,
         {"meta.xml", "META-INF/manifest.xml"},
         {"content.xml", "styles.xml"}},
    };
    for (const Case &c : cases) {
        const fs::path source = dir / "letter.odt", target = dir / "filled.odt";
        hostile_zip::write(source, package({with("META-INF/manifest.xml", hostile_zip::deflated(MANIFEST, {}, 0, 1)),
                                            with("content.xml", hostile_zip::deflated(CONTENT, {}, 0, 1)),
                                            with("styles.xml", hostile_zip::deflated(c.styles, {}, 0, 1)),
                                            with("meta.xml", hostile_zip::deflated(META, {}, 0, 1))}));
        EXPECT_EQ(fill(source, target), 1) << c.what;
        std::vector<std::vector<std::string>> commands{{"package", target.string()},
                                                       {"part", target.string(), "styles.xml"}};
        for (const auto *list : {&c.same, &c.anew})
            for (const std::string &name : *list) {
                commands.push_back({"raw", source.string(), name});
                commands.push_back({"raw", target.string(), name});
            }
        const auto out = checks(commands);
        EXPECT_EQ(out[0], conformant(TEMPLATE_NAMES)) << c.what;
        EXPECT_NE(out[1].find(c.styles == STYLES ? "<text:p>Page<" : "<text:p>Ms Who<"), std::string::npos) << c.what;
        std::size_t at = 2;
        for (const std::string &name : c.same) {
            EXPECT_EQ(out[at + 1], out[at]) << c.what << ": " << name;
            at += 2;
        }
        for (const std::string &name : c.anew) {
            EXPECT_NE(out[at + 1], out[at]) << c.what << ": " << name;
            at += 2;
        }
    }
}

// The template's thumbnail shows its tokens, and a file manager or a mail reader shows the
// thumbnail: the filled package leaves it out with its manifest entry (and its folder, once
// empty), so the office suite makes a new one when it saves the document.
TEST_F(OdfPackageTest, TheTemplatesThumbnailIsLeftOut)
{
    const auto manifest = [](const std::string &more) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
               "opendocument:xmlns:manifest:1.0\">\n <manifest:file-entry manifest:full-path=\"/\" "
               "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n" +
               more +
               " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
               "</manifest:manifest>\n";
    };
    const std::string thumbnail = " <manifest:file-entry manifest:full-path=\"Thumbnails/thumbnail.png\" "
                                  "manifest:media-type=\"image/png\"/>\n";
    const std::string folder = " <manifest:file-entry manifest:full-path=\"Thumbnails/\" manifest:media-type=\"\"/>\n";
    struct Case {
        const char *what;
        std::vector<Entry> extra;
        std::string names;   // beyond the template's parts
        std::string listed;  // the manifest's paths
    };
    const Case cases[] = {
        {"as an office suite writes it",
         {{"META-INF/manifest.xml", manifest(thumbnail), {}}, {"Thumbnails/thumbnail.png", "PNG", {}}},
         "",
         "/,content.xml"},
        {"with its folder",
         {{"META-INF/manifest.xml", manifest(folder + thumbnail), {}},
          {"Thumbnails/", "", {}},
          {"Thumbnails/thumbnail.png", "PNG", {}}},
         "",
         "/,content.xml"},
        {"a folder holding more keeps it",
         {{"META-INF/manifest.xml", manifest(folder + thumbnail), {}},
          {"Thumbnails/", "", {}},
          {"Thumbnails/thumbnail.png", "PNG", {}},
          {"Thumbnails/large.png", "PNG", {}}},
         ",Thumbnails/,Thumbnails/large.png",
         "/,Thumbnails/,content.xml"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = dir / ("t" + std::to_string(n) + ".odt"),
                       target = dir / ("o" + std::to_string(n++) + ".odt");
        hostile_zip::write(source, package(c.extra));
        EXPECT_EQ(fill(source, target), 1);
        look_at(target, "thumbnail-" + std::to_string(n));
        const auto out = checks({{"package", target.string()},
                                 {"part", target.string(), "META-INF/manifest.xml"},
                                 {"paras", target.string(), "content.xml"}});
        EXPECT_EQ(out[0], conformant(TEMPLATE_NAMES + c.names));
        std::string listed;
        for (std::size_t at = 0; (at = out[1].find("manifest:full-path=\"", at)) != std::string::npos;) {
            at += std::strlen("manifest:full-path=\"");
            listed += (listed.empty() ? "" : ",") + out[1].substr(at, out[1].find('"', at) - at);
        }
        EXPECT_EQ(listed, c.listed) << out[1];
        EXPECT_EQ(out[2], "|Dear Ms Who\n");
    }
}

TEST_F(OdfPackageTest, APackageWithoutMediaTypeGetsOneFromItsManifest)
{
    const fs::path source = dir / "no-mimetype.odt", target = dir / "out.odt";
    make_template(source, {"--drop", "mimetype"});
    EXPECT_EQ(fill(source, target), 1);
    look_at(target, "mimetype-from-manifest");
    const auto out = checks({{"package", target.string()}, {"part", target.string(), "mimetype"}});
    EXPECT_EQ(out[0], conformant(TEMPLATE_NAMES));
    EXPECT_EQ(out[1], "application/vnd.oasis.opendocument.text");
}

// libzip running out of memory on a template (70,000 entries, the process's address space limited
// a little above what it has mapped, in a child) ends in the run-time's "Out of memory" report, as
// every allocation failure does, not in "Return value 14 when attempting to unzip ...".
TEST_F(OdfPackageTest, LibzipRunningOutOfMemoryEndsInTheOutOfMemoryReport)
{
    const fs::path source = dir / "many.odt", target = dir / "out.odt";
    // Python's zipfile writes the entries in seconds (and the ZIP64 directory so many need).
    run({"/usr/bin/python3", "-c",
         "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    for i in range(70000): z.writestr('Pictures/%d' % i, '')\n",
         source.string()});
    const std::string said = lumba_test::with_little_memory(512 * 1024, [&] {
        const std::string stop = abort_text([&] { fill(source, target); });
        return stop.empty() ? std::string("filled") : stop;
    });
    EXPECT_EQ(said, "Out of memory");
    EXPECT_FALSE(fs::exists(target));
}

// A filled document replacing another keeps its protection, and its owner (tests run as root).
TEST_F(OdfPackageTest, ReplacingKeepsTheTargetsModeAndOwner)
{
    const fs::path source = dir / "t.odt", target = dir / "payslip.odt";
    make_template(source);
    for (const mode_t mode : {0600, 0640, 0604}) {
        make_template(target);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ASSERT_EQ(chown(target.c_str(), 1234, 2345), 0);
        EXPECT_EQ(fill(source, target), 1);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}), "P1|Dear {TITLE} Ms Who,\nStandard|R&D <ok>\n");
}

// A run that dies while it writes the new document (here: past its file size limit) leaves the
// unfinished copy beside the target with the target's mode, never a wider one.
TEST_F(OdfPackageTest, AnUnfinishedCopyIsNoMoreOpenThanTheTarget)
{
    std::string noise(256 * 1024, '\0');
    std::mt19937 random(7);
    for (char &c : noise) c = static_cast<char>(random());
    const fs::path source = dir / "t.odt", target = dir / "private.odt";
    hostile_zip::write(source, package({{"noise.bin", noise, {}}}));
    make_template(target);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string old = contents(target);
    const pid_t pid = fork();
    if (pid == 0) {
        umask(022);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        fill(source, target);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(contents(target), old);
    int left = 0;
    for (const auto &e : fs::directory_iterator(dir.path())) {
        if (!e.path().filename().string().starts_with(".private.odt.")) continue;
        ++left;
        struct stat st;
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << e.path();
    }
    EXPECT_EQ(left, 1);
}

// The parts of a package laid out one after the other, and a blob of a kilobyte after them.
std::vector<hostile_zip::Placed> laid_package()
{
    std::string blob(1000, '\0');
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>('a' + i % 26);
    return hostile_zip::laid({{"mimetype", "application/vnd.oasis.opendocument.text"},
                              {"META-INF/manifest.xml", MANIFEST},
                              {"content.xml", CONTENT},
                              {"styles.xml", STYLES},
                              {"meta.xml", META},
                              {"Pictures/blob.bin", blob}});
}

// Entries whose bytes are another's: thousands of entries naming one blob of megabytes made a
// template of 4 MB a document of gigabytes. Each shape is refused before anything is copied.
TEST_F(OdfPackageTest, EntriesWhoseBytesOverlapAreRefused)
{
    const std::vector<hostile_zip::Placed> base = laid_package();
    const hostile_zip::Placed &blob = base.back();
    auto plus = [&](std::vector<hostile_zip::Placed> extra) {
        std::vector<hostile_zip::Placed> all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const std::uint64_t end = blob.at + 30 + blob.name.size() + blob.data.size();
    const struct {
        const char *what;
        std::vector<hostile_zip::Placed> entries;
        std::string message;
    } cases[] = {
        {"many entries at the blob's offset",
         plus({{"Pictures/1.bin", blob.at, "", 1000, 1000, ZIP_CM_STORE, false},
               {"Pictures/2.bin", blob.at, "", 1000, 1000, ZIP_CM_STORE, false},
               {"Pictures/3.bin", blob.at, "", 1000, 1000, ZIP_CM_STORE, false}}),
         "Entry Pictures/1.bin of the OpenOffice document SRC refused: its bytes overlap those of entry "
         "Pictures/blob.bin"},
        {"an entry whose header lies inside the blob's data",
         plus({{"Pictures/inner.bin", hostile_zip::data_of(blob) + 100, std::string(50, 'x'), 50, 50}}),
         "Entry Pictures/inner.bin of the OpenOffice document SRC refused: its bytes overlap those of entry "
         "Pictures/blob.bin"},
        {"an entry whose header would lie inside the blob's data, where none is",
         plus({{"Pictures/hidden.bin", hostile_zip::data_of(blob) + 200, "", 50, 50, ZIP_CM_STORE, false}}),
         "Entry Pictures/hidden.bin of the OpenOffice document SRC refused: its bytes overlap those of entry "
         "Pictures/blob.bin"},
        {"an entry whose header would lie inside a part's data, listed first",
         [&] {
             std::vector<hostile_zip::Placed> all = base;
             all.insert(all.begin(),
                        {"Pictures/first.bin", hostile_zip::data_of(base[2]) + 5, "", 8, 8, ZIP_CM_STORE, false});
             return all;
         }(),
         "Entry Pictures/first.bin of the OpenOffice document SRC refused: its bytes overlap those of entry "
         "content.xml"},
        {"an entry inside the blob listed before it",
         [&] {
             std::vector<hostile_zip::Placed> all = base;
             all.insert(all.begin() + 1, {"Pictures/early.bin", hostile_zip::data_of(blob) + 10, "yyyy", 4, 4});
             return all;
         }(),
         "Entry Pictures/early.bin of the OpenOffice document SRC refused: its bytes overlap those of entry "
         "Pictures/blob.bin"},
        {"an entry whose header would lie in the central directory, in no entry's data",
         plus({{"Pictures/lost.bin", end, "", 4, 4, ZIP_CM_STORE, false}}),
         "Return value 21 when attempting to unzip the OpenOffice document SRC: Zip archive inconsistent"},
        {"an entry running into the central directory",
         plus({{"Pictures/long.bin", end, std::string(10, 'z'), 10 + 60, 10 + 60}}),
         "Entry Pictures/long.bin of the OpenOffice document SRC refused: its data run into the package's "
         "directory"},
    };
    for (const auto &c : cases) EXPECT_EQ(refusal(c.entries), c.message) << c.what;
}

// libzip's failures were told by their number alone ("Return value 7 ..."), which says nothing to a
// clerk or an operator: each now says its cause in libzip's words, after the number, and the entry
// where one was read.
TEST_F(OdfPackageTest, LibzipsFailuresSayTheirCauseAndEntry)
{
    hostile_zip::Stored bad_crc = hostile_zip::deflated(CONTENT, {}, 0);
    bad_crc.crc ^= 1;
    std::vector<hostile_zip::Placed> encrypted = laid_package(), nul = laid_package();
    encrypted[2].flags = 1;  // content.xml
    nul.back().name = std::string("Pictures/a\0b.bin", 16);
    const struct {
        const char *what;
        std::function<void(const fs::path &)> write;
        std::string message;
    } cases[] = {
        {"not a zip", [](const fs::path &source) { std::ofstream(source) << "not a zip archive"; },
         "Return value 19 when attempting to unzip the OpenOffice document SRC: Not a zip archive"},
        {"a bad CRC",
         [&](const fs::path &source) { hostile_zip::write(source, package({with("content.xml", bad_crc)})); },
         "Return value 7 when attempting to unzip the OpenOffice document SRC (entry content.xml): CRC error"},
        {"an encrypted part", [&](const fs::path &source) { hostile_zip::write_placed(source, encrypted); },
         "Return value 26 when attempting to unzip the OpenOffice document SRC (entry content.xml): No password "
         "provided"},
        {"a NUL in a name", [&](const fs::path &source) { hostile_zip::write_placed(source, nul); },
         "Return value 21 when attempting to unzip the OpenOffice document SRC: Zip archive inconsistent"},
    };
    for (const auto &c : cases) EXPECT_EQ(refusal_of(c.write), c.message) << c.what;
}

// Reading where a small package's entries lie takes memory by the package's size: the window it
// reads the file through was a quarter megabyte, cleared, at every fill of every letter. With
// 64 KiB of room left the layout of a package of a few kilobytes reads.
TEST_F(OdfPackageTest, ThePackagesLayoutIsReadInRoomByItsSize)
{
    std::vector<hostile_zip::Placed> entries = laid_package();
    entries.pop_back();  // the blob
    const fs::path source = dir / "small.odt";
    hostile_zip::write_placed(source, entries);
    std::vector<OdfListed> listed;
    for (const hostile_zip::Placed &e : entries) listed.push_back({e.name, e.comp_size});
    ASSERT_LT(fs::file_size(source), 4096u);
    const std::string said = lumba_test::with_little_memory(64 * 1024, [&] {
        const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        OdfLayout layout;
        layout.entries.reserve(listed.size());
        try {
            if (!odf_read_layout(fd, fs::file_size(source), listed, layout)) return std::string("not read");
        } catch (const std::bad_alloc &) {
            return std::string("out of memory");
        }
        return "read " + std::to_string(layout.entries.size()) + " entries";
    });
    EXPECT_EQ(said, "read 5 entries");
}

// An entry copied as it is stored costs its compressed bytes, whatever inflated size it declares:
// two of 600 MiB declaring a byte each (holes on disk) pass the package's bound. Filled with little
// memory, in a child: unchecked, such a template took gigabytes of memory and minutes.
TEST_F(OdfPackageTest, CompressedBytesCountAgainstThePackagesBound)
{
    std::vector<hostile_zip::Placed> entries = laid_package();
    entries.pop_back();
    const std::uint64_t big = 600 * MiB;
    std::uint64_t at = entries.back().at + 30 + entries.back().name.size() + entries.back().data.size();
    for (const char *name : {"a.bin", "b.bin"}) {
        entries.push_back({name, at, "", big, 1, ZIP_CM_DEFLATE});
        at += 30 + std::string(name).size() + big;
    }
    const fs::path source = dir / "hostile.odt", target = dir / "old.odt";
    hostile_zip::write_placed(source, entries, at);
    make_template(target);
    const std::string old = contents(target);
    const std::string said = lumba_test::with_little_memory(256 * MiB, [&] {
        const std::string stop = abort_text([&] { fill(source, target); });
        return stop.empty() ? std::string("filled") : stop;
    });
    EXPECT_EQ(said, "Entry b.bin of the OpenOffice document " + source.string() +
                        " refused: with it the package holds more than the limit of 1073741824 bytes of compressed "
                        "data");
    EXPECT_EQ(contents(target), old);
    EXPECT_EQ(lumba_test::aside_names(dir.path().string(), "old.odt"), std::vector<std::string>{});
}

// A part holding bytes that are no character of XML in UTF-8 is refused with its name, the offset
// and what is wrong: cut short at a NUL, a letter lost its body and footer with no more than a
// line on standard error, and the others were filled into a document the office suite refused.
TEST_F(OdfPackageTest, APartThatIsNotXmlInUtf8StopsTheFill)
{
    auto with_bytes = [](std::string text, std::size_t at, const std::string &bytes) {
        text.insert(at, bytes);
        return text;
    };
    const std::size_t in_body = std::string(CONTENT).find("Dear") + 2;
    const std::string body = std::to_string(in_body);
    const struct {
        const char *what;
        std::vector<Entry> entries;
        std::string message;
    } cases[] = {
        {"a NUL in the body", package({{"content.xml", with_bytes(CONTENT, in_body, std::string(1, '\0')), {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: it holds a NUL byte at offset " + body +
             ", which XML in UTF-8 cannot hold"},
        {"0xFF in the styles", package({{"styles.xml", with_bytes(STYLES, 30, "\xFF"), {}}}),
         "Entry styles.xml of the OpenOffice document SRC refused: it holds a byte that never starts a UTF-8 "
         "character at offset 30, which XML in UTF-8 cannot hold"},
        {"a NUL in the meta", package({{"meta.xml", with_bytes(META, 5, std::string(1, '\0')), {}}}),
         "Entry meta.xml of the OpenOffice document SRC refused: it holds a NUL byte at offset 5, which XML in UTF-8 "
         "cannot hold"},
        {"a NUL in the manifest",
         package({{"META-INF/manifest.xml", with_bytes(MANIFEST, 0, std::string(1, '\0')), {}}}),
         "Entry META-INF/manifest.xml of the OpenOffice document SRC refused: it holds a NUL byte at offset 0, which "
         "XML in UTF-8 cannot hold"},
        {"0xFE in the body", package({{"content.xml", with_bytes(CONTENT, in_body, "\xFE"), {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: it holds a byte that never starts a UTF-8 "
         "character at offset " +
             body + ", which XML in UTF-8 cannot hold"},
        {"an overlong slash in the body", package({{"content.xml", with_bytes(CONTENT, in_body, "\xC0\xAF"), {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: it holds an overlong UTF-8 form at offset " + body +
             ", which XML in UTF-8 cannot hold"},
        {"a surrogate in the body", package({{"content.xml", with_bytes(CONTENT, in_body, "\xED\xA0\x80"), {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: it holds a UTF-8 form of the surrogate U+D800 at "
         "offset " +
             body + ", which XML in UTF-8 cannot hold"},
        {"a truncated euro in the body", package({{"content.xml", with_bytes(CONTENT, in_body, "\xE2\x82"), {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: it holds a truncated UTF-8 sequence at offset " +
             body + ", which XML in UTF-8 cannot hold"},
        {"the control 0x01 in the body", package({{"content.xml", with_bytes(CONTENT, in_body, "\x01"), {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: it holds the control character U+0001 at offset " +
             body + ", which XML in UTF-8 cannot hold"},
        {"a control in the manifest", package({{"META-INF/manifest.xml", with_bytes(MANIFEST, 10, "\x1B"), {}}}),
         "Entry META-INF/manifest.xml of the OpenOffice document SRC refused: it holds the control character U+001B at "
         "offset 10, which XML in UTF-8 cannot hold"},
        // A template's "R&D" was filled into a content.xml that was not well-formed.
        {"a bare '&' in the body", package({{"content.xml", with_bytes(CONTENT, in_body, "R&D "), {}}}),
         "Entry content.xml of the OpenOffice document SRC refused: it holds an '&' that begins no entity or "
         "character reference at offset " +
             std::to_string(in_body + 1)},
        {"an '&' of no entity in the styles", package({{"styles.xml", with_bytes(STYLES, 30, "&nbsp;"), {}}}),
         "Entry styles.xml of the OpenOffice document SRC refused: it holds an '&' that begins no entity or "
         "character reference at offset 30"},
    };
    testing::internal::CaptureStderr();
    for (const auto &c : cases) EXPECT_EQ(refusal(c.entries), c.message) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Parts that begin with a UTF-8 byte-order mark, as some editors save them, fill like any other;
// the filled parts are written without it, in UTF-8 all the same.
TEST_F(OdfPackageTest, PartsBeginningWithAByteOrderMarkFill)
{
    const std::string BOM = "\xEF\xBB\xBF";
    const fs::path source = dir / "marked.odt", target = dir / "filled.odt";
    hostile_zip::write(source, package({{"META-INF/manifest.xml", BOM + MANIFEST, {}},
                                        {"content.xml", BOM + CONTENT, {}},
                                        {"styles.xml", BOM + STYLES, {}},
                                        {"meta.xml", BOM + META, {}}}));
    EXPECT_EQ(fill(source, target), 1);
    const std::vector<std::string> seen = checks({{"package", target.string()},
                                                  {"paras", target.string(), "content.xml"},
                                                  {"part", target.string(), "content.xml"}});
    EXPECT_NE(seen[0].find("xmllint: ok"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "|Dear Ms Who\n");
    EXPECT_TRUE(seen[2].starts_with("<?xml")) << seen[2].substr(0, 20);
}

// An empty file, or an archive without a single entry, is not an OpenDocument package: not a
// content.xml that could not be opened.
TEST_F(OdfPackageTest, AFileWithoutEntriesIsNoPackage)
{
    const struct {
        const char *what;
        std::string bytes;
        const char *why;
    } cases[] = {
        {"0 bytes", "", "it is empty"},
        {"an archive of no entries", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "it holds no entries"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusal_of([&](const fs::path &source) { std::ofstream(source, std::ios::binary) << c.bytes; }),
                  std::string("The OpenOffice document SRC is not an OpenDocument package: ") + c.why)
            << c.what;
}

// A package with 256 KiB of noise, and the target it replaces, in a directory of the run's own
// and in one all may write.
struct Written {
    fs::path source, target;
    std::string old;
};

Written noisy_package(const fs::path &dir, bool shared)
{
    if (shared) fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
    std::string noise(256 * 1024, '\0');
    std::mt19937 random(11);
    for (char &c : noise) c = static_cast<char>(random());
    Written w{dir / "t.odt", dir / "old.odt", {}};
    hostile_zip::write(w.source, package({{"noise.bin", noise, {}}}));
    make_template(w.target);
    w.old = contents(w.target);
    return w;
}

// The old target is as it was and nothing of the write is left beside it.
void expect_untouched(const fs::path &dir, const Written &w, const std::string &what)
{
    EXPECT_EQ(contents(w.target), w.old) << what;
    EXPECT_EQ(lumba_test::aside_names(dir.string(), w.target.filename().string()), std::vector<std::string>{}) << what;
}

// What the reading cannot see (pictures, filled values) still cannot make a package pass the bound:
// the write stops there, naming it.
TEST_F(OdfPackageTest, TheWriteStopsPastTheBound)
{
    for (const bool shared : {false, true}) {
        const Written w = noisy_package(dir.path(), shared);
        odf_write_limit = 64 * 1024;
        const std::string stop = abort_text([&] { fill(w.source, w.target); });
        odf_write_limit = ODF_PACKAGE_LIMIT;
        EXPECT_EQ(stop, "Writing the OpenOffice document " + w.target.string() +
                            " stopped: it grows past the limit of 65536 bytes for a package");
        expect_untouched(dir.path(), w, shared ? "shared" : "own");
    }
}

// A full disk: the write stops with libzip's cause, the document, and the old one stays. In a
// child of a mount namespace of its own, on a file system of 128 KiB.
TEST_F(OdfPackageTest, AFullDiskSaysSo)
{
    const Written w = noisy_package(dir.path(), false);
    const fs::path small = dir / "small";
    const std::string said = lumba_test::said_in_child([&] {
        const lumba_test::SmallDisk disk(small, 32);
        if (!disk.mounted()) return std::string("no mount");
        const Written there{w.source, small / "old.odt", w.old};
        fs::copy_file(w.target, there.target);
        std::string stop = abort_text([&] { fill(there.source, there.target); });
        stop += contents(there.target) == there.old ? "|kept" : "|changed";
        stop += lumba_test::aside_names(small.string(), "old.odt").empty() ? "|clean" : "|left";
        return stop;
    });
    EXPECT_EQ(said, "Return value 6 when attempting to zip the OpenOffice document " + (small / "old.odt").string() +
                        ": Write error: No space left on device|kept|clean");
}

// A signal met while the new package is written ends the write at once: the new file is removed
// and the old document stays. TERM ends the run quietly (in a child), INT in the fatal report.
TEST_F(OdfPackageTest, ASignalStopsTheWriteAndLeavesTheOldDocument)
{
    for (const bool shared : {false, true}) {
        const Written w = noisy_package(dir.path(), shared);
        OdfPackage read;
        ASSERT_FALSE(insert_oo_open_doc(w.source.c_str(), read));
        const std::string what = shared ? "shared" : "own";
        {
            const lumba_test::PendingSignal signal(SIGINT);
            EXPECT_EQ(abort_text([&] { insert_oo_close_doc(read, w.target.c_str()); }), "Program interrupted by user")
                << what;
            EXPECT_TRUE(signal.taken()) << what;
        }
        expect_untouched(dir.path(), w, what + ", INT");
        const pid_t pid = fork();
        if (pid == 0) {
            const lumba_test::PendingSignal signal(SIGTERM);
            abort_text([&] { insert_oo_close_doc(read, w.target.c_str()); });
            _exit(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what << ": status " << status;
        expect_untouched(dir.path(), w, what + ", TERM");
    }
}

// A picture whose reads stall (a pipe, a hung mount) is read in the write: a signal that
// interrupts the read ends the write there, where the read used to begin again and wait on.
TEST_F(OdfPackageTest, ASignalEndsAPicturesStalledRead)
{
    const Written w = noisy_package(dir.path(), false);
    OdfPackage read;
    ASSERT_FALSE(insert_oo_open_doc(w.source.c_str(), read));
    const fs::path fifo = dir / "picture.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing here: the write's opens never wait, its reads take what
    // was written and then wait.
    const int pipe_end = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipe_end, 0);
    ASSERT_EQ(write(pipe_end, "\x89PNG\r\n\x1a\n", 8), 8);
    OdfEntry picture;
    picture.name = "Pictures/stalled.png";
    picture.file = fifo.string();
    read.entries.push_back(picture);
    // The handler records the signal as the run-time's does; no restart, so the read is woken.
    const lumba_test::PendingSignal signal;
    struct sigaction record {};
    record.sa_handler = [](int) { pending_signal = SIGINT; };
    ASSERT_EQ(sigaction(SIGUSR2, &record, nullptr), 0);
    const pid_t writer = static_cast<pid_t>(syscall(SYS_gettid));
    const pthread_t writing = pthread_self();
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread interrupter([&] {
        if (lumba_test::wait_blocked(writer)) pthread_kill(writing, SIGUSR2);
        // Without its end the write would wait for ever: if it goes on, the pipe is closed.
        std::unique_lock<std::mutex> held(lock);
        ended.wait_for(held, std::chrono::milliseconds(lumba_test::scaled_ms(lumba_test::PROMPT_MS)),
                       [&] { return done; });
        close(pipe_end);
    });
    const std::string stop = abort_text([&] { insert_oo_close_doc(read, w.target.c_str()); });
    {
        const std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    ended.notify_one();
    interrupter.join();
    EXPECT_EQ(stop, "Program interrupted by user");
    expect_untouched(dir.path(), w, "stalled picture");
}

}  // namespace
