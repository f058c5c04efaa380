/*
 * Turns the command line into one call of a command and its result into the exit status. run()
 * registers the general options and each command of the table, parses, applies the settings and
 * only then runs the command chosen, because folder and lock patience must be in place before a
 * station file is opened. When parsing fails, the first word that looks like a command is compared
 * with the table, so that a typing error gets a suggestion instead of the parser's own message.
 */
#include "dbxtool/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dbxtool/commands/options.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/table.h"

namespace dbxtool {

namespace {

constexpr const char* kAbout =
    "dbxtool: the Quintara station directory from the command line.\n"
    "Works on quintara.dbx in the current folder (or -C DIR), with the program's own rules and\n"
    "locking, so it can run while the program is open. Text is UTF-8.\n"
    "Exit status: 0 done, 1 nothing found (or problems found by check), 2 bad input or a file\n"
    "that cannot be read or written, 3 the directory stayed locked by another program.";

// What holds for every command: the folder, and the patience with another program's lock.
struct Settings {
    std::string folder;
    // The help text in describeSettings() names this default as well; the two must change
    // together.
    double waitSeconds = 10;
};

void describeSettings(CLI::App& app, Settings& s) {
    // The parser keeps references to these fields and fills them during parse(), so the Settings
    // object has to live until then.
    app.add_option("-C", s.folder, "work in DIR, as if started there; file names are taken from there too")
        ->option_text("DIR");
    app.add_option("--wait", s.waitSeconds, "how long to wait for another program to let go of the directory")
        ->option_text("SECONDS (10)")
        ->check(countOf("seconds"));
    app.set_version_flag("--version", std::string("dbxtool ") + QUINTARA_VERSION, "the version, and nothing else");
    // Exactly one command is required, so at most one runs and sets the status in run().
    app.require_subcommand(1);
}

int applySettings(Console& console, const Settings& s) {
    if (!s.folder.empty()) {
        std::error_code error;
        std::filesystem::current_path(utf8Path(s.folder), error);
        if (error) return report(console, "cannot work in " + s.folder + ": " + error.message());
    }
    // Written as a negation so that NaN, which fails every comparison, is turned away along with
    // negative numbers.
    if (!(s.waitSeconds >= 0)) return report(console, "--wait takes a number of seconds, 0 or more");
    // Capped at a million seconds before the conversion, as a huge or infinite value would not fit
    // the integer. A wait of 2.5 becomes 2500 milliseconds.
    lockPatience = std::chrono::milliseconds(static_cast<long long>(std::min(s.waitSeconds, 1e6) * 1000));
    return kSuccess;
}

// How many characters to put in, take out or change to make one word of the other.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the usual distance table is enough, overwritten for each character of `a`. From
    // "ab" to "b" the row goes 0 1, then 1 1, then 2 1, and the last number, 1, is the distance.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Here row[j] still belongs to the previous row, row[j - 1] already to this one, and
            // `diagonal` saves the previous row's value at j - 1, which has been overwritten.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The word where the command should be: the first argument that is no option nor an option's
// value. Empty when there is none.
std::string commandWord(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Skips the option's value: in "-C logs shwo" the word is "shwo", not "logs". Another
        // general option with a separate value would have to be named here too.
        if (argument == "-C" || argument == "--wait") ++i;
        else if (argument.empty() || argument[0] != '-') return argument;
    }
    return {};
}

// What to say of a word that is no command: the closest command when one is close.
std::optional<std::string> unknownCommand(const std::string& word) {
    const std::vector<Command>& table = commandTable();
    // A word that is a command, or none at all, means the error lies elsewhere, and run() then
    // shows the parser's message.
    if (word.empty() || std::any_of(table.begin(), table.end(), [&](const Command& c) { return word == c.name; }))
        return std::nullopt;
    std::string closest;
    std::size_t best = 3;  // more than two changes away is no typing error
    for (const Command& command : table) {
        const std::size_t distance = editDistance(word, command.name);
        // Strictly less, so of two commands equally close the one listed first is suggested.
        if (distance < best) {
            best = distance;
            closest = command.name;
        }
    }
    std::string commands;
    for (const Command& command : table) commands += (commands.empty() ? "" : ", ") + std::string(command.name);
    if (closest.empty()) return inQuotes(word) + " is no command; the commands are " + commands;
    return inQuotes(word) + " is no command; did you mean " + inQuotes(closest) + "?";
}

}  // namespace

int run(int argc, const char* const* argv, Console& console) {
    CLI::App app{kAbout, "dbxtool"};
    Settings settings;
    describeSettings(app, settings);
    std::vector<std::pair<CLI::App*, Run>> commands;
    for (const Command& command : commandTable()) {
        CLI::App* subcommand = app.add_subcommand(command.name, command.description);
        commands.emplace_back(subcommand, command.setup(*subcommand));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser reports help and version by exception too. Their text is caught in streams so
        // that it goes out through the console like the rest.
        if (e.get_exit_code() == 0) {  // the help or the version, asked for
            std::ostringstream out, err;
            app.exit(e, out, err);
            console.out(out.str());
            console.err(err.str());
            return kSuccess;
        }
        const std::optional<std::string> unknown = unknownCommand(commandWord(argc, argv));
        console.err("dbxtool: " + (unknown ? *unknown : std::string(e.what())) +
                    "\nRun dbxtool --help for more information.\n");
        return kFailure;
    }
    // A folder or wait that cannot be used stops the command from running, but notices are still
    // reported below.
    int status = applySettings(console, settings);
    if (status == kSuccess)
        for (const auto& [subcommand, runCommand] : commands)
            if (*subcommand) status = runCommand(console);
    reportNotices(console);
    return status;
}

}  // namespace dbxtool
