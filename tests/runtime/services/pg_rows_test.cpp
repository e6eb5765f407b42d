// Structure variables and table rows through the intrinsics, against the scratch cluster: the
// statement texts the server receives, a store-change-store-fetch round trip, NULLs, the stops,
// the faults once made (SQL in a field, cut keys, zones and dates, memory per fetched row), the
// dispatcher rows and the structures the intrinsics keep.

#include <functional>

#include "heap.h"
#include "pg_bouncer.h"
#include "pg_rows_fixture.h"

namespace pg_rows {
namespace {

using lumba_test::abort_text;
using lumba_test::pg_cluster;

// An empty subclass, so the tests below get their own fixture name while using PgRowsTest's
// program, tables and helpers as they are.
class PgRows : public PgRowsTest {};

// Builds the run of spaces that fixed-width fields are padded with, e.g. "k1" in the ten-wide id
// field is expected as "k1" + blanks(8).
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// An item with every field set but the stamps and the defaulted columns.
void item(PgRowsTest &t, const char *id)
{
    // The id is the serial key: INSERT leaves it out of its column list, while UPDATE puts it in
    // the WHERE clause padded to its storage, as '7   '.
    t.put_number("I", "id", id);
    // A whole number that the statements send left-justified ten wide, as '12345     '.
    t.put_number("I", "blob", "12345");
    // The bytea text goes into the statements exactly as put, as '\x4142'.
    t.put_text("I", "data", "\\x4142");
    t.put_closed("I", "due", "2024-02-01 08:30:00");
    t.put_closed("I", "opens", "08:30:00");
    t.put_closed("I", "alarm", "10:00:00+01");
    // Blank stamp and zone fields get NOW() or CURRENT_SETTING('TimeZone') on the matching write,
    // and blank defaulted columns go out as their defaults ('2000-01-01', 'none').
    for (const char *col : {"AUTO_U_changed", "AUTO_I_zone_TZ", "AUTO_U_zone_TZ", "starts", "label"})
        t.put("I", col, "");
    // With no text, memo is sent as its default 'n/a' rather than NULL; the later case shows that
    // data with no text is sent as NULL.
    t.put_text("I", "memo", nullptr);
}

}  // namespace

// Each case fills a structure in a fresh transaction, runs one write, compares the exact
// statements the server got and the returned count, then rolls back so no case sees another's
// rows.
TEST_F(PgRows, StatementTextsAreTheServersToTheByte)
{
    // Shows each padding rule at once: char(4) code keeps its blanks, numeric is padded to twelve,
    // the quote in O'Brien is doubled, and the stamp on insert gets NOW().
    const std::string person_insert =
        "insert into person (id,code,amount,born,notes,AUTO_I_created) values('k4' ,'AB  ' ,'12.50       ' ,"
        "'2024-01-31','O''Brien' ,NOW());";
    // The key moves to the WHERE clause, and AUTO_I_created is not in the SET list, so an update
    // leaves the insert stamp alone.
    const std::string person_update =
        "UPDATE person SET code = 'AB  ' ,amount = '12.50       ' ,born = '2024-01-31' ,notes = 'O''Brien'  "
        "WHERE id = 'k1' ";
    struct Case {
        const char *name;
        std::function<void(PgRows &)> fill;
        std::function<long(PgRows &)> write;
        long result;
        std::vector<std::string> sent;
    } cases[] = {
        {"INSERT: char keeps its blanks, varchar loses them, numeric padded, NOW() on insert",
         [](PgRows &t) { t.person("P", "k4", "AB", "12.5", "2024-01-31", "O'Brien"); },
         [](PgRows &t) { return t.insert("P"); },
         1,
         {person_insert}},
        {"UPDATE of that row: the stamp on insert left alone",
         [](PgRows &t) { t.person("P", "k1", "AB", "12.5", "2024-01-31", "O'Brien"); },
         [](PgRows &t) { return t.update("P"); },
         1,
         {person_update}},
        {"UPDATE that finds no row",
         [](PgRows &t) { t.person("P", "k2", "AB", "12.5", "2024-01-31", "x"); },
         [](PgRows &t) { return t.update("P"); },
         0,
         {"UPDATE person SET code = 'AB  ' ,amount = '12.50       ' ,born = '2024-01-31' ,notes = 'x'  WHERE id = "
          "'k2' "}},
        {"STORE of a new row: UPDATE, then INSERT",
         [](PgRows &t) { t.person("P", "k3", "A", "-1", "", nullptr); },
         [](PgRows &t) { return t.store("P"); },
         1,
         {"UPDATE person SET code = 'A   ' ,amount = '-1.00       ' ,born = NULL ,notes = NULL  WHERE id = 'k3' ",
          "insert into person (id,code,amount,born,notes,AUTO_I_created) values('k3' ,'A   ' ,'-1.00       ' ,NULL ,"
          "NULL ,NOW());"}},
        {"STORE of a row that is there: UPDATE only",
         [](PgRows &t) { t.person("P", "k1", "AB", "12.5", "2024-01-31", "O'Brien"); },
         [](PgRows &t) { return t.store("P"); },
         1,
         {person_update}},
        {"the separators and blanks of a two-item UPDATE",
         [](PgRows &t) {
             // T is keyed by k; since no row has k = 'v', the UPDATE counts 0 but its text still
             // shows the ' ,' separators and the two blanks before WHERE.
             t.put("T", "k", "v");
             t.put("T", "a", "x");
             t.put_text("T", "b", nullptr);
         },
         [](PgRows &t) { return t.update("T"); },
         0,
         {"UPDATE t SET a = 'x' ,b = NULL  WHERE k = 'v' "}},
        {"INSERT of an item: no serial, no stamp on update, the zone on insert, defaults for blank fields",
         [](PgRows &t) { item(t, "7"); },
         [](PgRows &t) { return t.insert("I"); },
         1,
         {"insert into item (blob,data,due,opens,alarm,AUTO_I_zone_TZ,starts,label,memo) values('12345     ' ,"
          "'\\x4142' ,'2024-02-01 08:30:00','08:30:00','10:00:00+01',CURRENT_SETTING('TimeZone') ,'2000-01-01',"
          "'none' ,'n/a' );"}},
        {"UPDATE of an item: the serial key padded, NOW() and the zone on update",
         [](PgRows &t) { item(t, "7"); },
         [](PgRows &t) { return t.update("I"); },
         0,
         {"UPDATE item SET blob = '12345     ' ,data = '\\x4142' ,due = '2024-02-01 08:30:00' ,opens = '08:30:00' "
          ",alarm = '10:00:00+01' ,AUTO_U_changed = NOW() ,AUTO_U_zone_TZ = CURRENT_SETTING('TimeZone') ,"
          "starts = '2000-01-01' ,label = 'none' ,memo = 'n/a'  WHERE id = '7   ' "}},
        {"fields that hold values win over the defaults; no bytea text is NULL",
         [](PgRows &t) {
             // Starts from the full item, then overrides fields: data with no text becomes NULL, a
             // blank due becomes NULL, and set starts, label and memo replace their defaults.
             item(t, "8");
             t.put_text("I", "data", nullptr);
             t.put("I", "starts", "2024-03-01");
             t.put("I", "label", "tools");
             t.put_text("I", "memo", "hand");
             t.put("I", "due", "");
         },
         [](PgRows &t) { return t.insert("I"); },
         1,
         {"insert into item (blob,data,due,opens,alarm,AUTO_I_zone_TZ,starts,label,memo) values('12345     ' ,"
          "NULL ,NULL ,'08:30:00','10:00:00+01',CURRENT_SETTING('TimeZone') ,'2024-03-01','tools' ,'hand' );"}},
        {"IPQPARTIALSTORE: another table, this structure's columns and key",
         [](PgRows &t) { t.person("P", "k1", "AB", "12.5", "2024-01-31", "O'Brien"); },
         [](PgRows &t) { return t.partial("public.person_archive", "P"); },
         1,
         {"UPDATE public.person_archive SET code = 'AB  ' ,amount = '12.50       ' ,born = '2024-01-31' ,"
          "notes = 'O''Brien'  WHERE id = 'k1' "}},
        {"a table without primary key is neither updated nor stored",
         [](PgRows &t) { t.put("L", "v", "x"); },
         [](PgRows &t) { return t.store("L") + t.update("L"); },
         0,
         {}},
    };
    // k1 is in both tables, so updates of k1 and the partial store into person_archive find one
    // row; k2 and k3 are absent, so the UPDATE counts 0 and STORE goes on to INSERT.
    pg_cluster().query("insert into person (id) values ('k1'); insert into person_archive (id) values ('k1');");
    for (auto &c : cases) {
        begin();
        c.fill(*this);
        long result = -1;
        // The run-time's standard error is captured only so that it appears beside a wrong result
        // in the failure message.
        testing::internal::CaptureStderr();
        // statements() returns every statement text the server received while the lambda ran, in
        // order.
        const std::vector<std::string> sent = statements([&] { result = c.write(*this); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(result, c.result) << c.name << "\n" << err;
        // Undoes the k3 insert and any other write, so each case starts from the two k1 rows.
        rollback();
    }
}

// Writes item 7 with logging on, then checks the number-format lines the run-time logs for the OID
// field and the serial key, and the message given for a table with no key.
TEST_F(PgRows, KeyNumbersAreLoggedAndNoPrimaryKeyIsSaid)
{
    begin();
    item(*this, "7");
    const int level = std::exchange(Lumba_Log_Level, 0);  // the run-time log on standard error
    testing::internal::CaptureStderr();
    update("I");
    const std::string err = testing::internal::GetCapturedStderr();
    Lumba_Log_Level = level;
    // The OID-typed blob is formatted with %-10ld, so 12345 fills ten places.
    EXPECT_NE(err.find(" -- tmp:|12345     | OID: 12345  format: %-10ld\n"), std::string::npos) << err;
    // The serial key has four places of storage, so 7 is printed with %-4ld as '7   '.
    EXPECT_NE(err.find(" -- tmp:|7   | serial: 7  format: %-4ld\n"), std::string::npos) << err;

    // L's table has no primary key: the store returns 0 and the only thing written to standard
    // error is that message.
    put("L", "v", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(store("L"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "table \"loose\" has no primary key\n");
}

TEST_F(PgRows, CsvLines)
{
    // In CSV, whole numbers are written with a trailing point and padded to 65 places: "7." plus
    // 63 blanks is 65 characters. The AUTO_ fields are written as plain values (NULL, '', ''), and
    // blank starts and label still give their defaults.
    const std::string item_line = "'7." + blanks(63) + "','12345." + blanks(59) +
                                  "','\\x4142','2024-02-01 08:30:00','08:30:00','10:00:00+01',NULL,'','',"
                                  "'2000-01-01','none','n/a'";
    struct {
        const char *name;
        std::function<void(PgRows &)> fill;
        const char *var;
        std::string line;
    } cases[] = {
        {"a person", [](PgRows &t) { t.person("P", "k1", "AB", "12.5", "2024-01-31", "O'Brien"); }, "P",
         "'k1','AB  ','12.50       ','2024-01-31','O''Brien',NULL"},
        {"blank date and no text", [](PgRows &t) { t.person("P", "k1", "", "0", "", nullptr); }, "P",
         "'k1','    ','0.00        ',NULL,NULL,NULL"},
        {"an item: whole numbers 65 wide, the flags play no part", [](PgRows &t) { item(t, "7"); }, "I", item_line},
        {"a structure column is an empty field", [](PgRows &t) { t.put("W", "k", "w"); }, "W", "'w',"},
    };
    // Cases run without a transaction, since building a CSV line must not talk to the server.
    for (auto &c : cases) {
        c.fill(*this);
        // The comparison runs inside statements(), so the check on the next line proves no
        // statement was sent.
        const std::vector<std::string> sent = statements([&] { EXPECT_EQ(csv(c.var), c.line) << c.name; });
        EXPECT_TRUE(sent.empty()) << c.name;
    }
}

// The first store inserts k1, the second updates amount, and the third puts it back. The later
// query then proves a single row whose insert stamp was set by the server.
TEST_F(PgRows, StoreChangeStoreFetch)
{
    begin();
    person("P", "k1", "AB", "12.5", "2024-01-31", "O'Brien");
    EXPECT_EQ(store("P"), 1);
    put_number("P", "amount", "99.99");
    EXPECT_EQ(store("P"), 1);
    put_number("P", "amount", "12.5");
    EXPECT_EQ(store("P"), 1);
    EXPECT_EQ(commit(), 1);
    // count(*) = 1 shows the repeated stores never inserted twice, and the one-hour window shows
    // AUTO_I_created holds a fresh NOW().
    EXPECT_EQ(pg_cluster().query("select count(*) || ' ' || string_agg(id || '|' || notes || '|' || amount, ',') "
                                 "from person where auto_i_created > now() - interval '1 hour'"),
              "1 k1|O'Brien|12.50");

    const long res = exec("select * from person");
    ASSERT_NE(res, 0);
    EXPECT_EQ(fetch(res, "Q"), 1);
    // id is varchar(10), but the fetched field is padded with blanks to its full ten places.
    EXPECT_EQ(chars("Q", "id"), "k1" + blanks(8));
    EXPECT_EQ(chars("Q", "code"), "AB  ");
    // The number helper gives the value without trailing zeros, so numeric 12.50 reads back as
    // 12.5.
    EXPECT_EQ(number("Q", "amount"), "12.5");
    EXPECT_EQ(chars("Q", "born"), "2024-01-31");
    EXPECT_EQ(text_in("Q", "notes"), "O'Brien");
    const std::string stamp = pg_cluster().query("select auto_i_created from person");
    EXPECT_EQ(std::string(field("Q", "AUTO_I_created")), stamp) << "the server's time, closed by a NUL";

    // After the last row, fetch returns 0 and does not touch the structure: the marker put here is
    // still there, blank-padded to ten.
    put("Q", "id", "unchanged");
    EXPECT_EQ(fetch(res, "Q"), 0) << "after the last row";
    EXPECT_EQ(chars("Q", "id"), "unchanged" + blanks(1));

    // Columns are matched by position: a reordered select fills the fields in its own order.
    const long swapped = exec("select code, id, amount, born, notes, auto_i_created from person");
    // Column one (code) goes into the first field, id, padded to ten; column two (id) goes into
    // the four-wide code as "k1  ".
    EXPECT_EQ(fetch(swapped, "Q"), 1);
    EXPECT_EQ(chars("Q", "id"), "AB  " + blanks(6));
    EXPECT_EQ(chars("Q", "code"), "k1  ");

    // A result with fewer columns than the structure has stops the program and names both counts,
    // 6 and 2.
    const long narrow = exec("select id, code from person");
    EXPECT_EQ(abort_text([&] { fetch(narrow, "Q"); }),
              "OskaPgFetchX: Column missmatch: Supplied stuct (person) count = 6, result set count = 2");
}

TEST_F(PgRows, NullsFetchAsBlanksZeroAndEmptyText)
{
    // Rows with only their keys set, so every other column comes back NULL.
    pg_cluster().query("insert into person (id) values ('n1');"
                       "insert into item (id, due, opens, alarm) values (5, null, null, null);");
    // Fills the record with 'x' so each check below proves the NULL overwrote the field rather
    // than left it as it was.
    std::memset(record("P"), 'x', 95);
    // The notes field holds no text before the fetch.
    std::memset(field("P", "notes"), 0, 8);  // no text
    const long res = exec("select * from person");
    EXPECT_EQ(fetch(res, "P"), 1);
    EXPECT_EQ(chars("P", "id"), "n1" + blanks(8));
    EXPECT_EQ(chars("P", "code"), blanks(4));
    // NULL numerics read back as 0, NULL char and date fields as blanks of the field's full width,
    // and NULL text as empty.
    EXPECT_EQ(number("P", "amount"), "0");
    EXPECT_EQ(chars("P", "born"), blanks(10));
    EXPECT_EQ(text_in("P", "notes"), "");
    EXPECT_EQ(chars("P", "AUTO_I_created"), blanks(30));

    const long items = exec("select * from item");
    EXPECT_EQ(fetch(items, "I"), 1);
    EXPECT_EQ(number("I", "id"), "5");
    EXPECT_EQ(number("I", "blob"), "0");
    // NULL time and date fields are blanked across their storage: 24, 18 and 13 places.
    EXPECT_EQ(chars("I", "due"), blanks(24));
    EXPECT_EQ(chars("I", "opens"), blanks(18));
    EXPECT_EQ(chars("I", "alarm"), blanks(13));
}

// Each case must stop with its exact message, send no UPDATE or insert, and leave the 'keep' row
// untouched.
TEST_F(PgRows, StopsWithTheirTexts)
{
    struct Case {
        const char *name;
        std::function<void(PgRows &)> call;
        std::string message;
    } cases[] = {
        {"store without IPQBEGIN", [](PgRows &t) { t.store("P"); },
         "OskaPgStoreX: Transaction has NOT been started yet on table person (is ipqbegin() missing ?)"},
        {"insert without IPQBEGIN", [](PgRows &t) { t.insert("P"); },
         "OskaPgiuX: INSERT transaction has NOT be started yet on table person (is ipqbegin() missing ?)"},
        {"update without IPQBEGIN", [](PgRows &t) { t.update("P"); },
         "OskaPgiuX: UPDATE transaction has NOT be started yet on table person (is ipqbegin() missing ?)"},
        {"partial store without IPQBEGIN", [](PgRows &t) { t.partial("person_archive", "P"); },
         "OskaPgPartialStoreX: Transaction has NOT be started yet on person_archive struct person (is ipqbegin() "
         "missing ?)"},
        {"store on a failed block",
         [](PgRows &t) {
             t.begin();
             t.exec("select no_such_column from person");
             t.store("P");
         },
         "OskaPgStoreX: connection \"1\" is in abort state (ERROR:  column \"no_such_column\" does not exist\n"
         "LINE 1: select no_such_column from person\n               ^\n, 42703)"},
        {"store on no connection",
         [](PgRows &t) {
             // Calls IPQSTORE straight through the intrinsic with handle 9, which names no open
             // connection.
             t.numeric(in_IPQSTORE, {num(9), t.rec("P")});
         },
         "OskaPgStoreX: database connection \"9\" in invalid state"},
        {"CSV on no connection",
         [](PgRows &t) {
             t.text(in_IPQCSVOUT, {num(0), t.rec("P")});
         },
         "OskaPgcsvX: database connection \"0\" in invalid state"},
        {"fetch from an unknown result", [](PgRows &t) { t.fetch(7, "P"); }, "OskaPgFetchX: unknown result handle 7"},
        {"structure without schema",
         [](PgRows &t) {
             // Gives P a signature without the schema, so no table is found; the loop restores it
             // from Q after each case.
             t.symbol("P")->S_ = SymSignature{"person"};
             t.fetch(t.exec("select * from person"), "P");
         },
         "Cannot find table for struct P at 0x"},
        {"no structure there",
         [](PgRows &t) {
             // Passes a number where the structure belongs, so no symbol table entry is found for
             // it.
             t.numeric(in_IPQFETCH, {num(1), num(1)});
         },
         "No symtab found for struct at 0x"},
        {"oversize numeric",
         [](PgRows &t) { t.fetch(t.exec("select 'k', 'c', 12345678901.5, null, null, null"), "P"); },
         "OskaPgFetchX: numeric 12345678901.5 is bigger than storage 11"},
        {"a structure column fetched", [](PgRows &t) { t.fetch(t.exec("select 'k', 'x'"), "W"); },
         "OskaPgFetchX: unrecognised col type 8"},
        {"a structure column updated",
         [](PgRows &t) {
             t.begin();
             t.put("W", "k", "w");
             t.update("W");
         },
         "doset: unknown code 8"},
        {"a structure column inserted",
         [](PgRows &t) {
             t.begin();
             t.insert("W");
         },
         "doset: unknown code 8"},
        {"a bad table name for the partial store",
         [](PgRows &t) {
             t.begin();
             t.partial("person; DROP TABLE person", "P");
         },
         "OskaPgPartialStoreX: bad table name \"person; DROP TABLE person\""},
    };
    // The code 'keep' differs from the 'AB' that each case puts in P, so any write that got
    // through would show in the final check.
    pg_cluster().query("insert into person (id, code) values ('k1', 'keep')");
    for (auto &c : cases) {
        // P is filled again for each case, because earlier cases may have altered it or its
        // signature.
        person("P", "k1", "AB", "12.5", "2024-01-31", "O'Brien");
        // Marks the server log, so statements_since returns only what this case sent.
        const std::size_t mark = pg_cluster().log_size();
        const std::string message = abort_text([&] { c.call(*this); });
        // A message ending in 'x' ends with an address that changes each run, so only its start is
        // compared.
        if (c.message.back() == 'x')
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
        else
            EXPECT_EQ(message, c.message) << c.name;
        for (const std::string &s : pg_cluster().statements_since(mark))
            EXPECT_TRUE(s.rfind("UPDATE", 0) != 0 && s.rfind("insert", 0) != 0) << c.name << " sent " << s;
        sp = -1;
        symbol("P")->S_ = table_of("Q");
        // A failed block is one IPQROLLBACK leaves alone.
        PQclear(PQexec(hdlgetconn(static_cast<std::uint16_t>(conn)), "ROLLBACK"));
        pg_count_transactions();
    }
    EXPECT_EQ(pg_cluster().query("select code from person"), "keep") << "no write reached the table";
}

TEST_F(PgRows, BadTableNamesNeverReachTheServer)
{
    begin();
    person("P", "k1", "AB", "12.5", "2024-01-31", "x");
    // Names rejected before any statement is built: empty, a leading digit, dollar signs, three
    // parts, a semicolon, a space, an empty part, quotes and a newline.
    const char *bad[] = {"",        "1person", "$a$", "s.$a$",      "a.b.c",   "person;--",
                         "pers on", "a.",      ".a",  "\"person\"", "person\n"};
    for (const char *name : bad)
        EXPECT_EQ(abort_text([&] { partial(name, "P"); }),
                  std::string("OskaPgPartialStoreX: bad table name \"") + name + "\"");
    // Accepted forms: a plain name, schema-qualified mixed case, and an underscore name with $ and
    // a digit. None of them stops the program.
    for (const char *name : {"person_archive", "PUBLIC.Person_Archive", "_x$1"}) {
        const std::string message = abort_text([&] { partial(name, "P"); });
        EXPECT_EQ(message, "") << name;
    }
    // _x$1 names no table, so the server's error leaves the block failed, which proves the
    // accepted names were sent.
    EXPECT_EQ(status_of(conn), PQTRANS_INERROR) << "the unknown table _x$1 reached the server";
}

TEST_F(PgRows, SqlInAFieldStaysAValue)
{
    // Two rows whose codes and dates must come through unchanged.
    pg_cluster().query(
        "insert into person (id, code, born) values ('k1', 'a', '2024-01-01'), ('k2', 'b', '2024-01-02')");
    begin();
    // A date that would end the statement and comment out its condition, and the text the
    // system was once given.
    for (const char *date : {"1-1-1';--", "'; DELETE FROM person;--"}) {
        // Each date carries a quote. The store must send it as a value, so the server rejects the
        // date and the store counts 0.
        person("P", "k1", "zz", "1", date, nullptr);
        EXPECT_EQ(store("P"), 0) << date;
        // The rejected statement leaves the block failed, so each value gets a new transaction.
        rollback();
        begin();
    }
    EXPECT_EQ(pg_cluster().query("select string_agg(id || code || born, ',' order by id) from person"),
              "k1a2024-01-01,k2b2024-01-02");
}

// Behind a pooler the connection is made without the start-up option, and a RESET ALL (here in the
// block the store runs in) returns a role whose default reads a backslash as an escape to it. A
// value the store puts in its statement is escaped for the statement as the server then reads it
// (the run-time sets the setting on before it escapes): it is stored as it was.
TEST_F(PgRows, ValuesStoredAfterAResetBehindAPoolerStayAsTheyWere)
{
    // A role whose session default has standard_conforming_strings off, so a backslash in a plain
    // string literal acts as an escape.
    pg_cluster().query("create role sco_off login superuser");
    pg_cluster().query("alter role sco_off set standard_conforming_strings = off");
    const lumba_test::PgBouncer bouncer(pg_cluster(), {"sco_off"});
    // Closes the fixture's connection and reconnects through the pooler, and the handle number
    // must come back the same.
    ASSERT_EQ(numeric(in_IPQCLOSE, {num(conn)}), 1);
    ASSERT_EQ(numeric(in_IPQCONNECTDB, {str(bouncer.conninfo("postgres", "sco_off"))}), conn);
    // Backslashes inside, at the end, and before a quote that would end the literal if the
    // backslash escaped it.
    for (const char *value : {"a\\b", "C:\\dir\\", "x\\'; select 1; --"}) {
        begin();
        // Runs inside the block the store will use, so the role's setting is back in force when
        // the store escapes its values.
        ASSERT_GT(exec("RESET ALL"), 0) << value;
        person("P", "k1", "AB", "1", "2024-01-31", value);
        EXPECT_EQ(store("P"), 1) << value;
        EXPECT_EQ(commit(), 1) << value;
        // Read back outside the pooler, the notes must equal the value byte for byte.
        EXPECT_EQ(pg_cluster().query("select notes from person where id = 'k1'"), value);
    }
}

TEST_F(PgRows, FaultsOnceMade)
{
    // A date shorter than its field is blank-padded: nothing of the row before stays.
    pg_cluster().query("insert into person (id, born) values ('a', '2024-01-31'), ('b', 'infinity')");
    const long res = exec("select * from person order by id");
    EXPECT_EQ(fetch(res, "P"), 1);
    EXPECT_EQ(chars("P", "born"), "2024-01-31");
    EXPECT_EQ(fetch(res, "P"), 1);
    // The eight characters are padded with two blanks, so nothing of "2024-01-31" remains.
    EXPECT_EQ(chars("P", "born"), "infinity  ");

    // A serial key with more digits than its storage is written whole and updates its own row.
    pg_cluster().query("insert into item (id, label) values (1234, 'short'), (12345, 'long')");
    begin();
    item(*this, "12345");
    put("I", "label", "changed");
    // Standard error is captured only to keep the key-number log lines out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(update("I"), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(commit(), 1);
    EXPECT_EQ(pg_cluster().query("select string_agg(id || label, ',' order by id) from item"),
              "1234short,12345changed");
}

// Fetches 10000 rows of 1 KB notes; if each row kept its text, the heap would grow by about ten
// megabytes.
TEST_F(PgRows, FetchingTextsKeepsOneBlockPerField)
{
    constexpr int ROWS = 10000;
    pg_cluster().query("insert into person (id, notes) select 'k' || i, repeat('x', 1024) from generate_series(1, " +
                       std::to_string(ROWS) + ") i");
    const long res = exec("select * from person");
    ASSERT_NE(res, 0);
    // The first row is fetched before measuring, so the block the notes field uses already exists.
    ASSERT_EQ(fetch(res, "P"), 1);
    const std::size_t before = lumba_test::heap_in_use();
    int rows = 1;
    while (fetch(res, "P") == 1) ++rows;
    const std::size_t after = lumba_test::heap_in_use();
    EXPECT_EQ(rows, ROWS);
    EXPECT_EQ(text_in("P", "notes"), std::string(1024, 'x'));
    // Growth under 64 KiB across 9999 rows shows that each row's text is released or reused.
    EXPECT_LT(after, before + 64 * 1024) << "the fetched texts are released row by row";
    int nodes = 0;
    // Counts the application's pointer-memory nodes that belong to the notes field; exactly one
    // must remain.
    for (PointerMem_t *p = ap->app->pointer_memory; p; p = p->next) nodes += p->variable == field("P", "notes");
    EXPECT_EQ(nodes, 1);
}

TEST_F(PgRows, OperationsByTableName)
{
    // What other parts of the run-time call with the table's name, looked up in the application.
    const auto h = static_cast<std::uint16_t>(conn);
    begin();
    person("P", "k1", "AB", "12.5", "2024-01-31", "O'Brien");
    EXPECT_EQ(OskaPgStoreX(h, "person", record("P")), 1);
    EXPECT_EQ(OskaPgiuX(h, 1, "person", record("P")), 1);
    EXPECT_EQ(OskaPgPartialStoreX(h, "person", "person", record("P")), 1);
    Stack line{};
    // Returns the line's length: 5+7+15+13+11+4 = 55 characters for these six values.
    EXPECT_EQ(OskaPgcsvX(h, "person", record("P"), &line), 55);
    EXPECT_EQ(std::string(line.s_c.C_S, line.length), "'k1','AB  ','12.50       ','2024-01-31','O''Brien',NULL");
    // The line's buffer goes to the caller, which frees it.
    sfree(line.s_c.C_S);
    EXPECT_EQ(commit(), 1);
    const auto res = static_cast<std::uint16_t>(exec("select * from person"));
    EXPECT_EQ(OskaPgFetchX(res, "person", record("Q")), 1);
    EXPECT_EQ(text_in("Q", "notes"), "O'Brien");
    // With no row left, fetch returns 0 before the table name is looked up, so an unknown name
    // does not stop it.
    EXPECT_EQ(OskaPgFetchX(res, "nosuch", record("Q")), 0) << "no row left: the name is not looked at";

    // A fresh result, so the unknown-name fetch has a row and reaches the lookup.
    const auto again = static_cast<std::uint16_t>(exec("select * from person"));
    // A transaction is open so each unknown-name call gets past the transaction check to the table
    // lookup.
    begin();
    struct {
        std::function<void()> call;
        const char *message;
    } unknown[] = {
        {[&] { OskaPgFetchX(again, "nosuch", record("Q")); }, "OskaPgFetchX: cannot find table nosuch definition"},
        {[&] { OskaPgStoreX(h, "nosuch", record("P")); }, "OskaPgStoreX: cannot find table \"nosuch\" definition"},
        {[&] { OskaPgiuX(h, 0, "nosuch", record("P")); }, "OskaPgiuX: cannot find table \"nosuch\" definition"},
        {[&] { OskaPgPartialStoreX(h, "person", "nosuch", record("P")); },
         "OskaPgPartialStoreX: cannot find table \"nosuch\" definition"},
        {[&] { OskaPgcsvX(h, "nosuch", record("P"), &line); }, "OskaPgcsv: cannot find table \"nosuch\" definition"},
    };
    for (const auto &u : unknown) EXPECT_EQ(abort_text(u.call), u.message);
}

// Each dispatcher code must reach its own handler, which the distinct answer shows; the
// argument-count checks stop before any handler runs.
TEST_F(PgRows, EveryRowReachesItsHandler)
{
    struct {
        int code;
        std::function<std::string(PgRows &)> call;
        std::string answer;  // the value, or "stop: " and the fatal message
    } rows[] = {
        {in_IPQFETCH, [](PgRows &t) { return std::to_string(t.fetch(0, "P")); },
         "stop: OskaPgFetchX: unknown result handle 0"},
        {in_IPQSTORE, [](PgRows &t) { return std::to_string(t.store("P")); },
         "stop: OskaPgStoreX: Transaction has NOT been started yet on table person (is ipqbegin() missing ?)"},
        {in_IPQUPDATE, [](PgRows &t) { return std::to_string(t.update("P")); },
         "stop: OskaPgiuX: UPDATE transaction has NOT be started yet on table person (is ipqbegin() missing ?)"},
        {in_IPQINSERT, [](PgRows &t) { return std::to_string(t.insert("P")); },
         "stop: OskaPgiuX: INSERT transaction has NOT be started yet on table person (is ipqbegin() missing ?)"},
        {in_IPQPARTIALSTORE, [](PgRows &t) { return std::to_string(t.partial("x y", "P")); },
         "stop: OskaPgPartialStoreX: bad table name \"x y\""},
        {in_IPQCSVOUT, [](PgRows &t) { return t.csv("T"); }, "'v','x',NULL"},
    };
    // T has a key and one field set; b left unset shows as NULL in the CSV answer.
    put("T", "k", "v");
    put("T", "a", "x");
    for (const auto &row : rows) {
        std::string value;
        const std::string stop = abort_text([&] { value = row.call(*this); });
        // A stop is compared with "stop: " in front of it, and a normal return as its value; the
        // intrinsic's name labels any failure.
        EXPECT_EQ(stop.empty() ? value : "stop: " + stop, row.answer) << inbuilt[row.code].F_name;
        sp = -1;
    }

    lumba_test::trapped_errors().clear();
    // Each call has one argument too few, and the message names the intrinsic and the count it
    // got.
    EXPECT_EQ(abort_text([&] { numeric(in_IPQFETCH, {num(1)}); }),
              "IPQFETCH called with wrong number of arguments (1)");
    EXPECT_EQ(abort_text([&] {
                  numeric(in_IPQPARTIALSTORE, {num(1), rec("P")});
              }),
              "IPQPARTIALSTORE called with wrong number of arguments (2)");
    EXPECT_EQ(abort_text([&] {
                  text(in_IPQCSVOUT, {num(1), rec("P"), num(2)});
              }),
              "IPQCSVOUT$ called with wrong number of arguments (3)");
}

TEST_F(PgRows, AStructureIsFoundOnceAndForgottenWithItsApplication)
{
    pg_cluster().query("insert into person (id) values ('a'), ('b')");
    const long res = exec("select * from person order by id");
    // The first fetch finds P's structure and keeps it, so one is recorded.
    EXPECT_EQ(fetch(res, "P"), 1);
    EXPECT_EQ(pg_kept_structures(), 1u);
    // A search now would no longer find the variable: the kept one serves the next row.
    symbol("P")->S_type |= s_based;
    EXPECT_EQ(fetch(res, "P"), 1);
    EXPECT_EQ(chars("P", "id"), "b" + blanks(9));
    symbol("P")->S_type &= ~s_based;

    // Deleting the applications must also drop the kept structures, which live in the
    // application's memory.
    delete_all_applications();
    EXPECT_EQ(pg_kept_structures(), 0u) << "forgotten with the application's memory";
    ap = nullptr;
}

namespace {

// Fields without decimals behind integer, bigint and numeric(10,0) columns: table counts with
// k varchar(4) key, i numeric(10,0), b numeric(19,0), n numeric(10,0); the variable C of it.
const char *const whole_program = R"(
.proc r:main I:0 I:0 I:1 I:0 I:88 I:0
end
symtab
__ROUTINE__ main 1
C 0 0 0x200010 0 1 counts
__END_ROUTINE__
.end
sqltab
__SQL_TABLES__ 1
T:counts 1 4 0 88
C:k 3 4 0 0 0 0
C:i 4 10 0 22 0 0
C:b 4 19 0 44 0 0
C:n 4 10 0 66 0 0
I:counts_pkey 1
0
.end
)";
// The server's integer and bigint types sit behind fields the sqltab declares as plain numbers, as
// does numeric(10,0).
const char *const whole_tables =
    "create table counts (k varchar(4) primary key, i integer, b bigint, n numeric(10,0));";

// Runs the same helpers against the counts program and tables instead of the default ones.
class PgWholeNumbers : public PgRowsTest {
public:
    PgWholeNumbers() : PgRowsTest(whole_program, whole_tables) {}
};

// Names an object file gave that are no SQL names: table evil's column v='pwned'-- (the server's
// table has a column v), and a table named evil;-- of the same shape. Variables E and B.
const char *const names_program = R"(
.proc r:main I:0 I:0 I:1 I:0 I:32 I:0
end
symtab
__ROUTINE__ main 2
E 0 0 0x200010 0 1 evil
B 0 0 0x200010 16 2 evil;--
__END_ROUTINE__
.end
sqltab
__SQL_TABLES__ 2
T:evil 1 2 0 16
C:k 3 4 0 0 0 0
C:v='pwned'-- 3 10 0 5 0 0
I:evil_pkey 1
0
T:evil;-- 1 2 0 16
C:k 3 4 0 0 0 0
C:v 3 10 0 5 0 0
I:bad_pkey 1
0
.end
)";
// Two known rows; the final check proves no case changed them.
const char *const names_tables = "create table evil (k varchar(4) primary key, v varchar(10));"
                                 "insert into evil values ('a', 'one'), ('b', 'two');";

// Runs the helpers against the evil program, whose column and table names are not SQL names.
class PgBadNames : public PgRowsTest {
public:
    PgBadNames() : PgRowsTest(names_program, names_tables) {}
};

}  // namespace

TEST_F(PgWholeNumbers, RoundTripThroughIntegerBigintAndNumericColumns)
{
    struct {
        const char *name;
        std::string i, b, n;
    } cases[] = {
        {"small", "7", "7", "7"},
        {"negative", "-7", "-42", "-1"},
        {"zero", "0", "0", "0"},
        {"the upper limits", "2147483647", "9223372036854775807", "9999999999"},
        {"the lower limits", "-2147483648", "-9223372036854775808", "-9999999999"},
    };
    int row = 0;
    for (const auto &c : cases) {
        // Each case uses a new key, so its first store is an insert.
        const std::string k = std::to_string(++row);
        begin();
        put("C", "k", k);
        // Sets all three to 1 so the first store gives an UPDATE that finds nothing, then an
        // INSERT, both checked as text.
        for (const char *col : {"i", "b", "n"}) put_number("C", col, "1");
        EXPECT_EQ(statements([&] { EXPECT_EQ(store("C"), 1) << c.name; }),
                  (std::vector<std::string>{"UPDATE counts SET i = '1' ,b = '1' ,n = '1'  WHERE k = '" + k + "' ",
                                            "insert into counts (k,i,b,n) values('" + k + "' ,'1' ,'1' ,'1' );"}))
            << c.name;
        // The limit values are written with a second store that must be a single UPDATE, with each
        // number unpadded in quotes.
        put_number("C", "i", c.i.c_str());
        put_number("C", "b", c.b.c_str());
        put_number("C", "n", c.n.c_str());
        EXPECT_EQ(statements([&] { EXPECT_EQ(store("C"), 1) << c.name; }),
                  std::vector<std::string>{"UPDATE counts SET i = '" + c.i + "' ,b = '" + c.b + "' ,n = '" + c.n +
                                           "'  WHERE k = '" + k + "' "})
            << c.name;
        EXPECT_EQ(commit(), 1) << c.name;
        // The server's own text for the row must match, so no value was rounded or cut on the way
        // in.
        EXPECT_EQ(pg_cluster().query("select i || ' ' || b || ' ' || n from counts where k = '" + k + "'"),
                  c.i + " " + c.b + " " + c.n)
            << c.name;

        // Fields are set to 5 first, so the fetch below must overwrite each of them.
        for (const char *col : {"i", "b", "n"}) put_number("C", col, "5");
        const long res = exec("select * from counts where k = '" + k + "'");
        EXPECT_EQ(fetch(res, "C"), 1) << c.name;
        EXPECT_EQ(number("C", "i") + " " + number("C", "b") + " " + number("C", "n"), c.i + " " + c.b + " " + c.n)
            << c.name;
        // Frees the result before the next case.
        numeric(in_IPQCLEAR, {num(res)});
    }
}

TEST_F(PgBadNames, NamesThatAreNoSqlNamesNeverReachTheServer)
{
    // In the messages, the bad column name is shown inside double quotes.
    const std::string column = "\"v='pwned'--\"";
    struct {
        const char *name;
        std::function<void(PgBadNames &)> call;
        std::string message;
    } cases[] = {
        {"IPQSTORE", [](PgBadNames &t) { t.store("E"); }, "OskaPgStoreX: bad column name " + column},
        {"IPQUPDATE", [](PgBadNames &t) { t.update("E"); }, "OskaPgiuX: bad column name " + column},
        {"IPQINSERT", [](PgBadNames &t) { t.insert("E"); }, "OskaPgiuX: bad column name " + column},
        {"IPQPARTIALSTORE", [](PgBadNames &t) { t.partial("evil", "E"); },
         "OskaPgPartialStoreX: bad column name " + column},
        {"the search", [](PgBadNames &t) { OskaTblStrSearch(static_cast<std::uint16_t>(t.conn), "evil", "x"); },
         "OskaTblStrSearch: bad column name " + column},
        {"IPQSTORE of a table so named", [](PgBadNames &t) { t.store("B"); },
         "OskaPgStoreX: bad table name \"evil;--\""},
        {"IPQINSERT of a table so named", [](PgBadNames &t) { t.insert("B"); },
         "OskaPgiuX: bad table name \"evil;--\""},
        {"the search of a table so named",
         [](PgBadNames &t) { OskaTblStrSearch(static_cast<std::uint16_t>(t.conn), "evil;--", "x"); },
         "OskaTblStrSearch: bad table name \"evil;--\""},
    };
    put("E", "k", "a");
    // E's second field has the name from the sqltab, quote and comment marks included.
    put("E", "v='pwned'--", "x");
    put("B", "k", "a");
    put("B", "v", "x");
    // A transaction is open so each call gets past the transaction check and stops at the name
    // check.
    begin();
    for (const auto &c : cases) {
        std::string message;
        // Each call must stop with nothing sent to the server.
        EXPECT_EQ(statements([&] { message = abort_text([&] { c.call(*this); }); }), std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        sp = -1;
    }
    rollback();
    // Both rows still hold their first values, so no statement built from these names reached the
    // table.
    EXPECT_EQ(pg_cluster().query("select string_agg(k || v, ',' order by k) from evil"), "aone,btwo");
}

}  // namespace pg_rows
