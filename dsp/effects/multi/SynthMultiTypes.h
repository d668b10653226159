#pragma once
// Vantor::Q6Z parameter types of the channel strips (SynthMulti, SynthMultiV2): compressor attack
// and release times, the delay time (milliseconds below one second, seconds above), the feedback
// LFO rate in millihertz or hertz and the output limiter threshold ("Off" at the top), with the
// option lists and shared float types their tables use.
//
// Threading: every type is built on first use and immutable after; readable from any thread.

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

// 1000 × 0.00001 × exp(0.82525 × ln(10000) × x) ms: 0.01 ms at 0, 20 ms at 1. Typed text reads
// linearly over the range fields 0..0.8.
class xrParameterTypeCompAttackSM : public xrParameterTypeFloat {
public:
    xrParameterTypeCompAttackSM() noexcept;
    float normalisedToPlain(float x) const noexcept override;
};

// 1000 × 0.01 × exp(ln(1000) × (0.4658 × x + 0.3335)) ms: 100 ms at 0, 2500 ms at 1. Typed text
// reads linearly over the range fields 0.4..0.8.
class xrParameterTypeCompReleaseSM : public xrParameterTypeFloat {
public:
    xrParameterTypeCompReleaseSM() noexcept;
    float normalisedToPlain(float x) const noexcept override;
};

// 1 + 3999 × x² ms; below 999.5 ms printed "%.1f" ms, above as seconds "%.2f" s.
class ParameterInfo_SM_DelayTime : public xrParameterTypeSquared {
public:
    ParameterInfo_SM_DelayTime() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
};

// 10..5000 mHz exponential; from 1 Hz up printed in hertz.
class xrParameterTypeSMLFORate : public xrParameterTypeExp {
public:
    xrParameterTypeSMLFORate() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
};

// x / 0.99 × 24 − 12 dB below 0.99; from 0.99 up the plain value is 100 and the text "Off".
class xrParameterTypeLimThresh : public xrParameterTypeFloat {
public:
    xrParameterTypeLimThresh() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
    float normalisedToPlain(float x) const noexcept override;
};

// The strips' Q: 0.5..10 shown as 1/(2 − 1.9x); typed text is read back to its normalised value
// (below 0.5 gives 0, above 10 gives 1). The same texts as the library's shared Q type.
class xrParameterTypeSMQ : public xrParameterTypeQ {
public:
    using xrParameterTypeQ::xrParameterTypeQ;
};

// The types the strips' rows share; each built once.
namespace SynthMultiTypes {
const xrParameterType& onOff();
const xrParameterTypeFloat& percent();
const xrParameterTypeFloat& biPercent();
const xrParameterTypeString& none(); // "-": a row without function in the current mode
const xrParameterTypeFloat& flutterRate();
const xrParameterTypeFloat& wowRate();
const xrParameterTypeLfoRate& lfoRate();
const ParameterInfo_SM_DelayTime& delayTime();
const xrParameterTypeString& tempoDivisions();
const xrParameterTypeFloat& spreadTime(); // "Del Time 2" in Single: 0..50 ms
const xrParameterTypeFloat& feedbackAmount();
const xrParameterTypeExp& exponential(int which);
const xrParameterTypeSquared& preDelay();
const xrParameterTypeFloat& shelfGain();
const xrParameterTypePan& balance();
const xrParameterTypeCompAttackSM& compAttack();
const xrParameterTypeCompReleaseSM& compRelease();
const xrParameterTypeFloat& cutBoost();
const xrParameterTypeSMQ& q();
const xrParameterTypedB& outputGain();
const xrParameterTypeLimThresh& limiterThreshold();
const xrParameterTypeSMLFORate& feedbackLfoRate();
const xrParameterTypeString& options(int list);

// The exponential frequency types, by their range.
enum Exponential {
    kSplit5To20k,   // "%.0f" Hz
    kSmooth1kTo20k, // "%.0f" Hz
    kHz20To6k,      // automatic text from here on
    kHz200To20k,
    kHz20To1k,
    kHz40To16k,
    kHz2kTo20k,
    kHz100To10k,
    kHz10To1k,
    kNumExponentials
};
// The option lists, by their role.
enum Options {
    kDistModels,
    kMod1Modes,
    kMod2Modes,
    kPitchIntervals,
    kPitchModes,
    kPitchTargets,
    kTapModes,
    kFeedbackSetups,
    kReverbModes,
    kCompRoutings,
    kEqModes,
    kNumOptionLists
};
} // namespace SynthMultiTypes

} // namespace Vantor::Q6Z
