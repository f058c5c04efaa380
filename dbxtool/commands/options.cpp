/*
 * Builds command-line pieces for CLI11: a validator that accepts or refuses a number's text, and
 * two flags bound to the caller's variables, which must outlive the parsing.
 */
#include "dbxtool/commands/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "dbxfile/dbxfile.h"
#include "dbxtool/shared/internal.h"

namespace dbxtool {

CLI::Validator countOf(const std::string& unit) {
    return CLI::Validator(
        [unit](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            // Empty text needs its own test, since strtod then stops at the terminator as after a
            // full number; "5km" stops at 'k', "nan" fails the negated comparison, and "1e999"
            // overflows to infinity.
            if (text.empty() || *end != '\0' || !(value >= 0) || !std::isfinite(value))
                return inQuotes(text) + " is no number of " + unit + " (0 or more)";
            // An empty string tells CLI11 the value is accepted.
            return {};
        },
        "");
}

void addUpdateFileFlags(CLI::App& command, bool& updateFile, bool& overwrite, const std::string& what) {
    command.add_flag("--update-file", updateFile,
                     "write the " + what + " as " + dbxfile::kUpdate + " for the program's Update command instead");
    command.add_flag("--overwrite", overwrite,
                     std::string("with --update-file: replace a ") + dbxfile::kUpdate + " that exists");
}

}  // namespace dbxtool
