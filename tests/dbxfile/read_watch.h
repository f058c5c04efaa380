// A read watch: this test program's own pread stands in front of the C library's. Armed with a
// file, it runs a task once, just before the code under test first reads that file, as another
// program working on the folder might at that moment: between two readings of another file,
// for instance.
#pragma once

#include <functional>
#include <string>

namespace readwatch {

// Runs `task` once, before the first read of the file `path` names now (links followed), by
// whatever name or handle the read comes.
void beforeFirstReadOf(const std::string& path, std::function<void()> task);
// Whether the task has run since it was armed.
bool ran();

}  // namespace readwatch
