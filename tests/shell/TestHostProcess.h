#pragma once
// Runs the zorv-testhost executable as its own process with the given arguments (the caller's
// environment, stdout and stderr captured in files of a temporary folder).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace zorv::test {

struct ProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline ProcessRun runTestHostProcess(const TempFolder& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all{testHostExecutable};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = folder.file("stdout.txt");
    const std::string errPath = folder.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProcessRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = TempFolder::read(outPath);
    run.err = TempFolder::read(errPath);
    return run;
}

} // namespace zorv::test
