// lookup.h: the commands that look stations up: list, find and near.
#pragma once

#include <optional>
#include <string>

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

// How list, find and near give their results: lines for a person, or for other programs CSV
// (RFC 4180, a header row of column names), a JSON array of objects, or a JSON object a line.
enum class ResultFormat { Text, Csv, Json, Jsonl };

struct ListOptions {
    ResultFormat format = ResultFormat::Text;
};
int listStations(Console& console, const ListOptions& options = {});

struct FindOptions {
    std::optional<int> field;  // any field when not set
    std::string pattern;       // UTF-8
    ResultFormat format = ResultFormat::Text;
};
int findStations(Console& console, const FindOptions& options);

struct NearOptions {
    std::string locator;
    double km = 50;
    ResultFormat format = ResultFormat::Text;
};
int nearStations(Console& console, const NearOptions& options);

// The command line's list, find and near: each one's options as given, and the runs with them.
struct ListArguments {
    ListOptions options;
    std::string format = "text";
};
struct FindArguments {
    FindOptions options;
    std::string format = "text";
    std::string field;
};
struct NearArguments {
    NearOptions options;
    std::string format = "text";
};
void describeList(CLI::App& command, ListArguments& arguments);
int runList(Console& console, ListArguments& arguments);
void describeFind(CLI::App& command, FindArguments& arguments);
int runFind(Console& console, FindArguments& arguments);
void describeNear(CLI::App& command, NearArguments& arguments);
int runNear(Console& console, NearArguments& arguments);

}  // namespace dbxtool
