#pragma once
// The command line of zorv-patchrender: the patch, the output file and the render settings,
// with the notes and raw MIDI messages to play, each at its time in seconds.
//
// Threading: one thread (the tool's main).

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::patchrender {

// The patch host's main channels at most (7.1): outputs written and input channels fed.
constexpr int kMaxChannels = 8;

struct TimedMidi {
    double seconds = 0.0;
    uint8_t bytes[3] = {};
};

struct PatchRenderArguments {
    // Render a patch, list the factory's types (--list), describe one (--describe <Type>) or
    // print the usage (--help).
    enum class Mode { Render, List, Describe, Help };
    Mode mode = Mode::Render;
    std::string describedType;
    std::string patchPath;
    std::string outputPath;
    // The folder content is read from (--content-dir); empty: the patch's own folder.
    std::string contentFolder;
    // The folder the library may write files into (--write-dir); empty: none, nothing is written.
    std::string writeFolder;
    // A WAV file fed to the patch's inputs (--input); empty: the inputs are silent.
    std::string inputPath;
    // Output channels written (--channels): the main pair, or up to the patch host's surround
    // outputs.
    int channels = 2;
    int sampleRate = 44100;
    // Whether --rate was given (without it, an input file's rate is taken).
    bool rateGiven = false;
    int blockSize = 512;
    // The WAV holds (seconds + tail) × rate frames: the playing time, then time for releases
    // and effect tails.
    double seconds = 4.0;
    double tail = 0.0;
    int bits = 24;
    double tempo = 120.0;
    // --seed: every random source of the library (noise, modulation, the 24-bit output's
    // dither) starts from this state, so two renders with the same seed are the same bit for
    // bit. Without it each render draws a fresh seed.
    bool seedGiven = false;
    uint32_t seed = 0;
    // Notes become a note-on and a note-off message (channel 1) at their start and end.
    std::vector<TimedMidi> events;
};

// Reads argv; --list, --describe and --help take no patch or output file. False with `error`
// set for a wrong or missing argument: the option, the value and the range or reason.
bool parsePatchRenderArguments(int argc, const char* const* argv, PatchRenderArguments& arguments, std::string& error);

// The most samples (frames × channels) a WAV file of `bits` holds: its sizes have 32 bits, and
// the writer counts samples in an int.
uint64_t maxWavSamples(int bits) noexcept;
// The samples a render writes: the longer of the playing time and the input, the tail, the
// channels.
double renderSamples(const PatchRenderArguments& arguments, double inputSeconds) noexcept;

// The usage text.
const char* patchRenderUsage();

} // namespace zorv::patchrender
