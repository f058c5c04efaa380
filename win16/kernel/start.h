// Calls between the parts of the layer that start programs and open documents ("Start"):
// nothing here is part of the program's interface.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win16 {

// kernel/exec.cpp
// A command line split into words at blanks and tabs; double quotes group a word.
std::vector<std::string> splitCommandLine(std::string_view line);
// The executable file a program name stands for: an absolute path as it stands, a bare name
// looked up in PATH's absolute entries; "" when there is none.
std::string findOnPath(const std::string& name);
// What the program at `path`, started with these words as its arguments (the first its name),
// wrote to its standard output, when it exited within `limit`. Otherwise it is killed, with
// everything it started, and there is nothing.
std::optional<std::string> outputOf(const std::string& path, const std::vector<std::string>& words,
                                    std::chrono::milliseconds limit);

// kernel/opener.cpp
enum class PageViewer {
    Registered,  // a program that shows web pages is registered for them, and installed
    Missing,     // none is: nothing registered, the one registered not installed or a text
                 // editor, or no xdg-mime to ask (without which xdg-open finds none either)
    Unknown,     // xdg-mime could not be run, or gave no answer in time
};
// What the desktop's MIME database says opens text/html, judged.
PageViewer desktopPageViewer();
// The bytes of a plain file of at most `limit` bytes; nothing for anything else. It is opened
// without waiting, so that a FIFO or a device under the name cannot hold the program.
std::optional<std::string> readPlainFile(const std::string& path, std::size_t limit);

// kernel/helpwindow.cpp
// The whole path of the page `name` names, when the help window may show it: a web page (.htm,
// .html) that is a plain file in the current folder, named without any folder, while the
// program has windows at all. Nothing otherwise.
std::optional<std::string> showablePage(const std::string& name);
// Shows the page of that whole path in the layer's help window; a window opened on it before
// is brought to the front, back on the page.
void showHelpPage(const std::string& path);

}  // namespace win16
