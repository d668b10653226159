#pragma once
// Vantor::Q6Z::ProfiledEQ: a stereo timbre equaliser that imposes one of 32 frequency-response
// profiles (amplifiers, earbuds, gramophones, radios, phones, old speakers, studios) on its input,
// scaled by a depth and optionally wobbled by a random vary movement of the depth. A profile is
// two high-passes, four peaking bands (in "Dance Mix" the fourth is a high shelf), two low-passes
// and an output gain; depth 0 is neutral. A profile change fades to the dry signal over 1000
// samples, switches, and fades back over 1000.
//
// Implementation files: ProfiledEQ.cpp (parameters, design, the block), ProfiledEQProfiles.cpp
// (rows, profile records and which sections each profile uses).
//
// Threading: construction runs while the effect is not processing; process, setParameter and
// prepare run on the audio thread or while it is not processing, and allocate nothing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SmoothedBiquad.h"

namespace Vantor::Q6Z {

class ProfiledEQ : public Q6Effect {
public:
    enum Parameter { kDepth, kVary, kProfile, kNumEntries, kDepthOffset = kNumEntries, kNumValues };
    // The sections in processing order.
    enum Section { kHighPass1, kHighPass2, kBand1, kBand2, kBand3, kBand4, kLowPass1, kLowPass2, kNumSections };
    static constexpr int kNumProfiles = 32;
    static constexpr int kDanceMix = 5;
    // Fields of a profile record (20 floats; 2, 12 and 18 are not read).
    using Record = std::array<float, 20>;

    ProfiledEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ProfiledEQ() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    static const Record& record(int profile) noexcept;
    // Whether a profile uses a section (the two low-passes always).
    static bool usesSection(int profile, int section) noexcept;

    float getCurrentDepth() const noexcept { return currentDepth; }
    float getVariedDepth() const noexcept { return variedTarget; }
    float getCrossfadePosition() const noexcept { return crossfadePosition; }
    float getHighPassBlend(int k) const noexcept { return highPassBlend[static_cast<std::size_t>(k)]; }
    float getOutputGain() const noexcept { return outputGain; }
    int getCurrentProfile() const noexcept { return currentProfile; }
    int getControlPeriod() const noexcept { return controlPeriod; }
    float getDepthCoefficient() const noexcept { return depthCoefficient; }
    const SmoothedBiquad& getSection(int section, int channel) const noexcept {
        return sections[static_cast<std::size_t>(section)][static_cast<std::size_t>(channel)];
    }

private:
    static const xrParameterEntry* parameterRows();
    void design(bool reset) noexcept;
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

    std::array<std::array<SmoothedBiquad, 2>, kNumSections> sections;
    std::array<bool, kNumSections> used{};
    std::array<float, 2> highPassBlend{1.0f, 1.0f};
    float depthTarget = 0.0f, variedTarget = 0.0f, currentDepth = 0.0f, depthOffset = 1.0f, varyAmount = 0.0f;
    int requestedProfile = 0, currentProfile = 0;
    float crossfadePosition = 0.0f, crossfadeStep = 0.0f;
    float outputGain = 1.0f;
    int controlPeriod = 32, controlCountdown = 1, varyPeriod = 13230, varyCountdown = 1;
    float depthCoefficient = 0.0f;
};

} // namespace Vantor::Q6Z
