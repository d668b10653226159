// SynthMulti: the first version's parameter table and row layout.
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"
#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiTypes.h"

namespace Vantor::Q6Z {

namespace {

namespace T = SynthMultiTypes;

// Builds the parameter table in which a row's position is its index: rows carry no number of their
// own, and firstLayout maps value i to row i. A row inserted or moved here therefore shifts the
// meaning of those after it unless the enumerators in SynthMulti move with it.
const xrParameterEntry* synthMultiRows() {
    // The float column is a normalised default, read through the row's type: Time at 0.44 is 1 +
    // 3999 × 0.1936, about 775 ms, Feedback at 0.4 of 0..150 is 60 %, and OutLimit at 1.0 lies
    // above 0.99 and so means "Off". The array has a fixed size: one row too many does not
    // compile, but one too few leaves an empty row at the end with null names and a null type,
    // without any error.
    static const xrParameterEntry rows[SynthMulti::kNumValues] = {
        {"DriveOn", "Dist On", &T::onOff(), nullptr, 0, 0, 0.0f, 0},
        {"DistModel", "Dist Model", &T::options(T::kDistModels), nullptr, 0, 0, 0.0f, 0},
        {"DistMasterDrive", "Dist Depth", &T::percent(), nullptr, 0, 0, 0.5f, 0},
        {"DistMix", "Dist Mix", &T::percent(), nullptr, 0, 0, 1.0f, 0},
        {"DistSplitHP", "Dist In HP", &T::exponential(T::kSplit5To20k), nullptr, 0, 0, 0.0f, 0},
        {"DistSplitLP", "Dist In LP", &T::exponential(T::kSplit5To20k), nullptr, 0, 0, 1.0f, 0},
        {"DistSmooth", "Dist Smooth", &T::exponential(T::kSmooth1kTo20k), nullptr, 0, 0, 1.0f, 0},
        {"Mod1On", "Mod 1 On", &T::onOff(), nullptr, 0, 0, 0.0f, 0},
        {"Mod1Mode", "Mod 1 Mode", &T::options(T::kMod1Modes), nullptr, 0, 0, 0.0f, 0},
        {"Mod1Rate", "Mod 1 Rate", &T::flutterRate(), nullptr, 0, 0, 0.5f, 0},
        {"Mod1Drift", "Mod 1 Drift", &T::none(), nullptr, 0, 0, 0.5f, 0},
        {"Mod1Stereo", "Mod 1 Stereo", &T::percent(), nullptr, 0, 0, 0.0f, 0},
        {"Mod1Depth", "Mod 1 Depth", &T::percent(), nullptr, 0, 0, 0.5f, 0},
        {"Mod2On", "Mod 2 On", &T::onOff(), nullptr, 0, 0, 0.0f, 0},
        {"Mod2Mode", "Mod 2 Mode", &T::options(T::kMod2Modes), nullptr, 0, 0, 0.0f, 0},
        {"Mod2Rate", "Mod 2 Rate", &T::lfoRate(), nullptr, 0, 0, 0.5f, 0},
        {"Mod2Mix", "Mod 2 Mix", &T::percent(), nullptr, 0, 0, 0.5f, 0},
        {"Mod2Stereo", "Mod 2 Stereo", &T::percent(), nullptr, 0, 0, 0.0f, 0},
        {"Mod2Fdbk", "Mod 2 Fdbk", &T::percent(), nullptr, 0, 0, 0.0f, 0},
        {"Mod2Depth", "Mod 2 Depth", &T::percent(), nullptr, 0, 0, 0.5f, 0},
        {"PitchOn", "Pitch On", &T::onOff(), nullptr, 0, 0, 1.0f, 0},
        {"PitchInterval", "Pitch Interval", &T::options(T::kPitchIntervals), nullptr, 0, 0, 0.0f, 0},
        {"PitchMode", "Pitch Mode", &T::options(T::kPitchModes), nullptr, 0, 0, 0.0f, 0},
        {"PitchDepth", "Pitch Depth", &T::percent(), nullptr, 0, 0, 0.15f, 0},
        {"PitchPosition", "Pitch Target", &T::options(T::kPitchTargets), nullptr, 0, 0, 0.0f, 0},
        {"DelOn", "Delay On", &T::onOff(), nullptr, 0, 0, 1.0f, 0},
        {"TapMode", "Del Tap Mode", &T::options(T::kTapModes), nullptr, 0, 0, 0.0f, 0},
        {"Sync", "Del Sync", &T::onOff(), nullptr, 0, 0, 0.0f, 0},
        {"Time", "Del Time", &T::delayTime(), nullptr, 0, 0, 0.44f, 0},
        {"Time2", "Del Time 2", &T::delayTime(), nullptr, 0, 0, 0.0f, 0},
        {"TapWidth", "Del Tap Width", &T::percent(), nullptr, 0, 0, 1.0f, 0},
        {"Feedback", "Del Feedback", &T::feedbackAmount(), nullptr, 0, 0, 0.4f, 0},
        {"FdbkSetup", "Fdbk Setup", &T::options(T::kFeedbackSetups), nullptr, 0, 0, 0.0f, 0},
        {"FdbkResetOn", "Fdbk Auto-Clear", &T::onOff(), nullptr, 0, 0, 0.0f, 0},
        {"FdbkResetThresh", "Fdbk Clear-Thresh", &T::percent(), nullptr, 0, 0, 0.5f, 0},
        {"RevOn", "Reverb On", &T::onOff(), nullptr, 0, 0, 1.0f, 0},
        {"SpaceMode", "Reverb Mode", &T::options(T::kReverbModes), nullptr, 0, 0, 0.0f, 0},
        {"SpaceTime", "Reverb Time", &T::percent(), nullptr, 0, 0, 0.6f, 0},
        {"SpaceDamp", "Reverb Damp", &T::biPercent(), nullptr, 0, 0, 0.5f, 0},
        {"SpacePreDel", "Reverb Pre-Del", &T::preDelay(), nullptr, 0, 0, 0.0f, 0},
        {"EnvFdbkOn", "Env Fdbk On", &T::onOff(), nullptr, 0, 0, 1.0f, 0},
        {"EnvFdbk", "Env Fdbk Depth", &T::biPercent(), nullptr, 0, 0, 0.5f, 0},
        {"EnvMixOn", "Env Mix On", &T::onOff(), nullptr, 0, 0, 1.0f, 0},
        {"EnvMix", "Env Mix Depth", &T::biPercent(), nullptr, 0, 0, 0.5f, 0},
        {"WetEQOn", "Del/Rev EQ On", &T::onOff(), nullptr, 0, 0, 1.0f, 0},
        {"Low", "Del/Rev EQ Low", &T::shelfGain(), nullptr, 0, 0, 0.5f, 0},
        {"High", "Del/Rev EQ High", &T::shelfGain(), nullptr, 0, 0, 0.5f, 0},
        {"HP", "Del/Rev High Pass", &T::exponential(T::kHz20To6k), nullptr, 0, 0, 0.0f, 0},
        {"LP", "Del/Rev Low Pass", &T::exponential(T::kHz200To20k), nullptr, 0, 0, 1.0f, 0},
        {"Balance", "Del/Rev Balance", &T::balance(), nullptr, 0, 0, 0.5f, 0},
        {"Width", "Del/Rev Width", &T::percent(), nullptr, 0, 0, 1.0f, 0},
        {"CompOn", "Comp On", &T::onOff(), nullptr, 0, 0, 1.0f, 0},
        {"CompAttack", "Comp Attack", &T::compAttack(), nullptr, 0, 0, 0.3f, 0},
        {"CompRelease", "Comp Release", &T::compRelease(), nullptr, 0, 0, 0.5f, 0},
        {"CompDepth", "Comp Depth", &T::percent(), nullptr, 0, 0, 0.6f, 0},
        {"CompRouting", "Comp Routing", &T::options(T::kCompRoutings), nullptr, 0, 0, 0.0f, 0},
        {"DelOutMix", "Delay", &T::percent(), nullptr, 0, 0, 0.3f, 0},
        {"RevOutMix", "Reverb", &T::percent(), nullptr, 0, 0, 0.2f, 0},
        {"CombinedMix", "Mix", &T::percent(), nullptr, 0, 0, 0.5f, 0},
        {"EQOn", "EQ On", &T::onOff(), nullptr, 0, 0, 0.0f, 0},
        {"EQMode", "EQ Mode", &T::options(T::kEqModes), nullptr, 0, 0, 0.0f, 0},
        {"EQDepth", "EQ Depth", &T::percent(), nullptr, 0, 0, 1.0f, 0},
        {"EQLowGain", "Low Gain", &T::cutBoost(), nullptr, 0, 0, 0.5f, 0},
        {"EQLowFreq", "Low Freq", &T::exponential(T::kHz20To1k), nullptr, 0, 0, 0.5f, 0},
        {"EQMidGain", "Mid Gain", &T::cutBoost(), nullptr, 0, 0, 0.5f, 0},
        {"EQMidFreq", "Mid Freq", &T::exponential(T::kHz40To16k), nullptr, 0, 0, 0.5f, 0},
        {"EQMidQ", "Mid Q", &T::q(), nullptr, 0, 0, 0.5f, 0},
        {"EQHighGain", "High Gain", &T::cutBoost(), nullptr, 0, 0, 0.5f, 0},
        {"EQHighFreq", "High Freq", &T::exponential(T::kHz2kTo20k), nullptr, 0, 0, 0.5f, 0},
        {"OutWidth", "Out Width", &T::percent(), nullptr, 0, 0, 1.0f, 0},
        {"OutGain", "Out Gain", &T::outputGain(), nullptr, 0, 0, 0.707f, 0},
        {"OutLimit", "Out Limiter", &T::limiterThreshold(), nullptr, 0, 0, 1.0f, 0},
        {"FdbkHP", "Fdbk HP", &T::exponential(T::kHz20To6k), nullptr, 0, 0, 0.0f, 0},
        {"FdbkLP", "Fdbk LP", &T::exponential(T::kHz200To20k), nullptr, 0, 0, 1.0f, 0},
        {"FdbkFilterReso", "Fdbk Reso", &T::percent(), nullptr, 0, 0, 0.0f, 0},
        {"FdbkResoFreq", "Fdbk Reso Freq", &T::exponential(T::kHz100To10k), nullptr, 0, 0, 0.5f, 0},
        {"FdbkLFO", "Fdbk LFO", &T::percent(), nullptr, 0, 0, 0.0f, 0},
        {"FdbkLFORate", "Fdbk LFO Rate", &T::feedbackLfoRate(), nullptr, 0, 0, 0.5f, 0},
        {"FdbkDist", "Fdbk Distort", &T::percent(), nullptr, 0, 0, 0.0f, 0},
        {"FdbkComp", "Fdbk Limit", &T::percent(), nullptr, 0, 0, 0.0f, 0},
    };
    // The table has static storage, so the pointer stays valid and is shared by every layout that
    // holds it. The types it points to are function-local statics too, which is why building it on
    // the first call needs no particular start-up order.
    return rows;
}

// Ties the strip's manual equaliser rows to the parameters of ThreeBandEQ. The boolean is set on
// the three gain rows and clear on the frequencies and the Q.
const SynthMulti::ManualEqRow* synthMultiManualEq() {
    // The types repeat those of the same rows in the main table, for example cutBoost for the
    // gains and 20 Hz to 1 kHz for the low frequency. Nothing checks that the two agree, so a
    // range changed in one table must be changed in the other, or the same normalised value would
    // stand for two different settings.
    static const SynthMulti::ManualEqRow rows[] = {
        {SynthMulti::kEQLowGain, ThreeBandEQ::kLowGain, true, &T::cutBoost()},
        {SynthMulti::kEQLowFreq, ThreeBandEQ::kLowFreq, false, &T::exponential(T::kHz20To1k)},
        {SynthMulti::kEQMidGain, ThreeBandEQ::kMidGain, true, &T::cutBoost()},
        {SynthMulti::kEQMidFreq, ThreeBandEQ::kMidFreq, false, &T::exponential(T::kHz40To16k)},
        {SynthMulti::kEQMidQ, ThreeBandEQ::kMidQ, false, &T::q()},
        {SynthMulti::kEQHighGain, ThreeBandEQ::kHighGain, true, &T::cutBoost()},
        {SynthMulti::kEQHighFreq, ThreeBandEQ::kHighFreq, false, &T::exponential(T::kHz2kTo20k)},
    };
    return rows;
}

} // namespace

// Describes this version to the shared SynthMulti code, which reads the layout instead of testing
// for a version. The static is filled once by the lambda, on the first call, and only read
// afterwards; C++ guarantees that simultaneous first calls build it a single time.
const SynthMulti::Layout& SynthMulti::firstLayout() noexcept {
    static const Layout layout = [] {
        // Value-initialised, so a field that is not assigned below starts from a defined state
        // instead of an indeterminate one.
        Layout l{};
        l.rows = synthMultiRows();
        // Two separate counts: kNumValues is the size of the row table and the bound of the index
        // map below, while kNumEntries is handed on as the number of entries.
        l.entries = kNumEntries;
        l.values = kNumValues;
        // An identity map: this version's rows are numbered exactly like the class's own values,
        // so row 5 is value 5. A layout with a different row order would need real translations
        // here.
        for (int32_t i = 0; i < kNumValues; ++i)
            l.ownIndex[static_cast<std::size_t>(i)] = i;
        l.manualEq = synthMultiManualEq();
        // Must equal the number of rows in synthMultiManualEq, since the pointer carries no
        // length. A larger number would read past the array, a smaller one would leave the last
        // equaliser rows unconnected.
        l.manualEqCount = 7;
        // No valid row index is negative, so -1 marks the row as absent; the table above has no
        // make-up gain. Code using this field has to test it before indexing.
        l.makeUpRow = -1;
        // Goes with the manual rows above, whose targets are ThreeBandEQ parameters; the two
        // settings have to change together.
        l.fourBandEq = false;
        // Lets runLimiter raise the two output meters with the peaks of each call.
        l.meters = true;
        // Selects the second order in finishBlock: both equaliser slots and the limiter run first,
        // then the output is tested for a tail. Ringing from the equaliser thus counts as tail and
        // can refill the counter.
        l.tailBeforeFinalEq = false;
        return l;
    }();
    return layout;
}

} // namespace Vantor::Q6Z
