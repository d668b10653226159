#pragma once
// Vantor::Q6Z::StereoReverbSimplified: a reduced face of the stereo reverb. It owns one
// StereoReverb, passes four of its parameters straight through (rows 0..3 are the reverb's Low
// Cut, Time, High Cut and Mix, with their names, types and defaults) and sets the other fourteen
// from a preset table chosen by Mode (Hall, Stadium, Room, Abstract) and the hidden Setup (item 1
// the Drums bank, every other item the Synth bank).
//
// Before the first Mode change the reverb keeps its own defaults; choosing the Mode in use sends
// nothing; a Setup change re-applies the current preset from the new bank (nothing before the
// first Mode change).
//
// Threading: as StereoReverb: prepare runs while the effect is not processing; process and
// setParameter run on the audio thread and allocate nothing.

#include <cstdint>
#include <memory>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/reverbs/StereoReverb.h"

namespace Vantor::Q6Z {

class StereoReverbSimplified : public Q6Effect {
public:
    enum Parameter { kLowCut, kTime, kHiCut, kMix, kMode, kSetup, kNumValues };
    static constexpr int kNumEntries = 5;
    static constexpr int kPresetValues = 14;
    static constexpr int kDrumsSetup = 1;

    StereoReverbSimplified(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~StereoReverbSimplified() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    float getParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    StereoReverb& getReverb() noexcept { return *reverb; }
    const StereoReverb& getReverb() const noexcept { return *reverb; }
    // −1 until the first Mode change.
    int getPresetIndex() const noexcept { return presetIndex; }
    int getSetupIndex() const noexcept { return setupIndex; }

private:
    void applyPreset(int preset) noexcept;

    std::unique_ptr<StereoReverb> reverb;
    int presetIndex = -1;
    int setupIndex = 0;
};

} // namespace Vantor::Q6Z
