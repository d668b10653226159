#pragma once
// The test host's command line: what to load, how to render, what to play, where to write.
#include <string>
#include <vector>

#include "tools/testhost/HostSession.h"
#include "tools/testhost/RenderScore.h"

namespace zorv::testhost {

struct TestHostOptions {
    std::string bundle;
    std::string pluginName;      // --plugin: which plug-in of a bundle with several
    bool help = false;
    bool infoOnly = false;       // --info: identity (and parameters) only, no render
    bool listParameters = false; // --params / --all-params
    bool allParameters = false;
    RenderSettings settings;
    std::vector<Note> notes;
    std::vector<std::string> midiFiles;
    std::vector<ParameterChange> parameterChanges;
    std::string outputPath;      // --out: WAV file
    std::string prependPath;     // --prepend: audio file written before the render in --out
    int bits = 32;               // --bits: 16, 24 or 32 (float)
    std::string restoreStatePath;
    std::string saveStatePath;
    std::string screenshotPath;  // --screenshot: PNG of the editor on the X display (no render)
    double screenshotTimeout = 30.0;
};

struct CommandLineResult {
    bool ok = false;
    std::string error; // when !ok: what is wrong, for the user
    TestHostOptions options;
};

// Parses the arguments after the program name. Numbers are read in the "C" format whatever
// the locale ("0.5", never "0,5").
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();

} // namespace zorv::testhost
