// The table of dbxtool's commands: a command's name, what the help says of it, the function that
// declares its options and the one that runs it. Each command's file holds both functions.
#include "dbxtool/table.h"

#include <memory>

#include "dbxtool/commands.h"

namespace dbxtool {

namespace {

// A row of the table: the arguments of type A live as long as the run that takes them.
template <typename A>
Command command(const char* name, const char* description, void (*describe)(CLI::App&, A&),
                int (*run)(Console&, A&)) {
    // A is deduced from both function pointers, so a row that pairs one command's describe with
    // another's run does not compile unless both take the same argument type. The outer lambda
    // captures only the two pointers: building the table declares no options and creates no
    // arguments, which happens when setup is called. Name and description are kept as bare
    // pointers, so they must outlive the table, as string literals do.
    return {name, description, [describe, run](CLI::App& app) -> Run {
                // Shared ownership, because std::function needs a callable that can be copied, and
                // a captured unique_ptr would make the returned lambda move-only. Each call of
                // setup makes a fresh A, so two calls share no values.
                const auto arguments = std::make_shared<A>();
                // The options are bound to the object on the heap, whose address stays the same
                // after this lambda returns; a local A would leave them dangling. The returned Run
                // is what keeps that object alive, so the caller must hold it while the command
                // line is parsed into the options, and call it only afterwards.
                describe(app, *arguments);
                // Copies of this Run share one A, freed with the last of them. The command gets it
                // as a non-const reference, so a second call would see whatever the first changed
                // in it. The command's int is passed on untouched.
                return [arguments, run](Console& console) { return run(console, *arguments); };
            }};
}

}  // namespace

// A new command needs its describe and run functions declared in commands.h and a row here; the
// place of the row is its place in the table's order.
const std::vector<Command>& commandTable() {
    // Built once, on the first call, so it does not depend on the order in which other files'
    // statics are initialised. Neighbouring literals in a description are joined without a
    // separator, so each piece carries its own blank: "field by " and "field as" give "field by
    // field as".
    static const std::vector<Command> table = {
        command("show",
                "for each callsign, the first station with exactly this callsign, field by "
                "field as the card shows it; the closest stored callsigns on standard error "
                "when there is none. Many callsigns are answered in one reading of the "
                "directory, each as it would be alone, in the order given. Exit status 1 "
                "when any is not stored",
                describeShow, runShow),
        command("list", "the lines of the list form, in its order", describeList, runList),
        command("find",
                "stations where a field matches a pattern: * any characters, ? one, "
                "letters in either case; in file order",
                describeFind, runFind),
        command("near",
                "stations within a distance of a QTH locator, nearest first, with distance "
                "and bearing",
                describeNear, runNear),
        command("export",
                "every station in file order, as CSV (RFC 4180, header row of field "
                "names) or as a JSON array; or for contest loggers, the callsigns (scp) "
                "or a call history",
                describeExport, runExport),
        command("import",
                "merges the rows of a CSV file into the directory as the Update command "
                "merges: each updates the station with its callsign (the second row "
                "of a callsign its second station), or is added. Fields the CSV "
                "leaves out keep what is stored. Nothing is written when a row is "
                "refused",
                describeImport, runImport),
        command("merge", "merges an update file into the directory, as the Update command does", describeMerge,
                runMerge),
        command("delete",
                "deletes every station with exactly this callsign, as the Delete "
                "command does; asks first",
                describeDelete, runDelete),
        command("check",
                "reports what can go wrong in a station file: a fragment at the end, "
                "stations stored twice, callsigns without a terminator or that the "
                "search bar can never find, bytes that are no text. Records count from "
                "1. Exit status 1 when it finds any. Warnings, which leave the exit status as it is: "
                "QTH locators that are no Maidenhead locator, birth dates that are no "
                "DD.MM.YYYY date",
                describeCheck, runCheck),
        command("birthdays",
                "stations whose birthday (geburtstag, DD.MM.YYYY) comes today or within "
                "the next days, soonest first, with the age they turn; one born on "
                "29 February has it on 28 February in other years. Birth dates that are "
                "no date are left out and counted on standard error. Exit status 1 when "
                "there is none",
                describeBirthdays, runBirthdays),
        command("duplicates",
                "stations that are likely one station twice: one callsign stored more "
                "than once (letters in either case), a station whose old callsign "
                "another station has, and one name and address (name, strasse, plz, "
                "ort, letters in either case) under different callsigns. One group a "
                "paragraph. Exit status 1 when it finds any",
                describeDuplicates, runDuplicates),
        command("import-licences",
                "merges the US amateur licence files (the FCC's weekly l_amat.zip or a daily l_am_*.zip) into the "
                "directory as import merges: each active licence updates the station with its callsign or is "
                "added (call, oldcall, name, strasse, plz, ort, tel and e_mail where given, notiz with the class "
                "and dates). Values too long for their field are cut at a whole word. Records that cannot be "
                "read are skipped and named with their file and line; nothing is written when the archive "
                "cannot be read",
                describeLicences, runLicences),
    };
    // The vector is const and lives until the program ends, so callers may keep references to its
    // rows.
    return table;
}

}  // namespace dbxtool
