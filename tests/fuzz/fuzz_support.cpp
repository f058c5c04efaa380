/*
 * Gives each fuzz process a throwaway folder and runs dbxtool's command line inside the process,
 * handing back what it printed. enterPrivateFolder has to come first: it rewrites the arguments
 * while relative names still resolve from the starting folder, and then changes into the new one.
 * The file helpers take relative names and so act on whatever folder is current. The new folder's
 * path is kept in one shared string, which both the exit handler and fail use to remove it.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dbxfile/dbxfile.h"
#include "dbxtool/cli.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

// Stays empty until enterPrivateFolder has entered its folder, so a removal before that does
// nothing.
std::string privateFolder;

// The error_code overload keeps remove_all from reporting a failure by an exception, which would
// end the process if it left an exit handler.
void removePrivateFolder() {
    if (privateFolder.empty()) return;
    std::error_code ignored;
    fs::remove_all(privateFolder, ignored);
}

// The options of libFuzzer whose value is a file or folder name.
bool namesAFile(std::string_view option) {
    for (std::string_view o :
         {"artifact_prefix", "exact_artifact_path", "dict", "merge_control_file", "features_dir", "data_flow_trace"})
        if (option == o) return true;
    return false;
}

// The options with which libFuzzer runs no input itself but starts processes that do.
bool startsOthers(std::string_view option, std::string_view value) {
    // An option without a value or with 0 is off: -jobs=4 counts here, -jobs=0 does not.
    if (value.empty() || value == "0") return false;
    for (std::string_view o :
         {"fork", "jobs", "workers", "merge", "set_cover_merge", "minimize_crash", "cleanse_crash"})
        if (option == o) return true;
    return false;
}

// An empty name stays empty, and one that cannot be resolved is passed on as it was.
std::string absolute(std::string_view name) {
    if (name.empty()) return std::string(name);
    std::error_code ignored;
    const fs::path made = fs::absolute(fs::path(name), ignored);
    return made.empty() ? std::string(name) : made.string();
}

}  // namespace

bool enterPrivateFolder(const char* target, int* argc, char*** argv) {
    // Both lists are static because argv points into them after the return.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    bool othersRunTheInputs = false;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        if (!arg.starts_with('-')) {
            texts.push_back(absolute(arg));
            continue;
        }
        // "-dict=a.txt" splits into "dict" and "a.txt"; an option without an equals sign gets an
        // empty value.
        const std::size_t equals = arg.find('=');
        const std::string_view option = arg.substr(1, equals == std::string_view::npos ? arg.npos : equals - 1);
        const std::string_view value = equals == std::string_view::npos ? "" : arg.substr(equals + 1);
        othersRunTheInputs = othersRunTheInputs || startsOthers(option, value);
        if (namesAFile(option)) {
            texts.push_back("-" + std::string(option) + "=" + absolute(value));
        } else if (option == "seed_inputs") {
            // The value is a comma-separated list or @ and a file name. Started in /w, "a,b"
            // becomes "/w/a,/w/b" and "@list" becomes "@/w/list".
            std::string list;
            for (std::string_view rest = value; !rest.empty();) {
                // After the last name there is no comma: both minimums then stop at the end of the
                // text, which empties rest and ends the loop.
                const std::size_t comma = std::min(rest.find(','), rest.size());
                const std::string_view name = rest.substr(0, comma);
                list += (list.empty() ? "" : ",") +
                        (name.starts_with('@') ? "@" + absolute(name.substr(1)) : absolute(name));
                rest.remove_prefix(std::min(rest.size(), comma + 1));
            }
            texts.push_back("-seed_inputs=" + list);
        } else {
            texts.emplace_back(arg);
        }
    }
    pointers.push_back((*argv)[0]);  // libFuzzer insists on its own argv[0]
    // Pointers are taken once texts is complete, since a growing vector moves its strings and
    // would leave earlier pointers dangling.
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(pointers.size() - 1);
    *argv = pointers.data();
    if (othersRunTheInputs) return false;

    struct stat st {};
    const std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    std::string pattern = base + "/quintara-" + target + "-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        std::perror("cannot make a folder to work in");
        std::exit(1);
    }
    // The folder goes when the run ends, or a check fails; a sanitizer's report leaves it behind.
    privateFolder = pattern;
    std::atexit(removePrivateFolder);
    return true;
}

// remove_all takes subfolders with their contents too, such as the one fuzz_licences unpacks into.
void clearFolder() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(".", ignored)) fs::remove_all(entry.path(), ignored);
}

std::vector<std::string> folderFiles() {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(".", ignored))
        if (entry.path().filename() != dbxfile::kLockFile) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A missing file and an empty one both give "", so a caller that must tell them apart asks exists
// as well.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const char* path) { return access(path, F_OK) == 0; }

void writeFile(const char* path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings a write error out here; the stream's destructor would drop it and the target
    // would run on a short file.
    if (!out.flush()) {
        std::perror(path);
        std::abort();
    }
}

namespace {

int runDbxtool(const std::vector<std::string>& arguments, dbxtool::Sink out, dbxtool::Sink err) {
    dbxtool::Console console{std::move(out), std::move(err),
                             []() -> std::optional<std::string> { return std::nullopt; }, false};
    // The first entry is the program's name, as in main; the others borrow from arguments, which
    // outlives the call.
    std::vector<const char*> argv{"dbxtool"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    return dbxtool::run(static_cast<int>(argv.size()), argv.data(), console);
}

}  // namespace

Result dbxtool(const std::vector<std::string>& arguments) {
    Result r;
    r.status = runDbxtool(
        arguments, [&](std::string_view t) { r.out += t; }, [&](std::string_view t) { r.err += t; });
    return r;
}

int dbxtoolQuiet(const std::vector<std::string>& arguments) {
    return runDbxtool(
        arguments, [](std::string_view) {}, [](std::string_view) {});
}

std::string_view callsign(const char* record) { return text(record, 0, kRecord); }

// Stops at a zero byte, the capacity or the record's end, whichever comes first: offset 430 with
// capacity 20 gives at most 8 bytes. The view points into record, which must outlive it.
std::string_view text(const char* record, std::size_t offset, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && offset + n < kRecord && record[offset + n] != '\0') ++n;
    return {record + offset, n};
}

// A last line without a newline is not counted: "a\nb" gives 1.
std::size_t countLines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string escaped(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        // Without the unsigned step a byte above 0x7F could turn negative and print as eight hex
        // digits.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out + "\"";
}

void fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    // abort runs no exit handlers, so the folder is removed here by hand.
    removePrivateFolder();
    std::abort();
}

}  // namespace fuzz
