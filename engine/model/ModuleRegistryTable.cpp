/*
 * Holds one constant table of module types and answers two questions about it: what all the rows
 * are, and which row carries a given type id. A row pairs a module kind with that type's info: id,
 * display name, category, flags, panel version and cost. The table is visible only inside this
 * source file, so other code reaches it through the three functions at the end. The info lookup is
 * built on the record lookup, which scans the rows from the top. The rows are compile-time
 * constants, so there is no set-up call to make first, and lookups from several threads need no
 * lock.
 */
#include "engine/model/ModuleRegistryTable.h"

#include <iterator>

namespace Dvk {

namespace {

// Flags in hexadecimal (DvkPluginFlags); panel version; cost.
constexpr ModuleRecord kRecords[] = {
    // Oscillators.
    {ModuleKind::oscillator, {"@Sampler", "Sampler", "", 0x80A, 0, 0.2f}},
    {ModuleKind::oscillator, {"@SCycle", "Additive Osc", "", 0xA, 1, 0.1f}},
    {ModuleKind::oscillator, {"@WTOSC", "Wavetable Osc", "", 0xA, 0, 0.35f}},
    {ModuleKind::oscillator, {"@Quillaven", "Quillaven Osc", "", 0xA, 0, 0.35f}},
    {ModuleKind::oscillator, {"@TolvKOsc", "Tolv-K Osc", "", 0xA, 0, 0.25f}},
    {ModuleKind::oscillator, {"@MSAMP", "Memory Sampler", "", 0x80A, 0, 0.1f}},
    // The engine's own effects (filters and routing included).
    {ModuleKind::effect, {"@BusSend", "Bus Send", "Routing", 0x3A, 0, 0.1f}},
    {ModuleKind::effect, {"@Gain", "Gain", "Utility", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@GranularShifter", "GranularShifter", "Utility", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@GRDRV", "Garrow Drive", "Distortion", 0x3E, 0, 0.2f}},
    {ModuleKind::effect, {"@NLLimiter", "Non-Linear Limiter", "Dynamics", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@GRLMT", "Garrow Limiter", "Dynamics", 0x3E, 0, 0.2f}},
    {ModuleKind::effect, {"@RotarySpeaker", "RotarySpeaker", "Effects", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@Granulator", "Granulator", "Effects", 0x111E, 0, 1.0f}},
    {ModuleKind::effect, {"@SH101F", "SH101 Filter", "Filters\\LP", 0x1E, 0, 0.25f}},
    {ModuleKind::effect, {"@GRLFVA1", "Garrow VA1 Filter", "Filters\\Multi", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@GRLFSVF", "Garrow SVF Filter", "Filters\\Multi", 0x1E, 0, 0.25f}},
    {ModuleKind::effect, {"@GRLFKorg35", "Garrow Korg35 Filter", "Filters\\Multi", 0x1E, 0, 0.25f}},
    {ModuleKind::effect, {"@GRLFMoog", "Garrow Moog Filter", "Filters\\Multi", 0x1E, 0, 0.25f}},
    {ModuleKind::effect, {"@GRLFDiode", "Garrow Diode Filter", "Filters\\Multi", 0x1E, 0, 0.25f}},
    {ModuleKind::effect, {"@TRF0", "Butter -12dB", "Filters\\Multi", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@TRF", "Butter -24dB", "Filters\\Multi", 0x1E, 0, 0.2f}},
    {ModuleKind::effect, {"@OTAF", "Jupiter Filter", "Filters\\Multi", 0x1E, 0, 0.25f}},
    {ModuleKind::effect, {"@RCSMPL", "RC multi (fast)", "Filters\\Multi", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@2PLP", "2-Poles LP", "Filters\\LP", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@2ZHP", "2-Zeroes HP", "Filters\\HP", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@XPANDF", "XPander Filter", "Filters\\Multi", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@ParallelChain", "FX Group", "Routing", 0x45E, 0, 0.1f}},
    {ModuleKind::effect, {"@FxBus", "FX Bus", "Routing", 0xD4, 0, 0.1f}},
    {ModuleKind::effect, {"@Crossover2", "Crossover (2 bands)", "Routing", 0x5E, 0, 0.1f}},
    {ModuleKind::effect, {"@Crossover", "Crossover (3 bands)", "Routing", 0x5E, 0, 0.1f}},
    {ModuleKind::effect, {"@Crossover4", "Crossover (4 bands)", "Routing", 0x5E, 0, 0.1f}},
    {ModuleKind::effect, {"@MSPR", "Mid-Side Processor", "Routing", 0x5E, 0, 0.1f}},
    {ModuleKind::effect, {"@Compressor", "Compressor", "Dynamics", 0x1E, 0, 0.1f}},
    {ModuleKind::effect, {"@SidechainCompressor", "Sidechain Compressor", "Dynamics", 0x16, 0, 0.1f}},
    {ModuleKind::effect, {"@SidechainGain", "Sidechain Gain", "Dynamics", 0x16, 0, 0.1f}},
    {ModuleKind::effect, {"@NMDVB", "NomadReverb", "Reverb", 0x1036, 0, 0.5f}},
    {ModuleKind::effect, {"@ENVFL", "Envelope Follower", "Analysis", 0x236, 0, 0.1f}},
    {ModuleKind::effect, {"@RMSEST", "RMS Estimation", "Analysis", 0x236, 0, 0.1f}},
    {ModuleKind::effect, {"@ZCEXT", "Zero Crossing Extractor", "Analysis", 0x236, 0, 0.1f}},
    {ModuleKind::effect, {"@XTRHPS", "Pitch Detection", "Analysis", 0x236, 0, 0.1f}},
    {ModuleKind::effect, {"@Bitcrush", "Bit Crusher", "Effects", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@Decimator", "Decimator", "Effects", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@SampleAndHoldFX", "Sample And Hold", "Effects", 0x7E, 0, 0.1f}},
    {ModuleKind::effect, {"@Slowdown", "Slowdown", "Effects", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@SineShaper", "Sine Shaper", "Distortion", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@CustomShaper", "Custom Shaper", "Distortion", 0x3E, 0, 0.1f}},
    {ModuleKind::effect, {"@Convolver", "Convolver", "Reverb", 0x101E, 0, 1.5f}},
    // Wrapped library effects.
    {ModuleKind::effect, {"@Q6AmpSimulator", "AmpSimulator", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6AnimatedReverb", "Animated Reverb", "Q6", 0x1816, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6AutoTune", "AutoTune", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Chorus", "Chorus", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Compressor", "Compressor", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DattorroReverb", "Dattoro Reverb", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DattorroReverbSimplified", "Dattoro Reverb (no octaves)", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Decimator", "Decimator", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DeEsser", "DeEsser", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Delay", "Delay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DiffuserDelay", "DiffusorDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DiffusorDelayMKII", "DiffusorDelayMKII", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DigitalDistortion", "DigitalDistortion", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DimensionChorus", "DimensionChorus", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DiodeClip", "DiodeClip", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Distortion", "Distortion", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DJDelay", "DJDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DoubleVibrato", "DoubleVibrato", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Dyn3Compressor", "Dyn3Compressor", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6DynamicDelay", "DynamicDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6EconomyReverb", "EconomyReverb", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Enhancer", "Enhancer", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Ensemble", "Ensemble", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Expander", "Expander", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6FilterTapDelay", "FilterTapDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6FinalDelay", "FinalDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Flanger", "Flanger", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6FrequencyShifter", "FrequencyShifter", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6FuzzWah", "FuzzWah", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Gate", "Gate", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6GrainCloud", "GrainCloud", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6GraphicEQ", "GraphicEQ", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6HalfSpeed", "HalfSpeed", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6HarmonicEQ", "HarmonicEQ", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6JunoChorus", "JunoChorus", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6KillEQ", "KillEQ", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Maximizer", "Maximizer", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6ModReverb", "ModReverb", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6MultiChorus", "MultiChorus", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6MultiTapDelay", "MultiTapDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6NoiseGate", "NoiseGate", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6NonLinearReverb", "NonLinearReverb", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6ParametricEQ", "ParametricEQ", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Phaser", "Phaser", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6PitchShift", "PitchShift", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6PitchShifter", "PitchShifter", "Q6", 0x1816, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6PlenoxDelay", "PlenoxDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6ProfiledDistortion", "ProfiledDistortion", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6ProfiledEQ", "ProfiledEQ", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Pumper", "Pumper", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6RotarySpeaker", "RotarySpeaker", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6SafetyLimiter", "SafetyLimiter", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6SaprielMKII", "SaprielMKII", "Q6", 0x1816, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Spectral", "Spectral", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6SpringReverb", "SpringReverb", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6StereoPanTrim", "StereoPanTrim", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6StereoReverb", "StereoReverb", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6StereoReverbSimplified", "StereoReverbSimplified", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6StereoWidth", "StereoWidth", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Stutter", "Stutter", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6TalkBox", "TalkBox", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6TapeDelay", "TapeDelay", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6ThreeBandEQ", "ThreeBandEQ", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Transient", "Transient", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6TubeDrive", "TubeDrive", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VintageChorus", "VintageChorus", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VintageFilter", "VintageFilter", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VintageFlanger", "VintageFlanger", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VintagePhaser", "VintagePhaser", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VintageTremolo", "VintageTremolo", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Vimo", "Vimo", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Vinyl", "Vinyl", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VinylNoise", "VinylNoise", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VocalDoubler", "VocalDoubler", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VocalHarmonizer", "VocalHarmonizer", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6Vocoder", "Vocoder", "Q6", 0x1016, 0, 0.1f}},
    {ModuleKind::effect, {"@Q6VolumeMods", "VolumeMods", "Q6", 0x1016, 0, 0.1f}},
    // Modulators and utilities.
    {ModuleKind::modulator, {"lLFX", "LFO (extended)", "LFOs", 0x5E, 0, 0.1f}},
    {ModuleKind::modulator, {"RosslerLfo", "Rossler LFO", "LFOs", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"LorenzLfo", "Lorenz LFO", "LFOs", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"@ADSR", "Envelope", "Envelopes", 0x5E, 0, 0.1f}},
    {ModuleKind::modulator, {"@ADSRxt", "Envelope (extended)", "Envelopes", 0x5E, 0, 0.1f}},
    {ModuleKind::modulator, {"nVel", "Velocity", "MIDI", 0x4A, 0, 0.1f}},
    {ModuleKind::modulator, {"nOffVel", "Release Velocity", "MIDI", 0xA, 0, 0.1f}},
    {ModuleKind::modulator, {"nPAft", "Poly Pressure", "MIDI", 0x4A, 0, 0.1f}},
    // One type beyond the registry's 146: the modulation wheel as a MIDI value modulator. The
    // factory presets link it to their vibrato depth or cutoff, so leaving it out would drop
    // those links from every saved sound that holds one.
    {ModuleKind::modulator, {"nMWheel", "Mod Wheel", "MIDI", 0x4A, 0, 0.1f}},
    {ModuleKind::modulator, {"lInterp", "Interpolator", "Math", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"lMAC", "Macro", "Utility", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"lSNAP", "Snapshots", "Utility", 0x16, 0, 0.1f}},
    {ModuleKind::utility, {"lppres", "Panel Preset", "Utility", 0x16, 0, 0.1f}},
    {ModuleKind::utility, {"@ModMatrixSlot", "Mod Matrix Slot", "Utility", 0x16, 0, 0.1f}},
    {ModuleKind::modulator, {"@SMO", "Smoother", "Utility", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"nVSelector", "Output Selector", "Routing", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"nValueMapper", "Value Mapper", "Routing", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"nVPulse", "Value Pulse", "Math", 0x1E, 0, 0.1f}},
    {ModuleKind::modulator, {"nDifferentiator", "Differentiator", "Math", 0x1E, 0, 0.1f}},
    // MIDI players.
    {ModuleKind::midiPlayer, {"@MidiLayerGroupFilter", "Group Filtering", "Filtering", 0x12, 0, 0.1f}},
    {ModuleKind::midiPlayer, {"@MidiStringArticulation", "String Articulation", "Filtering", 0x16, 0, 0.1f}},
    {ModuleKind::midiPlayer, {"@MidiPadPlayer", "Midi Pad", "", 0x16, 0, 0.1f}},
};

} // namespace

// Gives callers the whole table for walking, in the order in which the rows are written. That
// order is not a clean grouping by kind: the utility rows "lppres" and "@ModMatrixSlot" stand
// between the modulators "lSNAP" and "@SMO". A caller that wants one kind must therefore test the
// kind of each row and not assume that a kind fills one unbroken range. Moving a row changes the
// order seen here, and adding one needs no change in this function.
ModuleRecordList moduleRecords() noexcept {
    // The count is taken from the array's own type at compile time, so it follows the table when
    // rows are added or removed. A count written by hand could fall behind and hide the last rows,
    // or run ahead and let a caller read past the end. The array has static storage, so its
    // address stays good for the whole run.
    return {kRecords, std::size(kRecords)};
}

// Finds the row of a type id by a linear scan and answers a pointer into the table itself, or null
// when no row has the id. The caller must test for null and must not free the pointer, which stays
// valid for the whole run. The text behind the argument is needed only during the call, because
// the answer refers to the table and not to the caller's string. The work grows with the row's
// position: "@Sampler" is found at the first comparison, "@MidiPadPlayer" only after every other
// row has been passed.
const ModuleRecord* findModuleRecord(std::string_view typeId) noexcept {
    // The loop variable has to be a reference. Its address is what the function answers, so it
    // must name the element in the table; a variable taken by value would be a copy that dies with
    // the loop step, and the caller would get a dangling pointer. Rows are tried from the top, so
    // if two rows shared an id the upper one would hide the lower.
    for (const ModuleRecord& record : kRecords) {
        // The whole id must match, with the same case and length; a shared beginning is not
        // enough. For "@TRF" the row "@TRF0" comes first and is passed over because it is one
        // character longer, and the next row, "@TRF" with the name "Butter -24dB", is answered.
        // The kind is not compared, so an id has to be unique across all kinds. Display names
        // could not serve as the key: "@Compressor" and "@Q6Compressor" are both shown as
        // "Compressor".
        if (record.info.typeId == typeId)
            return &record;
    }
    // Reached only after every row has been compared, so a miss costs a full scan. An id that
    // differs only in case, such as "@gain" for "@Gain", ends here too.
    return nullptr;
}

// Answers the info part of a type's row, without the kind, and always gives a reference to a real
// object, so callers can read the fields without a null test. For "@Convolver" that is the
// category "Reverb", flags 0x101E, panel version 0 and cost 1.5. An unknown id raises no error and
// gets the shared blank info instead; a caller that must tell a miss from a hit, or needs the
// kind, should use findModuleRecord. The reference stays valid for the whole run in both cases.
const DvkPluginInfo& registeredInfoOf(std::string_view typeId) noexcept {
    // Answered for a class whose type id the table lacks (the registry's tests rule that out):
    // no id, no flags, no cost.
    static constexpr DvkPluginInfo kUnregistered{};
    // The pointer is kept in a variable because null is an expected answer here and has to be
    // tested before the info is read. Matching follows the same exact rule as findModuleRecord, so
    // the two functions cannot disagree about which ids are known.
    const ModuleRecord* record = findModuleRecord(typeId);
    // Both branches name objects with static storage, a row's info or the blank one, so the
    // returned reference outlives the call. Keep it that way when changing this line: a branch
    // that built a new info value would make the result a temporary, and the reference would
    // dangle as soon as the function returned. The blank info is static for the same reason.
    return record != nullptr ? record->info : kUnregistered;
}

} // namespace Dvk
