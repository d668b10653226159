#pragma once
// Vantor::Q6Z::Q6SendAndOutput: the end of every patch. It adds the patch's rendered channels,
// with level and pan, into the selected output stream of the stream manager, and, with their
// own levels, into the four send buses. Gain changes become targets that are ramped sample by
// sample. Also the cheap peak meter the patch reads on its output.
//
// Threading: mix and meterPeak run on the audio thread inside the patch's process and allocate
// nothing; setParameter runs where the patch sets parameters (the audio thread for automation).
// attach runs from the patch's prepare, while no block runs. No locks.

#include "dsp/core/base/Q6Realtime.h"

#include <cstdint>

namespace Vantor::Q6Z {

class Q6StreamManager;

class Q6SendAndOutput {
public:
    enum Gain { kLeft, kCentre, kRight, kSend1, kGainCount = 7 };
    enum Setting {
        kLevel = 0,
        kPan = 1,
        kOutput = 2,
        kSendOn = 3, // send k (0..3): on 3 + 3k, pre 4 + 3k, level 5 + 3k
        kSendsEnabled = 15,
        kOutputsEnabled = 16,
        kGroupGain = 17,
        kMasterGain = 18,
    };
    static constexpr int kSends = 4;
    static constexpr int kFixedToMain = -1;

    Q6SendAndOutput() noexcept;
    virtual ~Q6SendAndOutput();
    Q6SendAndOutput(const Q6SendAndOutput&) = delete;
    Q6SendAndOutput& operator=(const Q6SendAndOutput&) = delete;

    // Stores the three, takes the main-mix state of the stream manager and lets every current
    // gain jump to its target (the targets are not recomputed).
    void attach(Q6StreamManager* streams, bool* parentMarker, float rampCoefficient) noexcept;
    // Switches take values >= 0.5 as on; other indices are ignored.
    void setParameter(int index, float value) noexcept;
    void updateGains() noexcept;
    void updateSendGain(int send) noexcept;
    // Fixes the output to the main output stream; later output settings are ignored.
    void disableOutputSelection() noexcept;
    // Adds `channels` (at most 8) channels of `in` from `offset` into the sends and the output;
    // zero channels snaps every gain to its target and writes nothing.
    void mix(float** in, int frames, int offset, int channels, float** destination) noexcept ZORV_NONBLOCKING;
    // Raises `peak` to the largest magnitude at positions 2, 4, 8, 16... below `frames`.
    static void meterPeak(const float* samples, int frames, float& peak) noexcept;

    float getTargetGain(int gain) const noexcept { return target[gain]; }
    float getCurrentGain(int gain) const noexcept { return current[gain]; }
    int getOutputBus() const noexcept { return outputBus; }

private:
    float outputFactor() const noexcept;
    float sendGain(int send) const noexcept;
    void mixSend(int send, float** in, int frames, int offset, int channels) noexcept;
    void mixOutput(float** in, float** out, int frames, int offset, int channels) noexcept;

    Q6StreamManager* streams = nullptr;
    bool* parentMarker = nullptr;
    bool sendsEnabled = true;
    bool outputsEnabled = true;
    bool outputOneTakesMaster = false;
    bool sendOn[kSends] = {};
    bool sendPre[kSends] = {};
    float sendLevel[kSends] = {};
    int32_t outputBus = 0;
    float level = 1.0f;
    float pan = 0.5f;
    float groupGain = 1.0f;
    float masterGain = 1.0f;
    float rampCoefficient = 0.0f;
    float target[kGainCount] = {};
    float current[kGainCount] = {};
};

} // namespace Vantor::Q6Z
