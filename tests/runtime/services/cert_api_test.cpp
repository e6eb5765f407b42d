// The certificate API intrinsics in-process, against a scripted TLS server on 127.0.0.1:443 that
// requires the site's client certificate. The program runs in private namespaces (isolate), with
// a throw-away PKI and site data tree mounted over the data root (cert_api_site.h).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cert_api_site.h"
#include "hooks.h"
#include "ilist.h"
#include "intrinsic_call.h"
#include "net_wait.h"
#include "stall.h"

using lumba_test::Arg;
using lumba_test::CertApiSite;
using lumba_test::IntrinsicOutcome;
using lumba_test::TlsStub;
using lumba_test::args::num;
using lumba_test::args::str;

namespace {

const std::string HOST = CERT_API_HOST;

// A text as the run-time log shows it: every carriage return a line feed.
std::string as_logged(std::string text)
{
    for (char &c : text)
        if (c == '\r') c = '\n';
    return text;
}
const std::string OK = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

std::string header(const std::string &request_line, std::size_t body_length)
{
    return request_line + " HTTP/1.0\r\nHost: " + HOST +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body_length) + "\r\n\r\n";
}

std::string list_request(const std::string &query)
{
    return "GET /list" + query + " HTTP/1.0\r\nHost: " + HOST + "\r\nContent-Type: text/plain\r\n\r\n";
}

// Each case runs in a process of its own (gtest_discover_tests), so it starts with nothing read
// from the site: the contract number is read once per process.
class CertApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        site = &CertApiSite::get();
        Lumba_Log_Level = 3;
        // As in the run-time, a peer that goes away ends a write with an error, not the process.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        run_hook(CoreHook::free_tls_config);
        ilist_destroyall();
        Lumba_Log_Level = -1;
    }

    static IList_t *strings(std::initializer_list<std::string> items)
    {
        IList_t *l = ilist_declare(ILIST_STRING);
        for (const auto &s : items) ilist_addselt(l, s.c_str(), static_cast<int>(s.size()), 0, nullptr);
        return l;
    }
    static IList_t *integers()
    {
        IList_t *l = ilist_declare(ILIST_INTEGER);
        ilist_addielt(l, 7, 0);
        return l;
    }
    static std::vector<std::string> items(IList_t *l)
    {
        std::vector<std::string> v;
        for (const IListElt_t *e = l->head; e; e = e->next) v.push_back(e->value.text);
        return v;
    }
    static Arg handle(const IList_t *l) { return num(l); }

    // The call's value (or "stop: " and the message) and the run-time log it wrote (err).
    using Outcome = lumba_test::WithStderr;
    static Outcome call(int code, const std::vector<Arg> &args)
    {
        IntrinsicOutcome direct;
        return lumba_test::with_stderr([&] { return direct.number(code, args); });
    }
    static Outcome approve(std::initializer_list<std::string> certificates)
    {
        return call(in_ICERT_APPROVE, {handle(strings(certificates))});
    }

    // A log line at level 3 (six blanks of indentation), as written.
    static std::string logged(const std::string &text) { return "      " + text + "\n"; }
    static bool has(const std::string &log, const std::string &text)
    {
        return log.find(logged(text)) != std::string::npos;
    }

    CertApiSite *site = nullptr;
};

}  // namespace

TEST_F(CertApi, RequestsAreSentExactly)
{
    TlsStub stub;
    stub.respond(OK);
    const std::string approve_body = "A\r\nB\r\n";
    const std::string reject_body = "c1 bad\r\nc2 old\r\n";
    struct {
        const char *what;
        std::function<Outcome()> call;
        std::string request;
        bool logged;  // the request is written to the log
    } cases[] = {
        // Trailing blanks of each element are dropped; the body length counts the line ends.
        {"approve",
         [] {
             return approve({"A  ", "B"});
         },
         header("POST /approve", 6) + approve_body, true},
        {"list",
         [] {
             return call(in_ICERT_LIST, {handle(strings({})), handle(strings({})), handle(strings({}))});
         },
         list_request(""), false},
        {"list of a type",
         [] {
             return call(in_ICERT_LIST, {handle(strings({})), handle(strings({})), handle(strings({})), str("Valid")});
         },
         list_request("?Valid"), false},
        // Certificates and states pair by position.
        {"reject",
         [] {
             return call(in_ICERT_REJECT, {handle(strings({"c1 ", "c2"})), handle(strings({"bad", "old  "}))});
         },
         header("POST /reject", reject_body.size()) + reject_body, true},
        {"revoke",
         [] {
             return call(in_ICERT_REVOKE, {handle(strings({"c1", "c2"})), handle(strings({"bad ", "old"}))});
         },
         header("POST /revoke", reject_body.size()) + reject_body, true},
    };
    for (const auto &c : cases) {
        stub.forget();
        const Outcome o = c.call();
        EXPECT_EQ(o.value, "200") << c.what << "\n" << o.err;
        EXPECT_EQ(stub.request(), c.request) << c.what;
        EXPECT_EQ(o.err.find("request:\n" + as_logged(c.request) + "\n") != std::string::npos, c.logged)
            << c.what << "\n"
            << o.err;
    }
}

// The site files are read at the first request, each logged by its path; later requests use
// what was read.
TEST_F(CertApi, SiteFilesAreLoggedWhenFirstRead)
{
    TlsStub stub;
    stub.respond(OK);
    const Outcome first = approve({"A"});
    EXPECT_EQ(first.value, "200");
    for (const std::string line : {"using ca cert: /usr/local/oskadata/site/server-chain.crt",
                                   "using server cert: /usr/local/oskadata/4711/ssl/apic4711.crt",
                                   "using CRL file: /usr/local/oskadata/site/server-chain.crl.pem",
                                   "using certificate key: /usr/local/oskadata/4711/ssl/apic4711.key"})
        EXPECT_TRUE(has(first.err, line)) << line << "\n" << first.err;
    EXPECT_EQ(approve({"A"}).err.find("using ca cert"), std::string::npos);
}

TEST_F(CertApi, StatusLines)
{
    TlsStub stub;
    struct {
        std::string response;
        std::string result;
        std::vector<std::string> lines;  // expected in the log
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n", "200", {}},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "404", {"cert_approve: hard fail: HTTP/1.1 404 Not Found"}},
        {"HTTP/1.0 503 Busy\r\n\r\n", "503", {"cert_approve: temp fail: HTTP/1.0 503 Busy"}},
        {"HTTP/1.0 500 x\r\n", "500", {"cert_approve: temp fail: HTTP/1.0 500 x"}},
        {"HTTP/1.0 599 x\r\n", "599", {"cert_approve: temp fail: HTTP/1.0 599 x"}},
        {"HTTP/1.0 499 x\r\n", "499", {"cert_approve: hard fail: HTTP/1.0 499 x"}},
        {"HTTP/2 201 Created\n", "201", {"cert_approve: hard fail: HTTP/2 201 Created"}},
        {"HTTP/1.0\t \t202\tAccepted\r\n", "202", {"cert_approve: hard fail: HTTP/1.0\t \t202\tAccepted"}},
        // Nothing after the code: malformed.
        {"HTTP/1.0 200\r\n\r\n",
         "0",
         {"get_status_code: bad status line: HTTP/1.0 200", "cert_approve: hard fail: HTTP/1.0 200"}},
        {"HTTP/1.0 20x OK\r\n", "0", {"get_status_code: bad status line: HTTP/1.0 20x OK"}},
        {"FTP/1.0 200 OK\r\n", "0", {"get_status_code: bad status line: FTP/1.0 200 OK"}},
        {"HTTP/1.0 2000 OK\r\n", "0", {"get_status_code: bad status line: HTTP/1.0 2000 OK"}},
        // A server that closes at once: the empty first line is a bad status line.
        {"", "0", {"get_status_code: bad status line: ", "cert_approve: hard fail: "}},
    };
    for (const auto &c : cases) {
        stub.respond(c.response);
        const Outcome o = approve({"c1"});
        EXPECT_EQ(o.value, c.result) << c.response;
        for (const auto &line : c.lines) EXPECT_TRUE(has(o.err, line)) << line << "\n" << o.err;
        if (c.result == "200") {
            EXPECT_EQ(o.err.find(" fail: "), std::string::npos) << o.err;
        }
    }
    // The other requests name themselves.
    stub.respond("HTTP/1.0 502 Gateway\r\n\r\n");
    Outcome o = call(in_ICERT_REVOKE, {handle(strings({"c"})), handle(strings({"s"}))});
    EXPECT_EQ(o.value, "502");
    EXPECT_TRUE(has(o.err, "cert_reject_revoke: temp fail: HTTP/1.0 502 Gateway")) << o.err;
    stub.respond("HTTP/1.0 403 Forbidden\r\n\r\n");
    o = call(in_ICERT_LIST, {handle(strings({})), handle(strings({})), handle(strings({}))});
    EXPECT_EQ(o.value, "403");
    EXPECT_TRUE(has(o.err, "cert_list: hard fail: HTTP/1.0 403 Forbidden")) << o.err;
}

TEST_F(CertApi, ListBodies)
{
    TlsStub stub;
    struct Expected {
        std::vector<std::string> certificates, states, dns;
    };
    struct {
        const char *what;
        std::string response;
        std::string result;
        Expected lists;  // after the elements "old-cert", "old-state", "old-dn" the lists start with
    } cases[] = {
        {"three fields",
         OK + "c1 valid CN=One\r\nc2 pending CN=Two\r\n",
         "200",
         {{"c1", "c2"}, {"valid", "pending"}, {"CN=One", "CN=Two"}}},
        {"a certificate alone", OK + "c3\r\n", "200", {{"c3"}, {""}, {""}}},
        {"a certificate and a status", OK + "c3 valid\r\n", "200", {{"c3"}, {"valid"}, {""}}},
        {"blanks inside the DN",
         OK + "c4 revoked CN=John Smith, O=Acme  Ltd\r\n",
         "200",
         {{"c4"}, {"revoked"}, {"CN=John Smith, O=Acme  Ltd"}}},
        {"tabs and runs of white space between fields",
         OK + "c5\t valid \t CN=Tab\r\n",
         "200",
         {{"c5"}, {"valid"}, {"CN=Tab"}}},
        {"last line without its line end", OK + "c6 expired CN=Six", "200", {{"c6"}, {"expired"}, {"CN=Six"}}},
        {"lines ended by line feeds alone",
         "HTTP/1.0 200 OK\nServer: stub\n\nc7 valid CN=Seven\n",
         "200",
         {{"c7"}, {"valid"}, {"CN=Seven"}}},
        {"no body", OK, "200", {}},
        {"not found: nothing added", "HTTP/1.0 404 Not Found\r\n\r\nc8 valid CN=Eight\r\n", "404", {}},
        {"malformed status: nothing added", "HTTP/1.0 200\r\n\r\nc9 valid CN=Nine\r\n", "0", {}},
    };
    for (const auto &c : cases) {
        stub.respond(c.response);
        IList_t *dns = strings({"old-dn"}), *states = strings({"old-state"}), *certificates = strings({"old-cert"});
        const Outcome o = call(in_ICERT_LIST, {handle(dns), handle(states), handle(certificates)});
        EXPECT_EQ(o.value, c.result) << c.what;
        auto with_old = [](const char *old, std::vector<std::string> added) {
            added.insert(added.begin(), old);
            return added;
        };
        EXPECT_EQ(items(certificates), with_old("old-cert", c.lists.certificates)) << c.what;
        EXPECT_EQ(items(states), with_old("old-state", c.lists.states)) << c.what;
        EXPECT_EQ(items(dns), with_old("old-dn", c.lists.dns)) << c.what;
    }
}

TEST_F(CertApi, LongListBody)
{
    TlsStub stub;
    std::string body;
    for (int i = 1; i <= 20000; ++i)
        body += "cert" + std::to_string(i) + " valid CN=Holder " + std::to_string(i) + ", O=Example\r\n";
    stub.respond(OK + body);
    IList_t *dns = strings({}), *states = strings({}), *certificates = strings({});
    EXPECT_EQ(call(in_ICERT_LIST, {handle(dns), handle(states), handle(certificates), str("valid")}).value, "200");
    ASSERT_EQ(ilist_length(certificates), 20000);
    ASSERT_EQ(ilist_length(states), 20000);
    ASSERT_EQ(ilist_length(dns), 20000);
    EXPECT_STREQ(ilist_sfetch(certificates, 1, nullptr), "cert1");
    EXPECT_STREQ(ilist_sfetch(certificates, 20000, nullptr), "cert20000");
    EXPECT_STREQ(ilist_sfetch(states, 12345, nullptr), "valid");
    EXPECT_STREQ(ilist_sfetch(dns, 20000, nullptr), "CN=Holder 20000, O=Example");
}

TEST_F(CertApi, ArgumentFaultsStop)
{
    // No server: every fault is found before a connection is made.
    IList_t *empty = strings({});
    struct {
        const char *what;
        int code;
        std::function<std::vector<Arg>()> args;
        std::string stop;
    } cases[] = {
        {"approve, no argument", in_ICERT_APPROVE, [] { return std::vector<Arg>{}; },
         "icert_approve: Wrong Argument Count!"},
        {"approve, two", in_ICERT_APPROVE,
         [] {
             return std::vector<Arg>{handle(strings({"a"})), handle(strings({"b"}))};
         },
         "icert_approve: Wrong Argument Count!"},
        {"approve, no list", in_ICERT_APPROVE, [] { return std::vector<Arg>{num(12345)}; },
         "icert_approve: No list exists with handle 0x3039\n"},
        {"approve, a numeric list", in_ICERT_APPROVE, [] { return std::vector<Arg>{handle(integers())}; },
         "icert_approve: List is not a character string list!"},
        {"approve, an empty list", in_ICERT_APPROVE, [&] { return std::vector<Arg>{handle(empty)}; },
         "icert_approve: List cert is empty!"},
        {"list, two", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{handle(empty), handle(empty)};
         },
         "icert_list: Wrong Argument Count!"},
        {"list, five", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{handle(empty), handle(empty), handle(empty), str("valid"), str("x")};
         },
         "icert_list: Wrong Argument Count!"},
        // The certificate list (third) is checked first, then the status list, then the DN list.
        {"list, no lists at all", in_ICERT_LIST,
         [] {
             return std::vector<Arg>{num(0), num(0), num(0)};
         },
         "icert_list: No list_cert exists with handle (nil)\n"},
        {"list, a numeric certificate list", in_ICERT_LIST,
         [] {
             return std::vector<Arg>{num(0), num(0), handle(integers())};
         },
         "icert_list: List_cert is not a character string list!"},
        {"list, no status list", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{num(0), num(0), handle(empty)};
         },
         "icert_list: No list_status exists with handle (nil)\n"},
        {"list, a numeric status list", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{num(0), handle(integers()), handle(empty)};
         },
         "icert_list: List_status is not a character string list!"},
        {"list, no DN list", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{num(0), handle(empty), handle(empty)};
         },
         "icert_list: No list_dn exists with handle (nil)\n"},
        {"list, a numeric DN list", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{handle(integers()), handle(empty), handle(empty)};
         },
         "icert_list: List_dn is not a character string list!"},
        {"list, type old", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{handle(empty), handle(empty), handle(empty), str("old")};
         },
         "icert_list: type argument must be one of 'expired', 'pending', 'revoked' and 'valid'"},
        {"list, type a number", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{handle(empty), handle(empty), handle(empty), num(1)};
         },
         "icert_list: type argument must be one of 'expired', 'pending', 'revoked' and 'valid'"},
        {"list, type with a blank", in_ICERT_LIST,
         [&] {
             return std::vector<Arg>{handle(empty), handle(empty), handle(empty), str("valid ")};
         },
         "icert_list: type argument must be one of 'expired', 'pending', 'revoked' and 'valid'"},
        {"reject, one", in_ICERT_REJECT, [&] { return std::vector<Arg>{handle(empty)}; },
         "icert_reject: Wrong Argument Count!"},
        {"revoke, three", in_ICERT_REVOKE,
         [&] {
             return std::vector<Arg>{handle(empty), handle(empty), handle(empty)};
         },
         "icert_revoke: Wrong Argument Count!"},
        // The status list (last) is checked before the certificate list.
        {"reject, no lists", in_ICERT_REJECT,
         [] {
             return std::vector<Arg>{num(0), num(0)};
         },
         "icert_reject: No list_status exists with handle (nil)\n"},
        {"revoke, a numeric status list", in_ICERT_REVOKE,
         [] {
             return std::vector<Arg>{num(0), handle(integers())};
         },
         "icert_revoke: List_status is not a character string list!"},
        {"reject, no certificate list", in_ICERT_REJECT,
         [&] {
             return std::vector<Arg>{num(0), handle(empty)};
         },
         "icert_reject: No list_cert exists with handle (nil)\n"},
        {"revoke, a numeric certificate list", in_ICERT_REVOKE,
         [&] {
             return std::vector<Arg>{handle(integers()), handle(empty)};
         },
         "icert_revoke: List_cert is not a character string list!"},
        {"reject, lengths differ", in_ICERT_REJECT,
         [] {
             return std::vector<Arg>{handle(strings({"a", "b"})), handle(strings({"x", "y", "z"}))};
         },
         "icert_reject: Length of List_cert (2) != Length of List_status (3) !"},
        {"revoke, both empty", in_ICERT_REVOKE,
         [&] {
             return std::vector<Arg>{handle(empty), handle(strings({}))};
         },
         "icert_revoke: List cert is empty!"},
    };
    for (const auto &c : cases) EXPECT_EQ(call(c.code, c.args()).value, "stop: " + c.stop) << c.what;
}

TEST_F(CertApi, SiteFaultsStop)
{
    TlsStub stub;
    stub.respond(OK);
    const std::string data = OSKADATA_ROOT;
    // Each fault is made, tried and mended in turn; nothing is kept from a failed configuration.
    struct {
        const char *what;
        std::string file;      // under the data root
        const char *contents;  // nullptr: the file is missing
        std::string stop;
        std::string log;  // "" when none is expected
    } cases[] = {
        {"no common_database", "site/common_database", nullptr,
         "Cannot open common_database file " + data + "/site/common_database", ""},
        {"no contract number", "site/common_database", "contract 4711\n",
         "Cannot read contruct number from common_database file " + data + "/site/common_database", ""},
        {"no CA", "site/server-chain.crt", nullptr, "Cannot load CA certificate " + data + "/site/server-chain.crt",
         "api_tls_init: cannot load ca cert " + data + "/site/server-chain.crt"},
        {"no client certificate", "4711/ssl/apic4711.crt", nullptr,
         "Cannot load container certificate for API " + data + "/4711/ssl/apic4711.crt",
         "api_tls_init: cannot load client cert " + data + "/4711/ssl/apic4711.crt"},
        {"no CRL", "site/server-chain.crl.pem", nullptr, "Cannot load CRL file " + data + "/site/server-chain.crl.pem",
         "api_tls_init: cannot load crl " + data + "/site/server-chain.crl.pem"},
        {"no key", "4711/ssl/apic4711.key", nullptr,
         "Cannot load key file for client certificate " + data + "/4711/ssl/apic4711.key",
         "api_tls_init: cannot load key " + data + "/4711/ssl/apic4711.key"},
    };
    for (const auto &c : cases) {
        const std::string path = site->data(c.file), saved = path + ".saved";
        ASSERT_EQ(std::rename(path.c_str(), saved.c_str()), 0) << path;
        if (c.contents) std::ofstream(path) << c.contents;
        const Outcome o = approve({"A"});
        std::remove(path.c_str());
        ASSERT_EQ(std::rename(saved.c_str(), path.c_str()), 0) << path;
        EXPECT_EQ(o.value, "stop: " + c.stop) << c.what;
        if (!c.log.empty()) {
            EXPECT_TRUE(has(o.err, c.log)) << c.what << "\n" << o.err;
        }
    }
    // A key that is no key is refused when the connection is set up, and stays in the
    // configuration until the clean-up frees it.
    const std::string key = site->data("4711/ssl/apic4711.key");
    std::rename(key.c_str(), (key + ".saved").c_str());
    std::ofstream(key) << "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n";
    const Outcome o = approve({"A"});
    std::rename((key + ".saved").c_str(), key.c_str());
    EXPECT_EQ(o.value, "stop: tls_connect() failed: failed to read private key");
    EXPECT_TRUE(has(o.err, "api_bring_up_tls: tls_connect(): failed to read private key")) << o.err;
    EXPECT_EQ(approve({"A"}).value, "stop: tls_connect() failed: failed to read private key");
    // With every file back and the configuration made again the request goes through.
    run_hook(CoreHook::free_tls_config);
    EXPECT_EQ(approve({"A"}).value, "200");
}

TEST_F(CertApi, NoServerStops)
{
    CertApiSite::get();
    const Outcome o = approve({"A"});
    EXPECT_EQ(o.value, "stop: tls_connect() failed: connect: Connection refused");
    EXPECT_TRUE(has(o.err, "api_bring_up_tls: tls_connect(): connect: Connection refused")) << o.err;
}

TEST_F(CertApi, StalledServersEndAfterTheirTimeOuts)
{
    // One that takes the connection and never answers: the handshake at the first write gives up
    // after the reply time-out, a local failure. One that takes no connection any more (its queue
    // is full): the connect gives up after the connect time-out, which stops the run as a refused
    // connect does. Each promptly after its time-out, far below the default ones.
    set_net_timeouts({300, 300});
    struct {
        const char *what;
        bool queue_full;
        const char *value;
        const char *line;
    } cases[] = {
        {"silent", false, "501", "cert_approve: tls_write(): server did not answer in time"},
        {"full", true, "stop: tls_connect() failed: connect: Connection timed out",
         "api_bring_up_tls: tls_connect(): connect: Connection timed out"},
    };
    for (const auto &c : cases) {
        lumba_test::SilentListener server(443);
        if (c.queue_full) server.fill_queue();
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = approve({"A"});
        const double took = lumba_test::seconds_since(start);
        EXPECT_EQ(o.value, c.value) << c.what << "\n" << o.err;
        EXPECT_TRUE(has(o.err, c.line)) << c.what << "\n" << o.err;
        EXPECT_GE(took, 0.3) << c.what;
        EXPECT_LT(took, 0.3 + lumba_test::scaled_ms(lumba_test::PROMPT_MS) / 1000.0) << c.what;
    }
    set_net_timeouts({0, 0});
}

TEST_F(CertApi, AServerThatKeepsTheConnectionOpenIsGivenUpOn)
{
    // After the handshake and the request: a status line that never comes is a local failure; a
    // list body that never ends keeps what came before the reply time-out.
    set_net_timeouts({300, 300});
    TlsStub stub;
    stub.hold(true);
    stub.respond("");
    Outcome o = approve({"A"});
    EXPECT_EQ(o.value, "501") << o.err;
    EXPECT_TRUE(has(o.err, "api_tls_getline: tls_read: server did not answer in time")) << o.err;
    EXPECT_TRUE(has(o.err, "cert_approve: rpc_tls_getline")) << o.err;
    EXPECT_EQ(stub.request(), header("POST /approve", 3) + "A\r\n");

    stub.respond(OK + "c1 valid CN=One\r\n");
    IList_t *dns = strings({}), *states = strings({}), *certificates = strings({});
    const auto start = std::chrono::steady_clock::now();
    o = call(in_ICERT_LIST, {handle(dns), handle(states), handle(certificates)});
    const double took = lumba_test::seconds_since(start);
    EXPECT_EQ(o.value, "200") << o.err;
    EXPECT_EQ(items(certificates), std::vector<std::string>{"c1"});
    EXPECT_EQ(items(dns), std::vector<std::string>{"CN=One"});
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 0.3 + lumba_test::scaled_ms(lumba_test::PROMPT_MS) / 1000.0);
    set_net_timeouts({0, 0});
}

TEST_F(CertApi, RefusedHandshakesGive501)
{
    struct {
        const char *what;
        const char *certificate, *client_ca;
        std::vector<std::string> lines;  // the log holds one of them at least
    } cases[] = {
        // The handshake happens at the first write, where the client refuses the server.
        {"revoked server certificate",
         "revoked",
         "ca",
         {"cert_approve: tls_write(): certificate verification failed: certificate revoked"}},
        {"server certificate for another name",
         "wrong-name",
         "ca",
         {"cert_approve: tls_write(): name `" + HOST + "' not present in server certificate"}},
        // The server refuses the client once the client has finished its part of the handshake:
        // its alert ends the write, or the read of the status line when the write came first.
        {"server refusing the client certificate",
         "server",
         "other-ca",
         {"cert_approve: tls_write(): ", "cert_approve: rpc_tls_getline"}},
    };
    for (const auto &c : cases) {
        TlsStub stub(c.certificate, c.client_ca);
        stub.respond(OK);
        const Outcome o = approve({"A"});
        EXPECT_EQ(o.value, "501") << c.what << "\n" << o.err;
        bool found = false;
        for (const auto &line : c.lines) found = found || o.err.find("      " + line) != std::string::npos;
        EXPECT_TRUE(found) << c.what << "\n" << o.err;
        EXPECT_EQ(stub.request(), "") << c.what;
    }
}

TEST_F(CertApi, ConfigurationIsMadeOnceAndFreedAtExit)
{
    TlsStub stub;
    stub.respond(OK);
    EXPECT_EQ(approve({"A"}).value, "200");
    // Made once: the site files are not read again, the contract number neither.
    const std::string ca = site->data("site/server-chain.crt"), common = site->data("site/common_database");
    std::rename(ca.c_str(), (ca + ".saved").c_str());
    std::ofstream(common) << "nothing\n";
    EXPECT_EQ(approve({"B"}).value, "200");
    // The clean-up at exit frees it; a later request would make it again from the files.
    run_hook(CoreHook::free_tls_config);
    EXPECT_EQ(approve({"C"}).value, "stop: Cannot load CA certificate " OSKADATA_ROOT "/site/server-chain.crt");
    std::rename((ca + ".saved").c_str(), ca.c_str());
    EXPECT_EQ(approve({"D"}).value, "200");
}

// A line break or other control character in an element would add lines to the request body (one
// element approving or revoking more certificates): refused before anything is sent.
TEST_F(CertApi, ControlCharactersInElementsAreRefused)
{
    TlsStub stub;
    stub.respond(OK);
    struct {
        const char *what;
        int code;
        std::function<std::vector<Arg>()> args;
        std::string stop;
    } cases[] = {
        {"approve, a line feed", in_ICERT_APPROVE,
         [] {
             return std::vector<Arg>{handle(strings({"c1", "c2\nc3"}))};
         },
         "icert_approve: List element 2 holds a control character!"},
        {"approve, carriage return and line feed", in_ICERT_APPROVE,
         [] { return std::vector<Arg>{handle(strings({"c1\r\nc9"}))}; },
         "icert_approve: List element 1 holds a control character!"},
        {"approve, a tab", in_ICERT_APPROVE, [] { return std::vector<Arg>{handle(strings({"c1\t"}))}; },
         "icert_approve: List element 1 holds a control character!"},
        {"approve, a delete", in_ICERT_APPROVE, [] { return std::vector<Arg>{handle(strings({"c\x7f"}))}; },
         "icert_approve: List element 1 holds a control character!"},
        {"revoke, a certificate", in_ICERT_REVOKE,
         [] {
             return std::vector<Arg>{handle(strings({"c1", "c2\r\nc3"})), handle(strings({"s1", "s2"}))};
         },
         "icert_revoke: List_cert element 2 holds a control character!"},
        {"reject, a status", in_ICERT_REJECT,
         [] {
             return std::vector<Arg>{handle(strings({"c1"})), handle(strings({"bad\r\nc4 bad"}))};
         },
         "icert_reject: List_status element 1 holds a control character!"},
    };
    for (const auto &c : cases) {
        stub.forget();
        EXPECT_EQ(call(c.code, c.args()).value, "stop: " + c.stop) << c.what;
        EXPECT_EQ(stub.request(), "") << c.what;
    }
    // Blanks and other printable characters go as they are.
    EXPECT_EQ(approve({"CN=A B, O=x/y"}).value, "200");
    EXPECT_EQ(stub.request(), header("POST /approve", 15) + "CN=A B, O=x/y\r\n");
}

// A server that ends the connection without a TLS close_notify after its reply: the reply is taken
// as the end of the data, as if the close had been announced.
TEST_F(CertApi, AReplyWithoutCloseNotifyIsTaken)
{
    TlsStub stub;
    stub.end_abruptly(true);
    struct {
        const char *what;
        std::string response, result;
        std::vector<std::string> certificates;  // what the list request appends
    } cases[] = {
        {"status only", "HTTP/1.0 200 OK\r\n\r\n", "200", {}},
        {"list body", OK + "c1 valid CN=One\r\nc2 pending CN=Two\r\n", "200", {"c1", "c2"}},
        {"last line without its line end", OK + "c1 valid CN=One\r\nc6 expired CN=Six", "200", {"c1", "c6"}},
        {"not found", "HTTP/1.0 404 Not Found\r\n\r\n", "404", {}},
        // Nothing at all: the empty first line is a bad status line, not a failed read.
        {"nothing", "", "0", {}},
    };
    for (const auto &c : cases) {
        stub.respond(c.response);
        IList_t *dns = strings({}), *states = strings({}), *certificates = strings({});
        const Outcome o = call(in_ICERT_LIST, {handle(dns), handle(states), handle(certificates)});
        EXPECT_EQ(o.value, c.result) << c.what << "\n" << o.err;
        EXPECT_EQ(items(certificates), c.certificates) << c.what << "\n" << o.err;
        EXPECT_EQ(o.err.find("tls_read"), std::string::npos) << c.what << "\n" << o.err;
    }
    stub.respond("HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(approve({"A"}).value, "200");
}
