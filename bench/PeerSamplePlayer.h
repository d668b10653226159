#pragma once
// The peer sample player the sampler benchmarks measure against (libfluidsynth, a SoundFont
// player, when the build found it): loads a .sf2 file and renders held notes into two channels
// in the calling thread, with reverb and chorus off, one processing thread and linear
// interpolation on every channel. Without the library every call fails and `isAvailable` is
// false, so the peer's benchmark rows are not registered.
//
// Threading: one thread (the benchmark's) for the whole life of an instance.
#include <cstdint>
#include <string>

namespace zorv::bench {

class PeerSamplePlayer {
public:
    PeerSamplePlayer();
    ~PeerSamplePlayer();
    PeerSamplePlayer(const PeerSamplePlayer&) = delete;
    PeerSamplePlayer& operator=(const PeerSamplePlayer&) = delete;

    static bool isAvailable();

    // Creates the player at `sampleRate` with room for `polyphony` voices and loads `path`;
    // false (and `getError`) when either fails.
    bool open(const std::string& path, double sampleRate, int32_t polyphony);
    void noteOn(int32_t channel, int32_t key, int32_t velocity);
    // Writes (does not add) `frames` frames into left and right.
    void render(float* left, float* right, int32_t frames);
    int32_t getActiveVoices() const;
    const std::string& getError() const { return error; }

private:
    struct Library;
    Library* library = nullptr;
    std::string error;
};

} // namespace zorv::bench
