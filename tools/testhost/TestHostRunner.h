#pragma once
// Runs one test host command: load, describe, restore, render, write, save, summarise.
// Must run on the thread that owns JUCE's MessageManager (see HostSession).
#include <cstdio>

#include "tools/testhost/CommandLine.h"

namespace zorv::testhost {

// Returns the process exit status: 0 success, 1 failure (reported on err).
int runTestHost(const TestHostOptions& options, std::FILE* out, std::FILE* err);

} // namespace zorv::testhost
