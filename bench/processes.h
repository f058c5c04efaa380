// processes.h: the benchmarks' whole processes: started as a shell starts them, timed, and the
// program watched from its start until it is idle with the list filled.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Starts `words` in the current folder with standard input and error from and to /dev/null, and
// standard output to `out` (/dev/null when -1); offscreen sets QT_QPA_PLATFORM=offscreen.
pid_t start(const std::vector<std::string>& words, bool offscreen = false, int out = -1);

// The processor time (user and system) a running process has used so far, in clock ticks.
long long cpuTicks(pid_t pid);

struct ProgramRun {
    double ms = 0;          // from its start to its last processor time used
    double cpuMs = 0;       // the processor time it used until then
    double residentMb = 0;  // its resident memory then
};
// The program from its start until it is idle with the list filled: it has read the directory
// through and closed it, and then used no processor time for 150 ms; the time is that of its last
// processor time used. It is ended then.
ProgramRun runProgramToIdle(const std::string& program);

}  // namespace bench
