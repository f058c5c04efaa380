// The help page in a window of the program's own, for when the system cannot open it.
#pragma once

#include <string>

// Shows the text of the web page at `path` (tags dropped, entities decoded) in a window titled
// "Quintara Help", beside the program, which goes on meanwhile; Esc or the close button closes
// it. False when the file cannot be read as a page.
bool ShimShowPage(const std::string& path);

// The text a UTF-8 page shows, its lines ended by CR LF: for the window.
std::wstring ShimPageText(const std::string& utf8Html);
