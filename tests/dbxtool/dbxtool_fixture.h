// dbxtool run inside the test's process, in a fresh folder, with its output caught.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../database/station_files.h"

namespace dbxtooltest {

using namespace dbxtest;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// dbxtool with these arguments; `input` answers its questions, as from a terminal when
// `interactive`.
Result dbxtool(const std::vector<std::string>& arguments, const std::string& input = "", bool interactive = false);

// A station with the fields given by number.
std::string station(const std::vector<std::pair<int, std::string>>& fields, char fill = '\0');

// The output's lines.
std::vector<std::string> lines(const std::string& text);

class Dbxtool : public ::testing::Test {
protected:
    Folder folder;
};

}  // namespace dbxtooltest
