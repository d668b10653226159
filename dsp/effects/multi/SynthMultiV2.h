#pragma once
// Vantor::Q6Z::SynthMultiV2: the second version of the channel strip. The same sections and
// tables as SynthMulti, with another row layout (96 values, 88 published; the hidden feedback
// rows are 88..95) and these differences: the manual final equaliser is a four-band equaliser
// with low and high cut (FourBandEQ), the compressor has a make-up gain ("Comp Make-Up", only
// with "Comp On"), ten rows "OTT01".."OTT10" only store their values, most sections are off by
// default, there are no meters ('omtl' answers the envelope follower; 'omtr', 'trig' and 1100
// the trigger value), the clear property is 97, and the end-of-block tail check reads the output
// before the final equaliser.
//
// Threading: as SynthMulti.

#include "dsp/effects/multi/SynthMulti.h"

namespace Vantor::Q6Z {

class SynthMultiV2 : public SynthMulti {
public:
    enum Row {
        kCompMakeUp = 55,
        kEQHiMidGain = 68,
        kEQHiMidFreq = 69,
        kEQHiMidQ = 70,
        kEQLowCut = 73,
        kEQHighCut = 74,
        kFirstUnusedRow = 78, // "OTT01" .. "OTT10"
        kNumEntriesV2 = 88,
        kNumValuesV2 = 96
    };
    static constexpr uint64_t kClearPropertyV2 = 97;
    static constexpr uint64_t kTriggerPropertyNumber = 1100;

    SynthMultiV2(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SynthMultiV2() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    // This layout's row of a first-version row.
    int32_t rowOf(Parameter p) const noexcept { return row(p); }
    float getMakeUpGain() const noexcept { return makeUpGain; }

protected:
    void applyExtraRow(int64_t index, float x) noexcept override;

private:
    static const Layout& secondLayout() noexcept;
};

} // namespace Vantor::Q6Z
