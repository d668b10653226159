#pragma once
// Runs a command-line tool as a process of its own and waits for it: its exit status and what
// it printed, for tests of the tools (zorv-patchrender).
#include <string>
#include <vector>

namespace zorv::test {

struct ToolRun {
    // The exit status; -1 when the tool could not be started or did not exit by itself.
    int status = -1;
    // The process id it ran as; -1 when it could not be started.
    int pid = -1;
    std::string out;
    std::string err;
};

// Runs `executable` with `arguments`, its standard output and error written to `outPath` and
// `errPath` and read back; from `workingFolder` when one is given, else from the test's own.
ToolRun runTool(const std::string& executable, const std::vector<std::string>& arguments, const std::string& outPath,
                const std::string& errPath, const std::string& workingFolder = {});

} // namespace zorv::test
