#pragma once
// Vantor::Q6Z::SaprielMKII: a character multi-effect that ages and colours a stereo signal. Six
// embedded effects run in series, each in its own EffectSlot so that it switches on and off
// without clicks: wow and flutter (DoubleVibrato), ProfiledDistortion, DigitalDistortion,
// VinylNoise, random volume drift (VolumeMods) and ProfiledEQ. A global output stage follows:
// gain, a high-pass that follows frequency changes in crossfaded 10 ms steps, a gliding
// low-pass, and mid/side width. "Intensity" scales the depth of all six at once through their
// hidden depth-offset rows.
//
// Rows: 0..10 are this effect's own; rows 11..63 are the embedded effects' visible rows, passed
// through (their names, types and defaults, their stored values): 11..20 DoubleVibrato,
// 21..27 ProfiledDistortion, 28..38 DigitalDistortion, 39..51 VinylNoise, 52..60 VolumeMods,
// 61..63 ProfiledEQ. Both counts answer 64.
//
// Meters: 'imtl', 'imtr', 'omtl', 'omtr' answer the held peak as 1 + max(−100, dB) / 100 and
// halve it (each read falls 6 dB).
//
// Implementation files: SaprielMKII.cpp (rows, parameters, prepare), SaprielMKIIProcess.cpp (the
// block and the output stage).
//
// Threading: construction and prepare with a new block size (which sizes the scratch) run while
// the effect is not processing; process, setParameter, getProperty and prepare with an unchanged
// stream run on the audio thread and allocate nothing. idle runs on the main thread and passes
// on to the embedded effects (which tolerate it beside process).

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/eq_tone_distortion/DigitalDistortion.h"
#include "dsp/effects/eq_tone_distortion/EffectSlot.h"
#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"
#include "dsp/effects/eq_tone_distortion/VinylNoise.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/VolumeMods.h"

namespace Vantor::Q6Z {

class SaprielMKII : public Q6Effect {
public:
    enum Parameter {
        kVibOn,
        kDistOn,
        kDigitalOn,
        kNoiseOn,
        kVolOn,
        kEQOn,
        kGlobalDepth,
        kGlobalGain,
        kGlobalHP,
        kGlobalLP,
        kGlobalWidth,
        kNumOwnRows,
        kNumRows = 64
    };
    // Slots in chain order.
    enum Slot { kVibrato, kDistortion, kDigital, kNoise, kVolume, kTimbre, kNumSlots };
    // The first row of each slot's embedded effect (in chain order), and the end.
    static constexpr int kFirstRow[kNumSlots + 1] = {11, 21, 28, 39, 52, 61, 64};

    // High-pass 20 · 300^v Hz, "Off" below 0.01.
    class xrParameterTypeHP : public xrParameterTypeExp {
    public:
        xrParameterTypeHP() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };
    // Low-pass 200 · 100^v Hz, "Off" above 0.99.
    class xrParameterTypeLP : public xrParameterTypeExp {
    public:
        xrParameterTypeLP() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };

    SaprielMKII(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SaprielMKII() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void idle() override;
    int64_t getCount(int selector) const noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    float getParameter(int64_t index) const noexcept override;
    void loadDefaults() noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // The embedded effect of a slot and the slot itself.
    xrDSP& embedded(Slot slot) noexcept { return *effects[static_cast<std::size_t>(slot)]; }
    const EffectSlot& slot(Slot s) const noexcept { return slots[static_cast<std::size_t>(s)]; }
    // The embedded effect and its row behind pass-through row `row` (11..63); false outside.
    bool mapRow(int64_t row, Slot& slot, int64_t& embeddedRow) const noexcept;

    float getGain() const noexcept { return gain; }
    float getWidth() const noexcept { return width; }
    float getHighPassFrequency() const noexcept { return highPassFrequency; }
    float getLowPassFrequency() const noexcept { return lowPassFrequency; }
    float getHighPassBlend() const noexcept { return highPassBlend; }
    float getLowPassBlend() const noexcept { return lowPassBlend; }

private:
    // The global filters' design corner: at most 0.49 of the rate, so that the 20 kHz of an open
    // low-pass stays below half a 22.05 kHz rate (past it the section's poles leave the unit
    // circle and the output runs up to NaN).
    static float designCorner(float hz, float rate) noexcept { return std::min(hz, 0.49f * rate); }
    static const xrParameterEntry* ownRows();
    // The hidden depth-offset row of each slot's effect.
    static int64_t depthOffsetRow(Slot slot) noexcept;
    void applyOwn(int64_t index, float v) noexcept;
    void runOutputStage(float** outputs, int frames, int offset) noexcept;

    DoubleVibrato* vibrato;
    ProfiledDistortion* distortion;
    DigitalDistortion* digital;
    VinylNoise* noise;
    VolumeMods* volume;
    ProfiledEQ* timbre;
    // Owning the six (chain order); the typed pointers above view them.
    std::array<std::unique_ptr<xrDSP>, kNumSlots> effects;
    std::array<EffectSlot, kNumSlots> slots;
    std::vector<float> scratchLeft, scratchRight;
    float* scratch[2] = {nullptr, nullptr};
    int32_t scratchBlock = 0;

    float gainTarget = 1.0f, gain = 1.0f;
    float widthTarget = 1.0f, width = 1.0f;
    float highPassFrequency = 20.0f, highPassBlendTarget = 0.0f, highPassBlend = 0.0f;
    float lowPassTarget = 20000.0f, lowPassFrequency = 20000.0f, lowPassBlendTarget = 0.0f, lowPassBlend = 0.0f;
    SmoothedBiquad oldHighPass, newHighPass, lowPass;
    float crossfade = 0.0f, crossfadeIncrement = 0.0f;
    int32_t controlPeriod = 1, controlCountdown = 1;
    float glideCoefficient = 0.0f;
    float peaks[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // input L, R, output L, R
    float meterValue = 0.0f;
};

} // namespace Vantor::Q6Z
