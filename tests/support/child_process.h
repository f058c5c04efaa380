// Parts of a test that run as processes of their own on Windows, which has no fork: there the
// test program is started again, told by "--child ROLE ARGUMENTS..." to run only that part
// (tests/windows/test_main.cpp), in the same current folder, with the same standard streams.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dbxtest {

using ChildMain = int (*)(const std::vector<std::string>& arguments);

// Registers a part under a name, as a static object of the test that starts it.
struct ChildRole {
    ChildRole(const char* name, ChildMain main);
};

// When this process was started as a child: runs its part and gives its exit code.
std::optional<int> runAsChild(int argc, char** argv);

#ifdef _WIN32
// Starts this program again as the child `role`: its process handle, nullptr when it could not.
void* startChild(const std::string& role, const std::vector<std::string>& arguments = {});
// How it ended: "exit N"; "hung" when it had not after `seconds`, and it is ended then.
std::string childOutcome(void* child, int seconds = 60);
// A name for a shared object (an event, a mapping) that no other test run uses.
std::string uniqueName(const std::string& what);

// An event one process sets and others wait for, named so that a child finds it by the name it
// is given: made anew, or opened by that name.
class NamedEvent {
public:
    NamedEvent();
    explicit NamedEvent(const std::string& name);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    const std::string& name() const { return name_; }
    void set();
    void wait();
    // False when the child ended first without setting it, or had not within 30 seconds.
    bool setBy(void* child);

private:
    std::string name_;
    void* handle_;
};
#endif

}  // namespace dbxtest
