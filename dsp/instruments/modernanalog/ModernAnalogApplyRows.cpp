// ModernAnalogV2's parameter application, the rows of the big groups: mixer, filters, the slope,
// spike and vibrato sources, expression and MPE, and the voice and pitch settings. Each part
// answers whether the row was its own (apply tries them in turn).
#include "dsp/instruments/modernanalog/ModernAnalogTypes.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

// Levels and their switches, pans, stereo widths, the sub, ring and noise colour, the filter
// feedback path, the post-filter source, the drive and the master level.
bool ModernAnalogV2::applyMixerRow(int i, float v, bool bulk) noexcept {
    namespace R = ModernAnalogRows;
    const ModernAnalogTypes& t = modernAnalogTypes();
    ModernAnalogSettings& s = settings;
    // The plain numbers are the level rows and switches shared with applyGain and
    // modernSwitchOfLevel, so a renumbering has to reach all three. Switches 32 to 37 do not
    // arrive here, because apply sends them to applyOscillatorRow first.
    switch (i) {
    case 39:
    case 42:
    case 46:
    case 50:
    case 54:
    case 57:
    case 61:
    case 95:
    case 97:
    case 100: applyGain(i, v); break;
    // A switch has no field of its own: its level row is applied again, and applyGain then finds
    // the new switch state in values. The same goes for 92 to 94.
    case 38: applyAgain(61, bulk); break;
    case 92: applyAgain(95, bulk); break;
    case 93: applyAgain(97, bulk); break;
    case 94: applyAgain(100, bulk); break;
    case R::kPan1: s.osc1Pan = v; break;
    case R::kRingPan: s.ringPan = v; break;
    case R::kNoisePan: s.noisePan = v; break;
    case R::kPan2: s.osc2Pan = v; break;
    case R::kFiltFdbkPan: s.feedbackPan = v; break;
    case R::kFilter1Pan: s.filter1Pan = v; break;
    case R::kFilter2Pan: s.filter2Pan = v; break;
    case R::kWide1: s.osc1Wide = v > 0.5f; break;
    case R::kRingWide: s.ringWide = v > 0.5f; break;
    case R::kWide2: s.osc2Wide = v > 0.5f; break;
    case R::kRingModLP: s.ringLowPassHz = t.ringLowPass.normalisedToPlain(v); break;
    case R::kNoiseColour: s.noiseColour = t.noiseColour.normalisedToIndex(v); break;
    case R::kFiltFdbkFilt: s.feedbackSource = t.feedbackSource.normalisedToIndex(v); break;
    case R::kPostSelect: s.postSelect = t.postSelect.normalisedToIndex(v); break;
    case R::kNoiseStereo: s.noiseStereo = v > 0.5f; break;
    case R::kFiltFdbkInv: s.feedbackInvert = v > 0.5f; break;
    case R::kFiltFdbkHP: s.feedbackHighPass = v; break;
    case R::kVeloToAmp: s.velocityToAmp = v; break;
    // The square law reaches 1.5 at the top and passes unity near 0.82; the middle gives 0.375.
    case R::kMasterVol: s.masterGain = 1.5f * v * v; break;
    case R::kMixerDrive:
        // One control drives three values. The blend rises from 0 to 1 over the first twentieth of
        // the range, and the shape stays 0 up to the middle and then climbs to 0.4, both without a
        // jump at the joins. At 0.02 the blend is 0.4 and the gain 0.0016; at 0.5 the gain is 1
        // with shape 0; at 1 the gain is 4.
        s.mixerDriveGain = 4.0f * v * v;
        s.mixerDriveShape = v > 0.5f ? (v - 0.5f) * 0.8f : 0.0f;
        s.mixerDriveBlend = v > 0.05f ? 1.0f : 20.0f * v;
        break;
    // The row's sense is turned round in the field: the lower half of the range, including 0.5,
    // means the drive comes before.
    case R::kMixerDrivePost: s.mixerDrivePre = v <= 0.5f; break;
    case R::kSubPan1: s.sub1Pan = v; break;
    case R::kSubPan2: s.sub2Pan = v; break;
    case R::kSubLP1: s.subLowPassHz[0] = t.subLowPass.normalisedToPlain(v); break;
    case R::kSubLP2: s.subLowPassHz[1] = t.subLowPass.normalisedToPlain(v); break;
    case R::kSubShape1: s.subShape[0] = t.subShape.normalisedToIndex(v); break;
    case R::kSubShape2: s.subShape[1] = t.subShape.normalisedToIndex(v); break;
    default: return false;
    }
    return true;
}

// Both filters: inputs, modes, cutoffs, resonance, envelope amounts, key and velocity tracking,
// output gains and filter 2's distortion.
bool ModernAnalogV2::applyFilterRow(int i, float v, bool bulk) noexcept {
    namespace R = ModernAnalogRows;
    const ModernAnalogTypes& t = modernAnalogTypes();
    ModernAnalogSettings& s = settings;
    switch (i) {
    case R::kFilter1Input: s.filter1Input = t.filter1Input.normalisedToIndex(v); break;
    case R::kFilter2Input: s.filter2Input = t.filter2Input.normalisedToIndex(v); break;
    case R::kFilter1Mode: {
        const int mode = t.filter1Mode.normalisedToIndex(v);
        s.filter1Mode = mode;
        static constexpr float kBellQ[5] = {1.0f, 2.0f, 4.0f, 8.0f, 2.0f};
        static constexpr float kBellRange[5] = {2.0f, 3.0f, 4.0f, 6.0f, 8.0f};
        // Modes 13 to 17 index the two five-entry tables, so the mode list must not grow past 17
        // without longer tables. Mode 16 gives Q 8 and range 6; mode 17 gives Q 2 and range 8 and
        // is the inverted one. Lower modes leave the bell fields at their last values.
        if (mode >= 13) {
            s.bellQ = kBellQ[mode - 13];
            s.bellGainRange = kBellRange[mode - 13];
            s.bellInverted = mode == 17;
        }
        break;
    }
    case R::kFilter1Cutoff: s.filter1Cutoff = v; break;
    case R::kFilter1Reso: s.filter1Reso = v; break;
    case R::kFilter1SvfMode: s.filter1SvfMode = v; break;
    case R::kFilter1SvfBpx: s.filter1SvfBandPass = v; break;
    case R::kFilter1Env: s.filter1EnvAmount = v; break;
    case R::kFilter1InitClick: s.filter1InitClick = v; break;
    case R::kFilter1EnvInv: s.filter1EnvInvert = v > 0.5f; break;
    case R::kFilter2EnvInv: s.filter2EnvInvert = v > 0.5f; break;
    case R::kFilter1EnvSel: s.filter1EnvSelect = t.envelopeSelect.normalisedToIndex(v); break;
    case R::kFilter2EnvSel: s.filter2EnvSelect = t.envelopeSelect.normalisedToIndex(v); break;
    case R::kFilter1KeyT:
        // The tracking amount runs from 0 to 2, with 1 at the middle of the range.
        s.filter1KeyTrack = 2.0f * v;
        applyAgain(R::kFilter1Cutoff, bulk);
        break;
    case R::kFilter2KeyT:
        s.filter2KeyTrack = 2.0f * v;
        applyAgain(R::kFilter2Cutoff, bulk);
        break;
    // The velocity amount grows with the square, so half the range gives a quarter of the maximum,
    // about 1.9.
    case R::kFilter1Vel: s.filter1Velocity = 7.6009f * v * v; break;
    case R::kFilter2Vel: s.filter2Velocity = 7.6009f * v * v; break;
    case R::kFilter1Analog:
        // The two factors are reciprocal, so their product is 1 in both positions. Here any value
        // above 0 counts as on, not only the upper half.
        s.filter1AnalogA = v > 0.0f ? 1.0f : 0.25f;
        s.filter1AnalogB = v > 0.0f ? 1.0f : 4.0f;
        break;
    case R::kFilterOut1: s.filter1OutGain = v * v; break;
    case R::kFilterOut2: s.filter2OutGain = v * v; break;
    case R::kFilter2Mode:
        s.filter2Mode = t.filter2Mode.normalisedToIndex(v);
        // The flag is derived from the mode just stored and must follow it: mode 9 gives false, 10
        // gives true.
        s.filter2Sallen = s.filter2Mode > 9;
        applyAgain(R::kFilter2DistMode, bulk);
        break;
    case R::kFilter2Cutoff: s.filter2Cutoff = v; break;
    case R::kFilter2Reso: s.filter2Reso = v; break;
    case R::kFilter2Env: s.filter2EnvAmount = v; break;
    case R::kFilter2Dist:
        s.filter2Drive = v;
        // The offset keeps the gain above zero with the control fully down; it runs from 0.05 to
        // 2.05.
        s.filter2DriveGain = 2.0f * v + 0.05f;
        break;
    case R::kFilter2DistMode: {
        // Both lists have three options: the index reads the same through either.
        const int idx = t.distortionMode.normalisedToIndex(v);
        // A higher option lowers both values: index 0 gives count 5 and constant 0.8, 1 gives 4
        // and 0.4, 2 gives 3 and 0.01. The clamp keeps the table access within its three entries.
        static constexpr float kKnee[3] = {0.8f, 0.4f, 0.01f};
        s.filter2DistCount = 5 - idx;
        s.filter2DistConstant = kKnee[std::clamp(idx, 0, 2)];
        break;
    }
    default: return false;
    }
    return true;
}

// The slope and spike envelopes, the random blocks' global switches and the vibrato LFO.
bool ModernAnalogV2::applyModulationSourceRow(int i, float v, bool bulk) noexcept {
    namespace R = ModernAnalogRows;
    const ModernAnalogTypes& t = modernAnalogTypes();
    ModernAnalogSettings& s = settings;
    switch (i) {
    case R::kSlopeInitLev: s.slopeInitLevel = 2.0f * v - 1.0f; break;
    // The added 0.1 keeps the attack time above zero; the middle of the range gives 1250.1 ms.
    case R::kSlopeAtt: s.slopeAttackMs = 5000.0f * v * v + 0.1f; break;
    case R::kSlope1:
    case R::kSlope2: {
        // One control holds both direction and time. d is 1 at the middle and 0 at both ends, so
        // the slope is slowest around the middle and fastest at the ends, and the lower half runs
        // down. For 0.25, d is 0.5: slope 1 takes 7600 ms and slope 2 takes 2520 ms, both down;
        // 0.75 gives the same times upwards. Exactly 0.5 counts as up.
        const float d = 1.0f - std::fabs(2.0f * v - 1.0f);
        if (i == R::kSlope1) {
            s.slope1TimeMs = 100.0f + 30000.0f * d * d;
            s.slope1Down = v < 0.5f ? 1 : 0;
        } else {
            s.slope2TimeMs = 20.0f + 10000.0f * d * d;
            s.slope2Down = v < 0.5f ? 1 : 0;
        }
        break;
    }
    case R::kSpikeEnvMode:
        // The mode must be in place before the time row is applied again, because the same stored
        // value is read as periods or as a time depending on it.
        s.spikeMode = t.spikeMode.normalisedToIndex(v);
        applyAgain(R::kSpikeEnvTime, bulk);
        break;
    case R::kSpikeEnvTime:
        s.spikeTime = s.spikeMode != 0 ? t.spikePeriods.normalisedToPlain(v) : t.spikeTime.normalisedToPlain(v);
        break;
    // This is the eighth row of a random block. The first seven go to the block itself in apply,
    // which leaves this one to reach the settings here.
    case R::kRand1 + 7: s.randomGlobal[0] = v > 0.5f; break;
    case R::kRand2 + 7: s.randomGlobal[1] = v > 0.5f; break;
    // The vibrato is the third entry of lfos and takes the same parameter indices as the two LFOs,
    // but its rows are mapped one by one instead of by an offset.
    case R::kVibRate: lfos[2].setParameter(SyncLfo::kRate, v); break;
    case R::kVibShape: lfos[2].setParameter(SyncLfo::kWaveform, v); break;
    case R::kVibSync:
        lfos[2].setParameter(SyncLfo::kSync, v);
        // The rate row's value has not changed; it is announced again because the sync switch has.
        notifyRow(R::kVibRate);
        break;
    default: return false;
    }
    return true;
}

// Mod wheel, aftertouch and MPE.
bool ModernAnalogV2::applyExpressionRow(int i, float v) noexcept {
    namespace R = ModernAnalogRows;
    const ModernAnalogTypes& t = modernAnalogTypes();
    ModernAnalogSettings& s = settings;
    switch (i) {
    case R::kMWOn: s.wheelOn = v > 0.5f; break;
    case R::kATOn: s.aftertouchOn = v > 0.5f; break;
    // The list starts at target 2, so index 0 is stored as 2; the aftertouch target below uses the
    // same offset.
    case R::kMWTarget: s.wheelTarget = t.expressionTarget.normalisedToIndex(v) + 2; break;
    case R::kATTarget: s.aftertouchTarget = t.expressionTarget.normalisedToIndex(v) + 2; break;
    case R::kMWDepth: s.wheelDepth = 2.0f * v - 1.0f; break;
    case R::kATDepth: s.aftertouchDepth = 2.0f * v - 1.0f; break;
    case R::kMPEOn:
        s.mpeOn = v > 0.5f;
        applyMpe();
        break;
    case R::kMPEMode:
        s.mpeUpperZone = v > 0.5f;
        // Zone, channel count and on switch each go through applyMpe, which passes all of them to
        // the patch together, so the rows may arrive in any order.
        applyMpe();
        break;
    case R::kMPEChannels:
        s.mpeChannels = t.mpeChannels.normalisedToIndex(v);
        applyMpe();
        break;
    case R::kMPEBendRange:
        // The bend range is kept by the patch and not in the settings, so without an owning patch
        // there is nothing to apply.
        if (owningPatch != nullptr)
            owningPatch->setMpeBendRange(t.mpeBendRange.normalisedToIndex(v));
        break;
    case R::kMPEPressOn: s.mpePressureOn = v > 0.5f; break;
    case R::kMPECCOn: s.mpeCcOn = v > 0.5f; break;
    case R::kMPEPressDest:
    case R::kMPECCDest: {
        // Target 2 is left out of this list, so the indices from 2 upwards move by one: 1 stays 1,
        // 2 becomes 3. Code that turns a target back into a list index has to undo this.
        const int idx = t.mpeDestination.normalisedToIndex(v);
        (i == R::kMPEPressDest ? s.mpePressureTarget : s.mpeCcTarget) = idx + (idx >= 2 ? 1 : 0);
        break;
    }
    case R::kMPEPressDepth: s.mpePressureDepth = 2.0f * v - 1.0f; break;
    case R::kMPECCDepth: s.mpeCcDepth = 2.0f * v - 1.0f; break;
    default: return false;
    }
    return true;
}

// Voice allocation and pitch: poly mode, glide, polyphony, bend ranges, global shift,
// oversampling and unison. The rows without an effect (538..577 and others) only store their
// value.
bool ModernAnalogV2::applyVoiceRow(int i, float v, bool bulk) noexcept {
    namespace R = ModernAnalogRows;
    const ModernAnalogTypes& t = modernAnalogTypes();
    ModernAnalogSettings& s = settings;
    switch (i) {
    case R::kPolyMode: {
        const int idx = t.polyMode.normalisedToIndex(v);
        // Indices 0 and 1 are the mono modes, and only 1 retriggers; from 2 upwards the instrument
        // is polyphonic and both flags are false.
        s.mono = idx < 2;
        s.monoRetrigger = idx == 1;
        voiceConfigChanged = true;
        break;
    }
    case R::kGlideMode:
        s.glideMode = t.glideMode.normalisedToIndex(v);
        applyAgain(R::kGlideTime, bulk);
        applyAgain(R::kGlideShape, bulk);
        applyAgain(R::kGlideTimeMode, bulk);
        applyAgain(R::kGlideMax, bulk);
        break;
    case R::kGlideTime: {
        const float seconds = t.glideTime.normalisedToPlain(v);
        s.glideTime = seconds;
        // The same value is read as a time and as a rate, and both are stored, so glideByRate can
        // choose between them.
        s.glideRate = t.glideRate.normalisedToPlain(v);
        // Longer times give a smaller coefficient. A time of 0 would divide by zero, so it gets 1,
        // a full step at once. The result holds the inverseRate and controlScale of this moment,
        // so the row has to be applied again when either changes.
        s.glideCoefficient = seconds > 0.0f ? 1.0f - std::exp(-3.5f * inverseRate / (seconds * controlScale)) : 1.0f;
        break;
    }
    case R::kGlideShape: s.glideShape = t.glideShape.normalisedToIndex(v); break;
    case R::kGlideMax: {
        const int idx = t.glideMax.normalisedToIndex(v);
        // Indices 0 to 11 stand for 1 to 12, index 12 for 24, and anything above for 1089.
        s.glideMax = idx <= 11 ? static_cast<float>(idx + 1) : (idx == 12 ? 24.0f : 1089.0f);
        break;
    }
    case R::kGlideTimeMode:
        s.glideByRate = v > 0.5f;
        applyAgain(R::kGlideTime, bulk);
        break;
    case R::kPolyphonie:
        setMaxVoices(t.voiceCount.normalisedToIndex(v));
        // The voice limit is set in any case; the voice configuration is marked as changed only
        // while unison is on.
        if (s.unisonOn)
            voiceConfigChanged = true;
        break;
    case R::kBendRangeDown:
    case R::kBendRangeUp:
        if (owningPatch != nullptr)
            owningPatch->setParameter(i == R::kBendRangeDown ? 27 : 26, v);
        break;
    case R::kGlobalPitchShift: s.globalPitchShift = t.semitones.normalisedToIndex(v); break;
    case R::kOversampling: {
        // Options 0 and 3 both give a factor of 4, so the option cannot be recovered from the
        // stored factor.
        static constexpr int32_t kFactor[4] = {4, 1, 2, 4};
        s.oversampling = kFactor[std::clamp(t.oversampling.normalisedToIndex(v), 0, 3)];
        break;
    }
    case R::kUnison:
        voiceConfigChanged = true;
        s.unisonOn = v > 0.5f;
        break;
    // The list starts at two voices, so index 0 gives 2.
    case R::kUnisonVoices: s.unisonVoices = t.unisonVoices.normalisedToIndex(v) + 2; break;
    case R::kUnisonDetune: s.unisonDetune = v; break;
    case R::kUnisonSpread: s.unisonSpread = v; break;
    case R::kUnisonDelay: s.unisonDelay = v; break;
    case R::kUniRandDelay: s.unisonRandomDelay = v; break;
    case R::kAutoRandPhase: s.autoRandomPhase = v > 0.5f; break;
    // A row that ends here has already had its value stored by setParameter, and apply ignores the
    // answer.
    default: return false;
    }
    return true;
}

} // namespace Vantor::Q6Z::ModernAnalog
