#pragma once
// One launch of the parameter fuzz: what a plug-in validator's "Fuzz parameters" test does to a
// VST3 plug-in, with what overlaps it in such a validator's run.
//
// For each instance in turn: the plug-in is created on the main thread (JUCE's message thread)
// and prepared; an audio thread processes blocks at the sample rate's pace with notes starting
// and ending; a test thread sets every automatable parameter to random values (`rounds` values
// each, `passes` times over the list), reading each value back, its text and the value of that
// text (the edit controller's value texts, asked from the test thread); meanwhile the main
// thread sets parameters too (the host's own changes, which go straight to the edit controller
// there), runs JUCE's message loop (which hands the test thread's values to the edit controller)
// and opens and closes the plug-in's editor (when a display is there). Then the threads stop, the plug-in is
// released and destroyed (the last instance's destruction runs the plug-in's global cleanup) and
// the next is created.
//
// Threading: run on the thread that owns JUCE's MessageManager (the program's main thread); it
// starts and joins the audio and the test thread of each instance itself.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zorv::paramfuzz {

struct FuzzOptions {
    std::string bundle;
    int instances = 4;       // created, fuzzed and destroyed one after another
    int passes = 50;         // passes over the parameter list per instance
    int rounds = 5;          // random values per parameter in a pass
    std::uint32_t seed = 0;  // 0: taken from the clock (and printed, so a launch can be repeated)
    bool editor = true;      // open and close the editor (only where an X display is there)
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool help = false;
};

struct FuzzCommandLine {
    bool ok = false;
    std::string error;
    FuzzOptions options;
};

FuzzCommandLine parseFuzzCommandLine(const std::vector<std::string>& arguments);
std::string fuzzUsageText();

// Runs the launch; 0 when every instance was fuzzed, 1 when the plug-in could not be loaded or
// prepared (the reason on `err`). A fault of the plug-in ends the process on its own.
int runParameterFuzz(const FuzzOptions& options, std::FILE* out, std::FILE* err);

} // namespace zorv::paramfuzz
