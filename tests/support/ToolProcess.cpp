/*
 * Spawns the tool with its output sent to two files, blocks until it ends, then reads the files
 * back. Files rather than pipes mean a tool that prints a lot cannot stall on a full buffer.
 */
#include "tests/support/ToolProcess.h"

#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zorv::test {

ToolRun runTool(const std::string& executable, const std::vector<std::string>& arguments, const std::string& outPath,
                const std::string& errPath, const std::string& workingFolder) {
    std::vector<std::string> all{executable};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of `all`, which must stay unchanged until the spawn.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added, so relative output paths are opened before the folder
    // changes.
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    ToolRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    run.pid = pid;
    int status = 0;
    // A tool ended by a signal keeps status -1, but its pid and output are still filled in.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = TempFolder::read(outPath);
    run.err = TempFolder::read(errPath);
    return run;
}

} // namespace zorv::test
