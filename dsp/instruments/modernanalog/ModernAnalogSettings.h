#pragma once
// Vantor::Q6Z::ModernAnalog::ModernAnalogSettings: the engine state ModernAnalogV2's parameter application
// writes from the normalised rows (gains, ratios, selections, filter and glide settings, the two
// modulation matrices with their destination classes) and the voices read. "raw" fields hold the
// normalised value unchanged; the comments name the unit where it is not one.
//
// Threading: written by the instrument's setParameter and read by its voices on the thread that
// drives the instrument; a plain value, nothing allocates.

#include <cstdint>

namespace Vantor::Q6Z::ModernAnalog {

struct ModernAnalogMatrixSlot {
    bool on = true;
    int32_t source = 0;
    float depth = 0.0f;
    int32_t destination = 0;
    // 0..8: how the voice applies the slot (level, cutoff, pitch, rate ... classes).
    int32_t destinationClass = 0;
    int32_t controlSource = 0;
    // 2 macros, 1 slope, LFOs and step modulators, 0 the others.
    int32_t controlClass = 0;
    float controlAmount = 0.0f;
};

struct ModernAnalogSettings {
    float macro[4] = {};
    int32_t oscModel[2] = {};
    bool oscHasPhase[2] = {true, true};
    float oscParam[2][6] = {};
    // −1: a random start phase.
    float oscInitPhase[2] = {};
    float oscTuneRatio[2] = {1.0f, 1.0f};
    int32_t oscTuneSemitones[2] = {};
    float oscFineRatio[2] = {1.0f, 1.0f};
    float oscPitchTrack[2] = {1.0f, 1.0f};
    bool sync2 = false, fm2On = false, fm2Exponential = false;
    float softSync2 = 0.0f, fm2Amount = 0.0f, fm2Offset = 0.0f;
    float osc1Gain = 0.0f, sub1Gain = 0.0f, ringGain = 0.0f, noiseGain = 0.0f, osc2Gain = 0.0f, sub2Gain = 0.0f;
    float feedbackGain = 0.0f;
    float filter1PostGain = 0.0f, filter2PostGain = 0.0f, postGain = 0.0f;
    float osc1Pan = 0.5f, sub1Pan = 0.5f, ringPan = 0.5f, noisePan = 0.5f, osc2Pan = 0.5f, sub2Pan = 0.5f;
    float feedbackPan = 0.5f, filter1Pan = 0.5f, filter2Pan = 0.5f;
    bool osc1Wide = false, ringWide = false, osc2Wide = false;
    // Hz.
    float subLowPassHz[2] = {20000.0f, 20000.0f};
    float ringLowPassHz = 20000.0f;
    int32_t subShape[2] = {};
    int32_t noiseColour = 0, feedbackSource = 0, filter1Input = 0, filter2Input = 0, postSelect = 0;
    bool noiseStereo = false, feedbackInvert = false;
    float feedbackHighPass = 0.0f;
    int32_t filter1Mode = 0;
    float bellQ = 1.0f, bellGainRange = 2.0f;
    bool bellInverted = false;
    float filter1Cutoff = 1.0f, filter1Reso = 0.0f, filter1SvfMode = 0.0f, filter1SvfBandPass = 0.0f;
    float filter1EnvAmount = 0.0f, filter1InitClick = 0.0f;
    bool filter1EnvInvert = false, filter2EnvInvert = false;
    int32_t filter1EnvSelect = 0, filter2EnvSelect = 0;
    float filter1KeyTrack = 0.0f, filter2KeyTrack = 0.0f;
    float filter1Velocity = 0.0f, filter2Velocity = 0.0f;
    float filter1AnalogA = 1.0f, filter1AnalogB = 1.0f;
    float filter1OutGain = 0.0f, filter2OutGain = 0.0f;
    int32_t filter2Mode = 0;
    bool filter2Sallen = false;
    float filter2Cutoff = 1.0f, filter2Reso = 0.0f, filter2EnvAmount = 0.0f;
    float filter2Drive = 0.0f, filter2DriveGain = 0.05f;
    int32_t filter2DistCount = 5;
    float filter2DistConstant = 0.8f;
    float velocityToAmp = 0.0f, masterGain = 0.0f;
    float mixerDriveGain = 0.0f, mixerDriveShape = 0.0f, mixerDriveBlend = 0.0f;
    bool mixerDrivePre = true;
    float envAttack[3] = {}, envDecay[3] = {}, envRelease[3] = {};
    float env1Delay = 0.0f, env3Delay = 0.0f;
    float slopeInitLevel = 0.0f, slopeAttackMs = 0.1f;
    float slope1TimeMs = 100.0f, slope2TimeMs = 20.0f;
    int32_t slope1Down = 0, slope2Down = 0;
    int32_t spikeMode = 0;
    float spikeTime = 1.0f;
    bool randomGlobal[2] = {};
    bool wheelOn = false, aftertouchOn = false;
    // Expression target codes: 0 volume, 1 pan, 2 matrix only, 3 vibrato, 4 tremolo, 5/6 cutoff
    // 1/2, 7/8 cutoff LFO 1/2, 9..12 macros, 13..16 macro LFOs.
    int32_t wheelTarget = 2, aftertouchTarget = 2;
    float wheelDepth = 0.0f, aftertouchDepth = 0.0f;
    bool mpeOn = false, mpeUpperZone = false;
    int32_t mpeChannels = 0;
    bool mpePressureOn = false, mpeCcOn = false;
    int32_t mpePressureTarget = 0, mpeCcTarget = 0;
    float mpePressureDepth = 0.0f, mpeCcDepth = 0.0f;
    bool mono = false, monoRetrigger = false;
    int32_t glideMode = 0;
    // Seconds, octaves per second, per-tick coefficient.
    float glideTime = 0.0f, glideRate = 1.0f, glideCoefficient = 1.0f;
    int32_t glideShape = 0;
    // Semitones.
    float glideMax = 1089.0f;
    bool glideByRate = false;
    int32_t globalPitchShift = 0;
    int32_t oversampling = 4;
    bool unisonOn = false, autoRandomPhase = true;
    int32_t unisonVoices = 11;
    float unisonDetune = 0.0f, unisonSpread = 0.0f, unisonDelay = 0.0f, unisonRandomDelay = 0.0f;
    // Slots 0..19 matrix 1, 20..39 matrix 2.
    ModernAnalogMatrixSlot slots[40];
    // Matrix 1 slots 1-5, 6-10, 11-20, then the same for matrix 2.
    bool groupOn[6] = {true, true, true, true, true, true};
};

} // namespace Vantor::Q6Z::ModernAnalog
