#include "support/dbxtool_fixture.h"

#include <sstream>

#include "dbxtool/cli.h"

namespace dbxtooltest {

Result dbxtool(const std::vector<std::string>& arguments, const std::string& input, bool interactive) {
    Result result;
    std::istringstream answers(input);
    dbxtool::Console console{
        [&](std::string_view text) { result.out += text; },
        [&](std::string_view text) { result.err += text; },
        [&]() -> std::optional<std::string> {
            std::string line;
            if (!std::getline(answers, line)) return std::nullopt;
            return line;
        },
        interactive,
    };
    std::vector<const char*> argv{"dbxtool"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    result.status = dbxtool::run(static_cast<int>(argv.size()), argv.data(), console);
    return result;
}

std::string station(const std::vector<std::pair<int, std::string>>& fields, char fill) {
    std::string record(kRecord, fill);
    for (const auto& [field, text] : fields) setField(record, field, text);
    return record;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

}  // namespace dbxtooltest
