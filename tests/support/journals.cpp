#include "support/journals.h"

#ifdef _WIN32
#include "support/child_process.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>

#include "dbxfile/testing.h"

namespace dbxtest {

namespace {

// Writes the journal and ends without removing it: never destroyed, it stays as after a crash.
[[noreturn]] void journalAndDie(const std::vector<Kept>& kept) {
    const dbxfile::os::Handle fd = dbxfile::os::open(dbxfile::kDatabase, dbxfile::os::ReadWrite);
    auto* journal = new dbxfile::PlantedJournal(fd);
    for (const Kept& k : kept) {
        if (k.old.empty())
            journal->keepAppended(k.at, k.fresh.data(), k.fresh.size());
        else
            journal->keep(k.at, k.old.data(), k.fresh.data(), k.fresh.size());
    }
    std::_Exit(journal->sync() == dbxfile::Status::Done ? 0 : 1);
}

#ifdef _WIN32
// Bytes as hexadecimal digits, for a command line.
std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

std::string unhex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// Its arguments: at, old and fresh in turn, the bytes in hexadecimal ("-" for no bytes).
const ChildRole kLeaver("leave-journal", [](const std::vector<std::string>& arguments) -> int {
    std::vector<Kept> kept;
    for (std::size_t i = 0; i + 2 < arguments.size(); i += 3)
        kept.push_back({std::stoll(arguments[i]), unhex(arguments[i + 1].substr(1)), unhex(arguments[i + 2].substr(1))});
    journalAndDie(kept);
});
#endif

}  // namespace

void leaveJournal(const std::vector<Kept>& kept) {
#ifdef _WIN32
    std::vector<std::string> arguments;
    for (const Kept& k : kept) arguments.insert(arguments.end(), {std::to_string(k.at), "-" + hex(k.old), "-" + hex(k.fresh)});
    childOutcome(startChild("leave-journal", arguments));
#else
    const pid_t pid = fork();
    if (pid == 0) journalAndDie(kept);
    int status = 0;
    waitpid(pid, &status, 0);
#endif
}

std::string journalNaming(const std::string& path) {
    std::string bytes = "QJNL0001";
    bytes += std::string(8, '\0');  // length 0
    bytes += '\0';                  // did not exist
    const auto size = static_cast<std::uint32_t>(path.size());
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
    bytes += std::string(4, '\0');  // no fragment
    bytes += path;
    bytes += std::string(8, '\0');  // a checksum, which this release never reads
    return bytes;
}

}  // namespace dbxtest
