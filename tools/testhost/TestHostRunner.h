#pragma once
// Runs one test host command: load, describe, restore, render, write, save, summarise.
// Must run on the thread that owns JUCE's MessageManager (see HostSession).
#include <cstdio>

#include "tools/testhost/CommandLine.h"
#include "tools/testhost/HostSession.h"

namespace zorv::testhost {

// Returns the process exit status: 0 success, 1 failure (reported on err).
int runTestHost(const TestHostOptions& options, std::FILE* out, std::FILE* err);

// The "peak:" and "rms:" lines of a render. Output with NaN or infinite samples is reported as
// such ("non-finite output: ..." on out, and a warning on err) instead of as levels.
void printLevels(const RenderResult& result, std::FILE* out, std::FILE* err);

} // namespace zorv::testhost
