// import-licences: the US amateur licence files, in zip archives made here, as stations.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <map>

#include "support/dbxtool_fixture.h"
#include "support/licence_files.h"

namespace dbxtooltest {
namespace {

enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator, kTel, kMail, kPr, kNote };

// A person with everything: middle initial, suffix, 9-digit ZIP code, phone, e-mail, previous call.
TestLicence person() {
    TestLicence l;
    l.id = 3001;
    l.call = "W1ABC";
    l.operatorClass = 'E';
    l.granted = "03/01/2015";
    l.expires = "03/01/2025";
    l.previousCall = "KA1XYZ";
    l.first = "JOHN";
    l.middle = "Q";
    l.last = "PUBLIC";
    l.suffix = "JR";
    l.phone = "8605551234";
    l.email = "jqp@example.org";
    l.street = "12 ELM ST";
    l.city = "HARTFORD";
    l.state = "CT";
    l.zip = "061031234";
    return l;
}

// A club at a PO box, without phone or e-mail.
TestLicence club() {
    TestLicence l;
    l.id = 3002;
    l.call = "W1AW";
    l.operatorClass = ' ';
    l.granted = "06/15/2020";
    l.expires = "06/15/2030";
    l.entityName = "NEWINGTON AMATEUR RADIO LEAGUE";
    l.poBox = "123";
    l.city = "NEWINGTON";
    l.state = "CT";
    l.zip = "06111";
    return l;
}

// A person whose name has Latin-1 bytes, with a 5-digit ZIP code.
TestLicence latin1() {
    TestLicence l;
    l.id = 3003;
    l.call = "N3ZZ";
    l.operatorClass = 'G';
    l.granted = "12/31/2019";
    l.expires = "12/31/2029";
    l.first = "Ren\xE9";
    l.last = "Mu\xF1oz";
    l.street = "5 CALLE ESPA\xD1" "A";
    l.city = "SAN JUAN";
    l.state = "PR";
    l.zip = "00901";
    return l;
}

TestLicence cancelled(std::uint64_t id, const std::string& call) {
    TestLicence l = person();
    l.id = id;
    l.call = call;
    l.status = 'C';
    l.cancelled = "01/02/2024";
    return l;
}

std::string archiveOf(const std::vector<TestLicence>& licences) { return zipArchive(licenceMembers(licences)); }

// The directory's stations by callsign.
std::map<std::string, std::string> stations() {
    const std::string bytes = readFile("quintara.dbx");
    std::map<std::string, std::string> byCall;
    for (std::size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
        const std::string record = bytes.substr(at, kRecord);
        byCall[field(record, kCall)] = record;
    }
    return byCall;
}

TEST_F(Dbxtool, ActiveLicencesBecomeStations) {
    std::vector<ZipMember> members = licenceMembers({person(), club(), latin1(), cancelled(3004, "K9OLD")});
    members[0].stored = true;  // AM.dat stored, the others deflated
    members[3].bytes = "\n" + members[3].bytes;  // an empty line is no record
    for (ZipMember& m : members) {  // LF alone, as some files end their lines, and fields a later layout adds
        if (m.name != "EN.dat") continue;
        m.bytes.replace(m.bytes.find("\r\n"), 2, "|LATER|FIELDS\n");
    }
    writeFile("l_amat.zip", zipArchive(members));
    const Result r = dbxtool({"import-licences", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "read 4 licences from l_amat.zip: 3 active, 1 cancelled, expired or terminated, 0 other\n"
              "imported 3 rows: 0 replaced, 3 added\n");
    const std::map<std::string, std::string> s = stations();
    ASSERT_EQ(s.size(), 3u);
    const std::string& p = s.at("W1ABC");
    EXPECT_EQ(field(p, kOldcall), "KA1XYZ");
    EXPECT_EQ(field(p, kName), "JOHN Q PUBLIC JR");
    EXPECT_EQ(field(p, kStreet), "12 ELM ST");
    EXPECT_EQ(field(p, kZip), "06103");
    EXPECT_EQ(field(p, kTown), "HARTFORD, CT");
    EXPECT_EQ(field(p, kTel), "8605551234");
    EXPECT_EQ(field(p, kMail), "jqp@example.org");
    EXPECT_EQ(field(p, kNote), "Extra; granted 2015-03-01, expires 2025-03-01");
    const std::string& c = s.at("W1AW");
    EXPECT_EQ(field(c, kName), "NEWINGTON AMATEUR RADIO LEAGUE");
    EXPECT_EQ(field(c, kStreet), "PO Box 123");
    EXPECT_EQ(field(c, kZip), "06111");
    EXPECT_EQ(field(c, kOldcall), "");
    EXPECT_EQ(field(c, kNote), "granted 2020-06-15, expires 2030-06-15");  // a club has no class
    const std::string& l = s.at("N3ZZ");
    EXPECT_EQ(field(l, kName), "Ren\xE9 Mu\xF1oz");  // Windows-1252, as the directory holds it
    EXPECT_EQ(field(l, kStreet), "5 CALLE ESPA\xD1" "A");
    EXPECT_EQ(field(l, kNote), "General; granted 2019-12-31, expires 2029-12-31");
    for (const int untouched : {kBorn, kDok, kLocator, kPr}) EXPECT_EQ(field(p, untouched), "");
}

TEST_F(Dbxtool, AFolderOfUnpackedFilesImportsAsItsArchive) {
    const std::vector<TestLicence> licences = {person(), club(), latin1()};
    writeFile("l_amat.zip", archiveOf(licences));
    ASSERT_EQ(dbxtool({"import-licences", "l_amat.zip"}).status, 0);
    const std::string fromArchive = readFile("quintara.dbx");
    std::filesystem::remove("quintara.dbx");
    std::filesystem::create_directory("unpacked");
    for (const ZipMember& m : licenceMembers(licences)) writeFile("unpacked/" + m.name, m.bytes);
    const Result r = dbxtool({"import-licences", "unpacked"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("quintara.dbx"), fromArchive);
}

// A daily archive changes an address and adds a licence; what the licence files do not hold
// (birthday, DOK, locator, packet-radio address, and a phone the licence leaves out) stays.
TEST_F(Dbxtool, ADailyArchiveUpdatesStoredStationsAndAddsNewOnes) {
    std::string kept = station({{kCall, "W1ABC"}, {kBorn, "01.02.1960"}, {kDok, "Z99"}, {kLocator, "FN31pr"},
                                {kTel, "555 0100"}, {kPr, "W1ABC@W1AW"}, {kNote, "old note"}});
    writeFile("quintara.dbx", join({station({{kCall, "DL1XYZ"}, {kName, "Erika"}}), kept}));
    TestLicence moved = person();
    moved.street = "99 NEW RD";
    moved.phone.clear();
    TestLicence added = latin1();
    writeFile("l_am_mon.zip", archiveOf({moved, added}));

    // As an update file first: the same safety as import --update-file.
    Result r = dbxtool({"import-licences", "--update-file", "l_am_mon.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "wrote 2 stations to quintara.upd");
    const std::string update = readFile("quintara.upd");
    r = dbxtool({"import-licences", "--update-file", "l_am_mon.zip"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dbxtool: quintara.upd exists already: merge it first, or replace it with --overwrite\n");
    EXPECT_EQ(dbxtool({"import-licences", "--update-file", "--overwrite", "l_am_mon.zip"}).status, 0);
    EXPECT_EQ(readFile("quintara.upd"), update);
    const std::string before = readFile("quintara.dbx");
    ASSERT_EQ(dbxtool({"merge"}).status, 0);
    const std::string merged = readFile("quintara.dbx");

    // Straight into the directory: the same stations as through the update file.
    writeFile("quintara.dbx", before);
    r = dbxtool({"import-licences", "l_am_mon.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "imported 2 rows: 1 replaced, 1 added");
    EXPECT_EQ(readFile("quintara.dbx"), merged);
    const std::map<std::string, std::string> s = stations();
    ASSERT_EQ(s.size(), 3u);
    const std::string& w = s.at("W1ABC");
    EXPECT_EQ(field(w, kStreet), "99 NEW RD");
    EXPECT_EQ(field(w, kName), "JOHN Q PUBLIC JR");
    EXPECT_EQ(field(w, kNote), "Extra; granted 2015-03-01, expires 2025-03-01");
    EXPECT_EQ(field(w, kTel), "555 0100");
    for (const int field_ : {kBorn, kDok, kLocator, kPr}) EXPECT_EQ(field(w, field_), field(kept, field_));
    EXPECT_EQ(field(s.at("DL1XYZ"), kName), "Erika");
    EXPECT_EQ(field(s.at("N3ZZ"), kTown), "SAN JUAN, PR");
}

TEST_F(Dbxtool, StoredCallsignsOfInactiveLicencesAreListedAndDeletedOnRequest) {
    // K9OLD is cancelled; W1ABC's old licence expired, but a new one is active, so it is no
    // inactive callsign; K8GONE is terminated and not stored, nor is K9OL, which is stored. The
    // callsigns of 8 and 11 characters are stored and cancelled.
    TestLicence expired = cancelled(2001, "W1ABC");
    expired.status = 'E';
    TestLicence terminated = cancelled(2002, "K8GONE");
    terminated.status = 'T';
    writeFile("quintara.dbx",
              join({station({{kCall, "K9OLD"}}), station({{kCall, "W1ABC"}}), station({{kCall, "DL1XYZ"}}),
                    station({{kCall, "K9OLD"}}), station({{kCall, "K9OL"}}), station({{kCall, "KK1ABCDEFGH"}}),
                    station({{kCall, "AB1CDEFG"}})}));
    const std::string stored = readFile("quintara.dbx");
    const std::vector<TestLicence> inactive = {expired, terminated, cancelled(2003, "K9OLD"),
                                               cancelled(2004, "KK1ABCDEFGH"), cancelled(2005, "AB1CDEFG")};
    std::vector<TestLicence> licences = inactive;
    licences.push_back(person());
    writeFile("l_amat.zip", archiveOf(licences));
    Result r = dbxtool({"import-licences", "--list-inactive", "inactive.txt", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "read 6 licences from l_amat.zip: 1 active, 5 cancelled, expired or terminated, 0 other\n"
              "imported 1 row: 1 replaced, 0 added\n"
              "3 stored callsigns of cancelled, expired or terminated licences: AB1CDEFG, K9OLD, KK1ABCDEFGH\n");
    EXPECT_EQ(readFile("inactive.txt"), "AB1CDEFG\nK9OLD\nKK1ABCDEFGH\n");
    EXPECT_EQ(stations().size(), 6u);
    const std::string imported = readFile("quintara.dbx");
    for (const auto& [own, what] : std::map<std::string, std::string>{{"quintara.dbx", "quintara.dbx of this folder"},
                                                                       {"./quintara.upd", "quintara.upd of this folder"},
                                                                       {"l_amat.zip", "the licence files being read"}}) {
        r = dbxtool({"import-licences", "--list-inactive", own, "l_amat.zip"});
        EXPECT_EQ(r.status, 2) << own;
        EXPECT_EQ(r.err, "dbxtool: not writing the list into " + own + ": it is " + what + "; name another file\n");
        EXPECT_EQ(readFile("quintara.dbx"), imported);
    }
    r = dbxtool({"import-licences", "--delete-inactive", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "deleted 4 stations of inactive licences");
    std::map<std::string, std::string> s = stations();
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s.count("K9OL") + s.count("W1ABC") + s.count("DL1XYZ"), 3u);
    r = dbxtool({"import-licences", "--delete-inactive", "--update-file", "l_amat.zip"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dbxtool: --delete-inactive changes the directory, --update-file leaves it as it is: give one of them\n");
    EXPECT_FALSE(exists("quintara.upd"));

    // Only inactive licences: nothing to import, the directory read for them alone; W1ABC now
    // has no active licence in the files.
    writeFile("quintara.dbx", stored);
    writeFile("l_amat.zip", archiveOf(inactive));
    r = dbxtool({"import-licences", "--delete-inactive", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).at(1), "no active licence to import");
    EXPECT_EQ(lines(r.out).back(), "deleted 5 stations of inactive licences");
    s = stations();
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(s.count("K9OL") + s.count("DL1XYZ"), 2u);
}

// The list is written whole before the directory is changed: a target it cannot go into stops
// the command first. A FIFO could block or lose the list, a device take part of it or fail
// (/dev/full): the list goes into plain files only.
TEST_F(Dbxtool, AListThatCannotBeWrittenStopsTheImportBeforeItChangesAnything) {
    writeFile("quintara.dbx", join({station({{kCall, "K9OLD"}}), station({{kCall, "DL1XYZ"}})}));
    const std::string directory = readFile("quintara.dbx");
    writeFile("l_amat.zip", archiveOf({person(), cancelled(2001, "K9OLD")}));
    std::filesystem::create_directory("folder");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"folder", "cannot write folder: Is a directory; nothing was imported"},
        {"missing/list.txt", "cannot write missing/list.txt: No such file or directory; nothing was imported"},
    };
#ifndef _WIN32
    ASSERT_EQ(mkfifo("ff", 0644), 0);
    cases.emplace_back("ff", "not writing the list into ff: it is a FIFO, and the list is written whole into a plain "
                             "file only; name another file");
    cases.emplace_back("/dev/full", "not writing the list into /dev/full: it is a device, and the list is written "
                                    "whole into a plain file only; name another file");
#endif
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(".")) entries.push_back(e.path().filename().string());
    for (const auto& [target, error] : cases) {
        const Result r = dbxtool({"import-licences", "--list-inactive", target, "l_amat.zip"});
        EXPECT_EQ(r.status, 2) << target;
        EXPECT_EQ(r.out, "") << target;
        EXPECT_EQ(r.err, "dbxtool: " + error + "\n");
        EXPECT_EQ(readFile("quintara.dbx"), directory) << target;
        std::vector<std::string> now;
        for (const auto& e : std::filesystem::directory_iterator(".")) now.push_back(e.path().filename().string());
        EXPECT_EQ(now, entries) << target << ": nothing is left behind";
    }
    const Result r = dbxtool({"import-licences", "--list-inactive", "folder/list.txt", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("folder/list.txt"), "K9OLD\n");
    EXPECT_EQ(lines(r.out).at(1), "imported 1 row: 0 replaced, 1 added");
}

TEST_F(Dbxtool, ValuesLongerThanTheirFieldAreCutAtAWholeWord) {
    TestLicence l = club();
    l.entityName = "THE GREATER HARTFORD COUNTY AMATEUR RADIO ASSOCIATION";  // 52 characters, room for 32
    l.street = "";
    l.poBox = "";
    TestLicence p = person();
    p.email = std::string(70, 'x') + "@example.org";  // one word longer than the field
    writeFile("l_amat.zip", archiveOf({l, p}));
    const Result r = dbxtool({"import-licences", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).at(1), "cut at a whole word to fit their fields: name 1, e_mail 1");
    const std::map<std::string, std::string> s = stations();
    EXPECT_EQ(field(s.at("W1AW"), kName), "THE GREATER HARTFORD COUNTY");
    EXPECT_EQ(field(s.at("W1AW"), kStreet), "");
    EXPECT_EQ(field(s.at("W1ABC"), kMail), std::string(64, 'x'));
}

TEST_F(Dbxtool, BadRecordsAreSkippedWithTheirFileAndLine) {
    std::vector<ZipMember> members = licenceMembers({person(), club()});
    ZipMember& am = members[0];
    ZipMember& en = members[2];
    ZipMember& hd = members[3];
    hd.bytes += "HD|3010|||K1SHORT|A\r\n";                                             // line 3
    hd.bytes += licenceRecord("HD", 51, {{2, "3011"}, {5, "KK1TOOLONGCALL"}, {6, "A"}});  // line 4
    hd.bytes += licenceRecord("HD", 51, {{2, "30x"}, {5, "K1ID"}, {6, "A"}});             // line 5
    en.bytes += licenceRecord("EN", 30, {{2, "4444"}, {5, "K4NONE"}, {9, "NOBODY"}});      // line 3
    en.bytes += licenceRecord("EN", 30, {{2, "3011"}, {5, "KK1TOOLONGCALL"}});             // refused with its HD
    en.bytes += std::string(70'000, 'y') + "\r\n";                                        // line 5
    en.bytes += licenceRecord("AM", 30, {{2, "3001"}});                                   // line 6
    am.bytes.insert(0, licenceRecord("AM", 18, {{2, "5555"}, {5, "K5NONE"}}));            // line 1
    writeFile("l_amat.zip", zipArchive(members));
    const Result r = dbxtool({"import-licences", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "dbxtool: skipped 7 records of the licence files:\n"
              "  HD.dat line 3: 6 fields, an HD record has at least 10\n"
              "  HD.dat line 4: the call sign \"KK1TOOLONGCALL\" does not fit a callsign field\n"
              "  HD.dat line 5: \"30x\" is no identifier\n"
              "  AM.dat line 1: the identifier 5555 joins no licence of HD.dat\n"
              "  EN.dat line 3: the identifier 4444 joins no licence of HD.dat\n"
              "  EN.dat line 5: longer than any record (65536 bytes)\n"
              "  EN.dat line 6: a record of \"AM\" where EN records belong\n");
    EXPECT_EQ(lines(r.out).back(), "imported 2 rows: 0 replaced, 2 added");
    EXPECT_EQ(stations().size(), 2u);
}

// Of a licence's AM records the last with a former callsign counts, however many there are and
// however their lengths change, and the licences whose records come between keep their own.
TEST_F(Dbxtool, TheLastFormerCallsignOfAnyNumberOfAmateurRecordsCounts) {
    const std::string longest(34, 'L');  // as long as the field holds
    std::vector<std::string> many;
    for (int i = 0; i < 20'000; ++i) many.push_back(i % 2 ? "K1A" : "KA1LONGER" + std::to_string(i));
    many.push_back("W1LAST");
    const struct {
        const char* call;
        std::vector<std::string> previous;  // of its AM records, in order
        std::string expected;
    } cases[] = {
        {"W1AAA", {"KA1XYZ"}, "KA1XYZ"},
        {"W1BBB", {"K1A", "KA1LONGER", "N1B"}, "N1B"},
        {"W1CCC", {"KA1LONGER", "K1A", "KB1LONGEST"}, "KB1LONGEST"},
        {"W1DDD", {"K1A", ""}, "K1A"},  // a record without one leaves it
        {"W1EEE", {"", "K1E", longest, "K2E"}, "K2E"},
        {"W1FFF", {"K1F", longest + "CUT", std::string(33, 'M') + "NO"}, std::string(33, 'M') + "N"},  // cut to the field
        {"W1GGG", {"", ""}, ""},
        {"W1HHH", many, "W1LAST"},
    };
    std::vector<TestLicence> licences;
    for (const auto& c : cases) {
        TestLicence l = person();
        l.id = 4000 + licences.size();
        l.call = c.call;
        licences.push_back(l);
    }
    std::vector<ZipMember> members = licenceMembers(licences);
    ASSERT_EQ(members[0].name, "AM.dat");
    members[0].bytes.clear();
    for (std::size_t round = 0; round < many.size(); ++round)  // each licence's records between the others'
        for (std::size_t i = 0; i < licences.size(); ++i) {
            if (round >= cases[i].previous.size()) continue;
            licences[i].previousCall = cases[i].previous[round];
            members[0].bytes += amRecord(licences[i]);
        }
    writeFile("l_amat.zip", zipArchive(members));
    const Result r = dbxtool({"import-licences", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> s = stations();
    ASSERT_EQ(s.size(), std::size(cases));
    for (const auto& c : cases) EXPECT_EQ(field(s.at(c.call), kOldcall), c.expected) << c.call;
}

// Nothing is written when the archive cannot be read: no station, no update file.
TEST_F(Dbxtool, AnArchiveThatCannotBeReadWritesNothing) {
    const std::string good = archiveOf({person(), club()});
    const std::size_t end = good.size() - 22;  // the end of central directory record
    const std::size_t central = good.find("PK\x01\x02");  // AM.dat's entry, the first
    std::string damaged = good;
    const std::size_t amData = 30 + std::string("AM.dat").size();  // the first member's deflated bytes
    damaged[amData + 4] = static_cast<char>(damaged[amData + 4] ^ 0x55);
    std::string zip64 = good;
    zip64.replace(end + 8, 4, "\xFF\xFF\xFF\xFF");
    std::string encrypted = good;
    encrypted[central + 8] = 1;
    std::string bzip2 = good;
    bzip2[central + 10] = 12;
    std::string outside = good;
    outside.replace(end + 16, 4, std::string("\xF0\xFF\x00\x00", 4));
    std::string misplaced = good;
    misplaced[central + 42] = 1;
    std::string overlong = good;
    overlong.replace(central + 20, 4, std::string("\x00\x00\x01\x00", 4));
    const std::vector<ZipMember> noEn = {{"HD.dat", hdRecord(person())}, {"AM.dat", amRecord(person())}};
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"a text file", "call,name\nW1ABC,John Q Public\n", "l_amat.zip is no zip archive (it has no end of central directory record)"},
        {"empty", "", "l_amat.zip is no zip archive (it is too short for one)"},
        {"cut short", good.substr(0, good.size() / 2), "l_amat.zip is no zip archive (it has no end of central directory record)"},
        {"damaged", damaged, "AM.dat in the archive is damaged"},
        {"zip64", zip64, "l_amat.zip is a zip64 archive, which dbxtool does not read; unpack it and give the folder instead"},
        {"encrypted", encrypted, "AM.dat in the archive is encrypted"},
        {"bzip2", bzip2, "AM.dat in the archive is packed by method 12; dbxtool reads stored and deflated members"},
        {"central directory outside", outside, "l_amat.zip is no zip archive (its central directory lies outside the file)"},
        {"local header elsewhere", misplaced, "AM.dat in the archive is damaged: no local header where the central directory says"},
        {"packed bytes too long", overlong, "AM.dat in the archive is damaged: its bytes reach past the members' part of the archive"},
        {"no EN.dat", zipArchive(noEn), "l_amat.zip holds no EN.dat: is it an archive of the amateur licence files?"},
    };
    const std::string directory = join({station({{kCall, "W1ABC"}, {kName, "Stored"}})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("quintara.dbx", directory);
        writeFile("l_amat.zip", c.bytes);
        for (const bool updateFile : {false, true}) {
            const Result r = dbxtool(updateFile ? std::vector<std::string>{"import-licences", "--update-file", "l_amat.zip"}
                                                : std::vector<std::string>{"import-licences", "l_amat.zip"});
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_TRUE(r.err.ends_with("; nothing was written\n")) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(readFile("quintara.dbx"), directory);
            EXPECT_FALSE(exists("quintara.upd"));
        }
    }
}

// In place of any of the three files, or of the archive named: something that is no plain file
// is refused with a message naming it, neither waited for nor read from, and nothing is written.
// The program runs as a process, which an alarm ends should it hang.
TEST_F(Dbxtool, LicenceFilesThatAreNoPlainFilesAreRefusedByName) {
    namespace fs = std::filesystem;
    const std::vector<ZipMember> members = licenceMembers({person(), club()});
    const std::string directory = join({station({{kCall, "W1ABC"}, {kName, "Stored"}})});
    const struct {
        const char* what;
        const char* described;  // as the message says it
        std::function<bool(const std::string&)> make;
    } kinds[] = {
        {"a directory", "a directory", [](const std::string& at) { return fs::create_directory(at); }},
#ifndef _WIN32
        {"a FIFO", "a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0644) == 0; }},
        {"a link to /dev/zero", "a link to a device",
         [](const std::string& at) { return symlink("/dev/zero", at.c_str()) == 0; }},
        {"a link to /dev/urandom", "a link to a device",
         [](const std::string& at) { return symlink("/dev/urandom", at.c_str()) == 0; }},
        {"a link to a FIFO", "a link to a FIFO",
         [](const std::string& at) {
             return mkfifo("elsewhere.fifo", 0644) == 0 && symlink(fs::absolute("elsewhere.fifo").c_str(), at.c_str()) == 0;
         }},
#endif
    };
    for (const char* name : {"HD.dat", "AM.dat", "EN.dat", "l_amat.zip"}) {
        const bool archive = std::string(name) == "l_amat.zip";
        const std::string path = archive ? name : (fs::path("lic") / name).string();
        for (const auto& kind : kinds) {
            if (archive && std::string(kind.what) == "a directory") continue;  // a directory named is a folder of the files
            SCOPED_TRACE(path + " as " + kind.what);
            for (const char* made : {"lic", "l_amat.zip", "elsewhere.fifo", "quintara.upd"}) fs::remove_all(made);
            fs::create_directory("lic");
            for (const ZipMember& m : members) writeFile("lic/" + m.name, m.bytes);
            writeFile("l_amat.zip", zipArchive(members));
            fs::remove(path);
            ASSERT_TRUE(kind.make(path));
            writeFile("quintara.dbx", directory);
            for (const bool updateFile : {false, true}) {
                std::vector<std::string> command = {"import-licences", archive ? "l_amat.zip" : "lic"};
                if (updateFile) command.insert(command.begin() + 1, "--update-file");
                const Ended ended = waitForProgram(startProgram(command));
                EXPECT_EQ(ended.status, 2) << "signal " << ended.signal;
                EXPECT_EQ(readFile("err.txt"),
                          "dbxtool: " + path + " is " + kind.described + ", not a plain file; nothing was written\n");
                EXPECT_EQ(readFile("out.txt"), "");
                EXPECT_EQ(readFile("quintara.dbx"), directory);
                EXPECT_FALSE(exists("quintara.upd"));
            }
        }
    }
}

#ifndef _WIN32
// A link to a plain file is that file, wherever it lies: the archive kept elsewhere, or a file of
// the folder linked from another.
TEST_F(Dbxtool, LicenceFilesBehindLinksToPlainFilesAreRead) {
    const std::vector<ZipMember> members = licenceMembers({person(), club()});
    std::filesystem::create_directories("store/lic");
    std::filesystem::create_directory("lic");
    for (const ZipMember& m : members) writeFile((m.name == "HD.dat" ? "store/lic/" : "lic/") + m.name, m.bytes);
    ASSERT_EQ(symlink("../store/lic/HD.dat", "lic/HD.dat"), 0);
    writeFile("store/l_amat.zip", zipArchive(members));
    ASSERT_EQ(symlink("store/l_amat.zip", "l_amat.zip"), 0);
    for (const char* source : {"lic", "l_amat.zip"}) {
        SCOPED_TRACE(source);
        std::filesystem::remove("quintara.dbx");
        const Ended ended = waitForProgram(startProgram({"import-licences", source}));
        EXPECT_EQ(ended.status, 0) << readFile("err.txt");
        EXPECT_EQ(lines(readFile("out.txt")).back(), "imported 2 rows: 0 replaced, 2 added");
        EXPECT_EQ(stations().size(), 2u);
    }
}
#endif

// Members many blocks long: records across the boundaries of every read, all of them joined.
TEST_F(Dbxtool, ALargeArchiveImportsEveryActiveLicence) {
    constexpr std::size_t kLicences = 40'000;  // HD.dat and EN.dat over 4 MB: read ahead on a thread of their own
    ASSERT_TRUE(writeGeneratedArchive("l_amat.zip", kLicences));
    const Result r = dbxtool({"import-licences", "l_amat.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out).at(1), "imported 20000 rows: 0 replaced, 20000 added");
    const std::map<std::string, std::string> s = stations();
    ASSERT_EQ(s.size(), kLicences / 2);
    for (const std::uint64_t n : {0ull, 2ull, 17'578ull, 39'998ull}) {
        const TestLicence l = generatedLicence(n, true);
        SCOPED_TRACE(l.call);
        ASSERT_EQ(s.count(l.call), 1u);
        EXPECT_EQ(field(s.at(l.call), kZip), l.zip.substr(0, 5));
        EXPECT_EQ(field(s.at(l.call), kOldcall), l.previousCall);
    }
    // A daily archive of that set: new addresses, new licences, cancellations listed.
    ASSERT_TRUE(writeGeneratedDaily("l_am_tue.zip", kLicences, 100));
    const Result daily = dbxtool({"import-licences", "l_am_tue.zip"});
    ASSERT_EQ(daily.status, 0) << daily.err;
    EXPECT_EQ(lines(daily.out).at(1), "imported 90 rows: 50 replaced, 40 added");
    EXPECT_TRUE(lines(daily.out).at(2).starts_with("10 stored callsigns of cancelled, expired or terminated licences: "))
        << daily.out;
    EXPECT_EQ(stations().size(), kLicences / 2 + 40);
}

}  // namespace
}  // namespace dbxtooltest
