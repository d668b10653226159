#pragma once
// Vantor::Q6Z::TalkBox: imposes a vowel on its input. Each channel runs through a 20-stage
// all-pole lattice whose model glides towards a row of the vowel table; the row follows the
// "Vowel" position moved by a built-in LFO (six shapes, free in Hz or synced to note divisions)
// and by an envelope follower that offsets the vowel in quiet passages. "Formant Shift" stretches
// the way the coefficients are read from a row. The lattices' delays span 3 samples (more above
// 64 kHz), so the models run at a third of 44.1 or 48 kHz.
//
// Threading: prepare runs while the effect is not processing (it may allocate the lattices);
// process, setParameter and update run on the audio thread and allocate nothing.
// getParameterInfo may run on the main thread: it reads this instance's sync flag (atomic) and
// constant rows, and writes nothing.

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/helpers/StateMatrix.h"
#include "dsp/effects/vocal/TalkBoxVowelTable.h"

namespace Vantor::Q6Z {

class TalkBox : public Q6Effect {
public:
    enum Parameter {
        kVowel,
        kFormant,
        kLfoSync,
        kLfoRate,
        kLfoWave,
        kLfoDepth,
        kEnvThresh,
        kEnvAttack,
        kEnvRelease,
        kEnvDepth,
        kMix,
        kNumParameters
    };
    enum Shape { kSine, kTri, kSaw, kSquare, kSampleHold, kRandom };
    // Property id of the vowel position of the last control tick (one float).
    static constexpr uint64_t kVowelPositionProperty = 12;

    // "Vowel": the text is the vowel name at the position.
    class xrParameterTypeVowel : public xrParameterTypeFloat {
    public:
        xrParameterTypeVowel() noexcept;
        ~xrParameterTypeVowel() override;
        void valueText(char* buffer, std::size_t size, float x) const override;
    };

    TalkBox(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TalkBox() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) noexcept override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    int32_t controlPeriod() const noexcept { return period; }
    float formantScale() const noexcept { return formant; }
    float lfoIncrement() const noexcept { return increment; }
    float lfoPhase() const noexcept { return phase; }
    float vowelPosition() const noexcept { return position; }
    float envelopeOffset() const noexcept { return envelope; }
    const std::array<float, kTalkBoxRowSize>& model() const noexcept { return current; }

private:
    void applyRate() noexcept;
    void controlTick() noexcept;
    float lfoTick() noexcept;

    int32_t countdown = 1;
    int32_t period = 32;
    bool family48 = false;
    std::array<float, kTalkBoxRowSize> current{};
    StateMatrix left;
    StateMatrix right;
    float vowel = 0.3f;
    float formant = 1.0f;
    float glide = 0.0f;
    float mixTarget = 1.0f;
    float mix = 1.0f;
    float threshold = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float envelopeDepth = 1e-8f;
    float peak = 0.0f;
    float envelope = 0.0f;
    float lfoDepth = 0.0f;
    float syncedRate = 0.0f;
    std::atomic<bool> lfoSync{false};
    float position = 0.3f;
    NoiseLcg16 rowDither{1234};
    int32_t shape = kSine;
    float increment = 0.0f;
    float phase = 0.0f;
    float randomValue = 0.0f;
    float randomStep = 0.0f;
};

} // namespace Vantor::Q6Z
