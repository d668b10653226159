#pragma once
// The peer synthesizer the factory benchmark measures against: amsynth's VST 2.4 plug-in (the
// Debian package "amsynth" installs /usr/lib/vst/amsynth_vst.so), loaded into this process and
// hosted through the engine's own VST 2.4 header (framework/core/vst/Vst24.h) and nothing else.
// `open` loads the module, opens the effect at the given rate and block size, selects its
// initial program (program 0, as a host does after loading a plug-in: the effect answers 0 for
// its program from the start, but plays a built-in blank sound until a program is set) and
// resumes it; notes go in as MIDI events before the next block; `render` runs processReplacing
// into two channels. Its parameters are found by name (`findParameter`), so a row can turn its
// reverb off.
//
// The host callback answers the version, the rate and block size and nothing else (no time
// info, no automation, no editor). The plug-in keeps a configuration file and a copy of its
// preset bank in the user's home folders when it opens: it opens with HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME pointing at a folder of the benchmark's own ($TMPDIR/zorv-peer-synth, put back
// after), so a run neither writes into the user's home nor plays the user's edited bank. What
// it prints while it loads and opens goes to /dev/null instead of the benchmark's table
// (standard output and error are put back after). When the module is not in any of the places
// in the source, `isAvailable` is false and the peer's rows are not registered.
//
// Threading: one thread (the benchmark's) for the whole life of an instance: it loads, opens,
// plays and closes the plug-in, so the peer's processing runs on the thread whose CPU time the
// benchmark counts (the plug-in starts no thread of its own). `open` changes the process's
// environment and standard output while it runs: no other thread may read or write them then
// (the benchmarks run one at a time and start none that do).
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/vst/Vst24.h"

namespace zorv::bench {

class PeerVstSynth {
public:
    PeerVstSynth() = default;
    ~PeerVstSynth();
    PeerVstSynth(const PeerVstSynth&) = delete;
    PeerVstSynth& operator=(const PeerVstSynth&) = delete;

    // The plug-in's module file, or "" when none of the usual VST folders holds it.
    static std::string findModule();
    static bool isAvailable() { return !findModule().empty(); }

    // Loads the module and opens the effect resumed at `sampleRate` with blocks of at most
    // `blockSize` frames; false (and `getError`) when it cannot.
    bool open(double sampleRate, int32_t blockSize);
    // The index of the parameter of this name, or -1.
    int32_t findParameter(const std::string& name) const;
    float getParameter(int32_t index) const;
    void setParameter(int32_t index, float value);
    // Queues a note-on (channel 1) for the next block.
    void noteOn(int32_t key, int32_t velocity);
    // Writes `frames` (at most the block size) frames into left and right.
    void render(float* left, float* right, int32_t frames);
    const std::string& getError() const { return error; }
    const std::string& getProgramName() const { return programName; }

private:
    void* module = nullptr;
    AEffect* effect = nullptr;
    bool opened = false;
    int32_t blockFrames = 0;
    // Silent inputs and the outputs beyond the two read, a block each, and their pointers.
    std::vector<float> spare;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    std::vector<VstMidiEvent> pending;
    VstEvents* events = nullptr;
    std::string error;
    std::string programName;
};

} // namespace zorv::bench
