// A report written by a batch program in the real lumba_run: a control matrix without a window,
// a print handle on it and its buffer file, which the program copies before the run's end frees
// the matrix with its handles and removes the buffer.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "intrinsics.h"
#include "program_text.h"
#include "site.h"
#include "small_disk.h"

namespace {

using lumba_test::load;
using lumba_test::num;
using lumba_test::ref;
using lumba_test::Site;
using lumba_test::st;
using lumba_test::str;

// main's numerics: the control matrix CM 0, the handle H 1 and the result R 2.
enum Numeric { CM, H, R };

std::string program(const std::string &body)
{
    return ".proc r:main I:0 I:0 I:3 I:20 I:0 I:0\nsrcline I:3 I:0\n" + body + "exit\n" +
           "symtab\n__ROUTINE__ main 4\nCM 0 0 0x12 0 1 -\nH 0 0 0x12 1 2 -\nR 0 0 0x12 2 3 -\n"
           "IP$ 20 0 0x14 0 4 -\n__END_ROUTINE__\n.end\n";
}

std::string golden()
{
    std::ifstream in(LUMBA_DOCUMENTS_GOLDEN "/report.buf", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(PrintRun, ABatchProgramWritesItsReportBuffer)
{
    Site site;
    const std::string report = "/usr/local/oska/temp/report.ps";
    site.install_program(
        "report", program(ref(CM) + num("0") + st(in_ICATTACH_WINDOW, 2) + load(CM) + ref(H) + st(in_IPSCREATE, 2) +
                          str(report) + str("A4") + str("1.6,0.7,1,1") + str("mtag_a") + str("C") + str("N") + load(H) +
                          ref(R) + st(in_IPSOPEN, 8) + load(H) + str("Report") + str("1,,,,mtag_b") + num(0) + num(1) +
                          num(0) + num("2.5") + num(1) + ref(R) + st(in_IPSHEADER, 9) + load(H) + str("Total") +
                          str("") + ref(R) + st(in_IPSFOOTER, 4) + load(H) + str("line\\none") + str("1,4,,,mtag_b") +
                          str("v1") + ref(R) + st(in_IPSWRITE, 5) + load(H) + str("line two") + str("") + str("v2") +
                          ref(R) + num("0.5") + st(in_IPSWRITE, 6) + load(H) + ref(R) + st(in_IPSCLOSE, 2) +
                          str(report + ".buf") + str(report + ".copy") + st(in_ICOPY, 2)));
    const auto r = site.lumba({"-b", "report", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(site.read_file("oska/temp/report.ps.copy"), golden());
    std::ifstream buffer(site.oska() + "/temp/report.ps.buf");
    EXPECT_FALSE(buffer.is_open()) << "the run's end removes the buffer with its handle";
}

// A batch report of 30 lines whose buffer file meets a full disk: the run stops at the line that
// meets it with the system error's report, naming the buffer file and the reason, mailed as every
// system error is; nothing is printed, and the run's end removes the buffer.
TEST(PrintRun, ABufferThatMeetsAFullDiskStopsTheReportWithItsReason)
{
    char dir[] = "/tmp/print-run.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        lumba_test::SmallDisk disk(std::string(dir) + "/small", 16);
        ASSERT_TRUE(disk.mounted());
        disk.fill(0);
        const std::string report = disk.path().string() + "/report.ps";
        std::string body = ref(CM) + num("0") + st(in_ICATTACH_WINDOW, 2) + load(CM) + ref(H) + st(in_IPSCREATE, 2) +
                           str(report) + str("A4") + str("1.6,0.7,1,1") + str("mtag_a") + str("C") + str("N") +
                           load(H) + ref(R) + st(in_IPSOPEN, 8);
        for (int i = 1; i <= 30; ++i)
            body += load(H) + str("Line " + std::to_string(i) + " " + std::string(200, '.')) + str("") + str("") +
                    ref(R) + st(in_IPSWRITE, 5);
        body += load(H) + ref(R) + st(in_IPSCLOSE, 2) + load(H) + ref(R) + st(in_IPSPRINT, 2);
        Site site;
        site.install_program("report", program(body));
        const auto r = site.lumba({"-b", "report", "0"});
        EXPECT_EQ(r.status, 1) << r.err;
        for (const std::string &piece :
             {"Error writing to buffer file " + report + ".buf", std::string("No space left on device")}) {
            EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
            EXPECT_NE(site.read_file("mail/0.txt").find(piece), std::string::npos) << piece;
        }
        EXPECT_EQ(disk.listing(), std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
