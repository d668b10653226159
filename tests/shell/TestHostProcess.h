#pragma once
// Runs the zorv-testhost executable as its own process with the given arguments (the caller's
// environment, stdout and stderr captured in files of a temporary folder), through the tests'
// one process runner (runTool).
#include <string>
#include <vector>

#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolProcess.h"

namespace zorv::test {

using ProcessRun = ToolRun;

inline ProcessRun runTestHostProcess(const TempFolder& folder, const std::vector<std::string>& args) {
    return runTool(testHostExecutable, args, folder.file("stdout.txt"), folder.file("stderr.txt"));
}

} // namespace zorv::test
