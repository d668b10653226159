#pragma once
// Vantor::Q6Z::Metronome: adds a click on every beat of the stream's song position, louder and
// higher on the first beat of each bar: a square wave at half the "Pitch" that starts at full
// amplitude and decays exponentially. With an odd number of half-beats per bar it clicks on
// every half-beat. Switching it on or off asks the patch's owner to start or stop playback
// ('play'); the click goes to its own outputs or to one of the patch's buses.
//
// Threading: everything on the audio thread (prepare while not processing), the 'play' request
// to the owner included.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Q6StreamManager;

class Metronome : public Q6Effect {
public:
    enum Parameter { kOn, kLevel, kDecay, kPitch, kAccent, kAccentPitch, kOutputBus, kNumParameters };

    Metronome(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Metronome() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getAmplitude() const noexcept { return amplitude; }
    float getHalfPeriod() const noexcept { return halfPeriod; }
    float getAccentHalfPeriod() const noexcept { return accentHalfPeriod; }
    float getCurrentHalfPeriod() const noexcept { return currentHalfPeriod; }

private:
    void processSlice(float** outputs, int frames, uint64_t* status, int offset) noexcept;
    // Renders the running click into frames [from, to) of both targets; true when it wrote.
    bool render(float* left, float* right, int from, int to) noexcept;

    bool on = false;
    bool reportedOn = false;
    float amplitude = 0.0f;
    float decay = 0.0f;
    float halfPeriod = 0.0f;
    float accent = 0.0f;
    float accentHalfPeriod = 0.0f;
    float value = 0.0f;
    float currentHalfPeriod = 0.0f;
    float counter = 0.0f;
    xrDSP_Parent* owner = nullptr;
    Q6StreamManager* streams = nullptr;
    int outputBus = 0;
};

} // namespace Vantor::Q6Z
