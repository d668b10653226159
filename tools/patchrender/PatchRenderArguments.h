#pragma once
// The command line of zorv-patchrender: the patch, the output file and the render settings,
// with the notes and raw MIDI messages to play, each at its time in seconds.
//
// Threading: one thread (the tool's main).

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::patchrender {

struct TimedMidi {
    double seconds = 0.0;
    uint8_t bytes[3] = {};
};

struct PatchRenderArguments {
    std::string patchPath;
    std::string outputPath;
    // The folder content is read from (--content-dir); empty: the patch's own folder.
    std::string contentFolder;
    int sampleRate = 44100;
    int blockSize = 512;
    // The WAV holds (seconds + tail) × rate frames: the playing time, then time for releases
    // and effect tails.
    double seconds = 4.0;
    double tail = 0.0;
    int bits = 24;
    double tempo = 120.0;
    // Notes become a note-on and a note-off message (channel 1) at their start and end.
    std::vector<TimedMidi> events;
};

// Reads argv; false with `error` set for a wrong or missing argument.
bool parsePatchRenderArguments(int argc, const char* const* argv, PatchRenderArguments& arguments, std::string& error);

// The usage text.
const char* patchRenderUsage();

} // namespace zorv::patchrender
