#pragma once
// Vantor::Q6Z::SyncLfo, the tempo-syncable LFO two of the library's instruments share: its
// settings (five parameters of one instrument LFO) and SyncLfoVoice, the running state of one
// voice (or of the instrument) that follows them. Free in Hz or locked to the tempo in note
// divisions; a random, zero or song-position start phase; five waveforms; a fade in or out;
// and a rate multiplier for modulation. The owner names the rows and passes tempo and position.
//
// Threading: the settings change on the thread that sets parameters while voices read them on
// the audio thread; an owner that sets parameters from another thread holds its processing lock.
// Voice states belong to the audio thread; nothing here allocates or locks.

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/parts/mod/ModulatorRates.h"

#include <cstdint>

namespace Vantor::Q6Z {

class SyncLfo {
public:
    enum Parameter { kSync, kRate, kWaveform, kMode, kFade, kNumParameters };
    enum Waveform { kSine, kTriangle, kSquare, kRampUp, kRampDown };
    enum Mode { kFree, kBeatSync, kFirstNote, kNote };

    SyncLfo() noexcept { reset(); }

    void setParameter(int index, float x) noexcept;
    void reset() noexcept;
    // Free rate and sync length again from the stored rate value.
    void recomputeRates() noexcept;
    // For the rate (index 1): the division list with sync on, else the LFO-rate type; null for
    // the other indices.
    const xrParameterType* getParameterType(int index) const noexcept;
    int getSyncMode() const noexcept { return mode; }

    float value(int index) const noexcept { return index >= 0 && index < kNumParameters ? values[index] : 0.0f; }
    bool syncOn() const noexcept { return sync != 0; }
    int getWaveform() const noexcept { return waveform; }
    int getChangeCounter() const noexcept { return changeCounter; }
    float getFade() const noexcept { return fade; }
    float getFreeRate() const noexcept { return freeRate; }
    float getSyncLength() const noexcept { return syncLength; }

    // The waveform at phase p (0..1); an index outside 1..4 plays the sine.
    static float waveformAt(int waveform, float p) noexcept;
    // "Sine|Triangle|Square|Ramp Up|Ramp Down" and "Free|Beat-Sync|First Note|Note".
    static const xrParameterTypeString& waveformType();
    static const xrParameterTypeString& modeType();
    // "Hz" 0.01..60 (1 Hz at the centre).
    static const xrParameterTypeLfoRate& rateType();

private:
    float values[kNumParameters] = {};
    uint8_t sync = 0;
    int mode = kFree;
    int changeCounter = 0;
    float fade = 0.5f;
    float freeRate = 1.0f;
    float syncLength = 1.0f;
    int waveform = kSine;
};

struct SyncLfoVoice {
    const SyncLfo* settings = nullptr;
    float sampleRate = 44100.0f;
    float shape = 0.0f;
    int changeCounterAtStart = 0;
    uint8_t sync = 0;
    float inverseSampleRate = 1.0f / 44100.0f;
    ModulatorFade fade;
    float phase = 0.0f;
    float rateMultiplier = 1.0f;
    bool noFade = false;

    // Starts on a note: phase by the settings' mode (Beat-Sync from the song position in beats,
    // Free with randomPhase a random one, otherwise 0) and the fade; answers the first output.
    // A tempo or position that is not a finite number (or a tempo ≤ 0 in free Beat-Sync) starts
    // at phase 0.
    float startVoice(const SyncLfo& settings, bool randomPhase, bool noFade, float sampleRate, float tempo,
                     double position) noexcept;
    // One sample (x is not used): answers the output.
    float next(float x, float tempo) noexcept;
    // Takes over another voice's running state and restarts only the fade.
    float copyVoice(const SyncLfoVoice& other) noexcept;
    void setRateModulation(float m) noexcept;
    float shapeAt(float p) const noexcept;
};

} // namespace Vantor::Q6Z
