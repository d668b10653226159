// The creators table: the one file that names the module classes (and the instrument whose
// handle the registry passes). It lives above the classes it names, in the instrument's layer;
// the registry in engine/model reaches it through the ModuleCreatorTable that
// installEngineModules (EngineModules.cpp) installs there.
#include "engine/instrument/CreatorsTable.h"

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/EffectChain.h"
#include "engine/model/FxBus.h"
#include "engine/modules/effects/BusSendEffect.h"
#include "engine/modules/effects/CompressorEffect.h"
#include "engine/modules/effects/Crossover2BandsEffect.h"
#include "engine/modules/effects/Crossover3BandsEffect.h"
#include "engine/modules/effects/Crossover4BandsEffect.h"
#include "engine/modules/effects/EnvelopeFollowerEffect.h"
#include "engine/modules/effects/GainEffect.h"
#include "engine/modules/effects/GarrowLimiterEffect.h"
#include "engine/modules/effects/MidSideProcessorEffect.h"
#include "engine/modules/effects/NonLinearLimiterEffect.h"
#include "engine/modules/effects/PitchDetectionEffect.h"
#include "engine/modules/effects/RmsEstimationEffect.h"
#include "engine/modules/effects/SidechainCompressorEffect.h"
#include "engine/modules/effects/SidechainGainEffect.h"
#include "engine/modules/effects/ZeroCrossingExtractorEffect.h"
#include "engine/modules/effects/convolution/ConvolverEffect.h"
#include "engine/modules/effects/reverb/NomadReverbEffect.h"
#include "engine/modules/effects/shaping/BitCrushEffect.h"
#include "engine/modules/effects/shaping/CustomShaperEffect.h"
#include "engine/modules/effects/shaping/DecimatorEffect.h"
#include "engine/modules/effects/shaping/GarrowDriveEffect.h"
#include "engine/modules/effects/shaping/SampleAndHoldEffect.h"
#include "engine/modules/effects/shaping/SineShaperEffect.h"
#include "engine/modules/effects/time/DvkRotarySpeaker.h"
#include "engine/modules/effects/time/GranularShifterEffect.h"
#include "engine/modules/effects/time/GranulatorEffect.h"
#include "engine/modules/effects/time/SlowdownEffect.h"
#include "engine/modules/filters/ButterFilter.h"
#include "engine/modules/filters/DvkOtaFilter.h"
#include "engine/modules/filters/DvkSh101Filter.h"
#include "engine/modules/filters/OneZeroLowpassEffect.h"
#include "engine/modules/filters/TwoPoleFilters.h"
#include "engine/modules/filters/XPanderFilterEffect.h"
#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "engine/modules/filters/garrow/GarrowKorg35Filter.h"
#include "engine/modules/filters/garrow/GarrowMoogFilter.h"
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"
#include "engine/modules/filters/garrow/GarrowVa1Filter.h"
#include "engine/modules/libraryeffects/Q6CreativeModules.h"
#include "engine/modules/libraryeffects/Q6DelayModules.h"
#include "engine/modules/libraryeffects/Q6DynamicsModules.h"
#include "engine/modules/libraryeffects/Q6EqToneModules.h"
#include "engine/modules/libraryeffects/Q6FrequencyDomainModules.h"
#include "engine/modules/libraryeffects/Q6ModulationModules.h"
#include "engine/modules/libraryeffects/Q6PitchVocalModules.h"
#include "engine/modules/libraryeffects/Q6ReverbModules.h"
#include "engine/modules/libraryeffects/Q6VocalModules.h"
#include "engine/modules/midiplayers/MidiLayerGroupFilter.h"
#include "engine/modules/midiplayers/MidiPadPlayer.h"
#include "engine/modules/midiplayers/StringArticulation.h"
#include "engine/modules/modulators/AdsrEnvelope.h"
#include "engine/modules/modulators/ChaoticLfo.h"
#include "engine/modules/modulators/CurveInterpolator.h"
#include "engine/modules/modulators/DiscreteValueMapper.h"
#include "engine/modules/modulators/ExtendedEnvelope.h"
#include "engine/modules/modulators/LfoExt.h"
#include "engine/modules/modulators/MacroControl.h"
#include "engine/modules/modulators/ModWheelModulator.h"
#include "engine/modules/modulators/PolyPressureModulator.h"
#include "engine/modules/modulators/Smoother.h"
#include "engine/modules/modulators/SnapshotModulator.h"
#include "engine/modules/modulators/ValueMath.h"
#include "engine/modules/modulators/VelocityModulator.h"
#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"
#include "engine/modules/oscillators/QuillavenOsc.h"
#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/modules/oscillators/TolvKOsc.h"
#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/utilities/ModulationMatrixSlot.h"
#include "engine/modules/utilities/PanelPresetControl.h"

namespace Dvk::ModuleCreators {

namespace {

// One row of a table: a type id and the function that builds the matching module. `Kind` is part
// of the type, so a row made for an effect does not compile in the modulator table, and a lookup
// in one table can only give creators of that kind.
template <typename Kind>
struct CreatorLine {
    // A view, not a copy: the characters belong to the module class's `kTypeId` and must live as
    // long as the table, since lookups compare against them and `idsOf` hands them out.
    std::string_view typeId;
    // Only stored and copied in this file. A lookup returns it, and the module comes into being
    // when the caller invokes it.
    ModuleCreator<Kind> create;
};

// The line of a module class: its own type id (`Module::kTypeId`, the key of its registration
// record) and the common creator.
template <typename Module, typename Kind>
constexpr CreatorLine<Kind> creatorLine() {
    // The values fill the fields in the order of their declaration, so `typeId` must stay first.
    // Taking the id and the creator from the same `Module` keeps them from drifting apart, as
    // could happen with a separately typed string. Naming `createModule` for a class also
    // instantiates it here, which is why this file needs the full header of each listed module.
    return {Module::kTypeId, createModule<Module, Kind>};
}

// One line per registered type id of the kind: a new module class adds `creatorLine<Class, Kind>()`
// beside the others, after its record in engine/model/ModuleRegistryTable.cpp
// (see engine/model/ModuleCreators.h).

const CreatorLine<DvkOsc> kOscillatorCreators[] = {
    creatorLine<Sampler::Engine, DvkOsc>(),
    creatorLine<Osc::SingleCycleOsc, DvkOsc>(),
    creatorLine<Osc::WavetableOsc, DvkOsc>(),
    creatorLine<Osc::QuillavenOsc, DvkOsc>(),
    creatorLine<Osc::TolvKOsc, DvkOsc>(),
    creatorLine<Osc::MemorySamplePlayerOsc, DvkOsc>(),
};

// Filters, crossovers, the parallel chain and the effects bus stand here too, because the kind
// follows the interface a module is created for, not its purpose. The `DvkQ6Effect` rows wrap one
// library effect each; every instantiation is a class of its own and must bring its own `kTypeId`.
// Some rows have near namesakes, such as `CompressorEffect` and the wrapped `Compressor`, or
// `Fx::DecimatorEffect` and the wrapped `Decimator`. Their ids have to differ, because a lookup
// stops at the first match and a later row with the same id could never be reached.
const CreatorLine<DvkEffect> kEffectCreators[] = {
    creatorLine<BusSendEffect, DvkEffect>(),
    creatorLine<GainEffect, DvkEffect>(),
    creatorLine<Fx::GranularShifterEffect, DvkEffect>(),
    creatorLine<Fx::GarrowDriveEffect, DvkEffect>(),
    creatorLine<NonLinearLimiterEffect, DvkEffect>(),
    creatorLine<GarrowLimiterEffect, DvkEffect>(),
    creatorLine<Fx::DvkRotarySpeaker, DvkEffect>(),
    creatorLine<Fx::DvkGranulator, DvkEffect>(),
    creatorLine<Filter::DvkSh101Filter, DvkEffect>(),
    creatorLine<Filter::DvkGarrowVa1Filter, DvkEffect>(),
    creatorLine<Filter::DvkGarrowSVFFilter, DvkEffect>(),
    creatorLine<Filter::DvkGarrowKorg35Filter, DvkEffect>(),
    creatorLine<Filter::DvkGarrowMoogFilter, DvkEffect>(),
    creatorLine<Filter::DvkGarrowDiodeFilter, DvkEffect>(),
    creatorLine<Filter::DvkButterFilter::ButterFilter12, DvkEffect>(),
    creatorLine<Filter::DvkButterFilter::ButterFilter24, DvkEffect>(),
    creatorLine<Filter::DvkOtaFilter, DvkEffect>(),
    creatorLine<Filter::OneZeroLowpassEffect, DvkEffect>(),
    creatorLine<Filter::TwoPolesLowpassEffect, DvkEffect>(),
    creatorLine<Filter::TwoZeroesHighpassEffect, DvkEffect>(),
    creatorLine<Filter::XPanderFilterEffect, DvkEffect>(),
    creatorLine<ParallelEffectChain, DvkEffect>(),
    creatorLine<EffectsBus, DvkEffect>(),
    creatorLine<Crossover2BandsEffect, DvkEffect>(),
    creatorLine<Crossover3BandsEffect, DvkEffect>(),
    creatorLine<Crossover4BandsEffect, DvkEffect>(),
    creatorLine<MidSideProcessorEffect, DvkEffect>(),
    creatorLine<CompressorEffect, DvkEffect>(),
    creatorLine<SidechainCompressorEffect, DvkEffect>(),
    creatorLine<SidechainGainEffect, DvkEffect>(),
    creatorLine<Fx::NomadReverbEffect, DvkEffect>(),
    creatorLine<EnvelopeFollowerEffect, DvkEffect>(),
    creatorLine<RmsEstimationEffect, DvkEffect>(),
    creatorLine<ZeroCrossingExtractorEffect, DvkEffect>(),
    creatorLine<PitchDetectionEffect, DvkEffect>(),
    creatorLine<Fx::BitCrushEffect, DvkEffect>(),
    creatorLine<Fx::DecimatorEffect, DvkEffect>(),
    creatorLine<Fx::SampleAndHoldEffect, DvkEffect>(),
    creatorLine<Fx::SlowdownEffect, DvkEffect>(),
    creatorLine<Fx::SineShaperEffect, DvkEffect>(),
    creatorLine<Fx::CustomShaperEffect, DvkEffect>(),
    creatorLine<Conv::ConvolverEffect, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::AmpSimulator>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::AnimatedReverb>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::AutoTune>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Chorus>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Compressor>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DattorroReverb>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DattorroReverbSimplified>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Decimator>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DeEsser>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Delay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DiffuserDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DiffusorDelayMKII>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DigitalDistortion>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DimensionChorus>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DiodeClip>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Distortion>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DJDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DoubleVibrato>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Dyn3Compressor>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::DynamicDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::EconomyReverb>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Enhancer>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Ensemble>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Expander>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::FilterTapDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::FinalDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Flanger>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::FrequencyShifter>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::FuzzWah>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Gate>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::GrainCloud>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::GraphicEQ>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::HalfSpeed>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::HarmonicEQ>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::TwoModeChorus>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::KillEQ>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Maximizer>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::ModReverb>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::MultiChorus>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::MultiTapDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::NoiseGate>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::NonLinearReverb>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::ParametricEQ>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Phaser>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::PitchShift>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::PitchShifter>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::PlenoxDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::ProfiledDistortion>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::ProfiledEQ>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Pumper>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::RotarySpeaker>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::SafetyLimiter>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::SaprielMKII>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::BinGate>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::SpringReverb>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::StereoPanTrim>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::StereoReverb>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::StereoReverbSimplified>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::StereoWidth>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Stutter>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::TalkBox>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::TapeDelay>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::ThreeBandEQ>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Transient>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::TubeDrive>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VintageChorus>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VintageFilter>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VintageFlanger>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VintagePhaser>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VintageTremolo>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Vimo>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Vinyl>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VinylNoise>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VocalDoubler>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VocalHarmonizer>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::Vocoder>, DvkEffect>(),
    creatorLine<DvkQ6Effect<Vantor::Q6Z::VolumeMods>, DvkEffect>(),
};

// The order of the rows does not affect a lookup as long as the ids are distinct, but `typeIds`
// reports them in this order. Two classes from the same family, such as the note-on and note-off
// velocity modulators, need a row each, since one row carries exactly one id.
const CreatorLine<DvkModulator> kModulatorCreators[] = {
    creatorLine<Mod::DvkLFOExt, DvkModulator>(),
    creatorLine<Mod::DvkRosslerLFO, DvkModulator>(),
    creatorLine<Mod::DvkLorenzLFO, DvkModulator>(),
    creatorLine<Mod::DvkADSR, DvkModulator>(),
    creatorLine<Mod::DvkExtendedEnvelope, DvkModulator>(),
    creatorLine<Mod::DvkNoteVelocity, DvkModulator>(),
    creatorLine<Mod::DvkNoteOffVelocity, DvkModulator>(),
    creatorLine<Mod::DvkPolyPressure, DvkModulator>(),
    creatorLine<Mod::DvkModWheel, DvkModulator>(),
    creatorLine<Mod::DvkCurveInterpolator, DvkModulator>(),
    creatorLine<Mod::DvkMacroControl, DvkModulator>(),
    creatorLine<Mod::DvkSnapshotModulator, DvkModulator>(),
    creatorLine<Mod::DvkSmoother, DvkModulator>(),
    creatorLine<Mod::DvkValueSelector, DvkModulator>(),
    creatorLine<Mod::DvkDiscreteValueMapper, DvkModulator>(),
    creatorLine<Mod::DvkValuePulse, DvkModulator>(),
    creatorLine<Mod::DvkValueDifferentiator, DvkModulator>(),
};

// A class left out here still compiles and links elsewhere, but its id finds no creator:
// `midiPlayer` answers null for it.
const CreatorLine<DvkMidiPlayer> kMidiPlayerCreators[] = {
    creatorLine<Midi::MidiLayerGroupFilter, DvkMidiPlayer>(),
    creatorLine<Midi::MidiStringArticulation, DvkMidiPlayer>(),
    creatorLine<Midi::MidiPadPlayer, DvkMidiPlayer>(),
};

// Short as it is, this table takes the same path as the others: `find` and `idsOf` learn its
// length from its type, so a new row needs no other change in this file.
const CreatorLine<DvkUtility> kUtilityCreators[] = {
    creatorLine<Util::DvkPanelPresetControl, DvkUtility>(),
    creatorLine<Util::DvkModulationMatrixSlot, DvkUtility>(),
};

// Taking the array by reference lets the compiler deduce both the kind and the length `N`, so no
// count has to be kept in step with the rows. Passed as a pointer, the table would lose its length
// and the loop below would not compile. The function neither allocates nor changes anything, which
// fits its `noexcept`, and it leaves the caller's string alone once it has returned.
template <typename Kind, size_t N>
ModuleCreator<Kind> find(const CreatorLine<Kind> (&table)[N], std::string_view typeId) noexcept {
    // A plain scan from the top, so the tables need no sorting. The cost grows with the row's
    // position: the first effect takes one comparison, an unknown id takes as many as there are
    // rows.
    for (const CreatorLine<Kind>& line : table) {
        // Compares length and characters, not addresses. Upper and lower case differ, and a mere
        // beginning of an id does not match.
        if (line.typeId == typeId)
            return line.create;
    }
    // Null is the normal answer for an id that is not in this table, including one listed only
    // under another kind. Callers must test for it before they invoke the creator.
    return nullptr;
}

// Lists the ids of one table in row order. The caller owns the vector, but its elements still
// point at the characters of the classes' `kTypeId`, so they need no freeing and stay usable after
// the vector is gone.
template <typename Kind, size_t N>
std::vector<std::string_view> idsOf(const CreatorLine<Kind> (&table)[N]) {
    std::vector<std::string_view> ids;
    // The length is known from the type, so the vector allocates once. This allocation may throw,
    // which is why the function is not `noexcept`, unlike `find`.
    ids.reserve(N);
    for (const CreatorLine<Kind>& line : table)
        ids.push_back(line.typeId);
    return ids;
}

} // namespace

// The five lookups from here on differ only in the table they search. The caller states the kind
// by its choice of function, and the id is not tried in the other tables. With an effect's id this
// one returns null unless an oscillator has the same id.
OscCreator oscillator(std::string_view typeId) noexcept {
    return find(kOscillatorCreators, typeId);
}

// The return type fixes what the creator yields, so the result needs no cast from a common module
// type.
EffectCreator effect(std::string_view typeId) noexcept {
    return find(kEffectCreators, typeId);
}

ModulatorCreator modulator(std::string_view typeId) noexcept {
    return find(kModulatorCreators, typeId);
}

MidiPlayerCreator midiPlayer(std::string_view typeId) noexcept {
    return find(kMidiPlayerCreators, typeId);
}

// The argument only has to live for the duration of the call, as with the other lookups: the
// returned creator holds no reference to it.
UtilityCreator utility(std::string_view typeId) noexcept {
    return find(kUtilityCreators, typeId);
}

namespace {

// The lookups above as the registry's face of the table.
class ProductCreatorTable final : public ModuleCreatorTable {
public:
    OscCreator oscillator(std::string_view typeId) const noexcept override {
        // The qualification is essential. Inside the class the bare name `oscillator` finds this
        // member first, so an unqualified call would call itself without end. The same holds for
        // the other four overrides.
        return ModuleCreators::oscillator(typeId);
    }
    EffectCreator effect(std::string_view typeId) const noexcept override { return ModuleCreators::effect(typeId); }
    ModulatorCreator modulator(std::string_view typeId) const noexcept override {
        return ModuleCreators::modulator(typeId);
    }
    MidiPlayerCreator midiPlayer(std::string_view typeId) const noexcept override {
        return ModuleCreators::midiPlayer(typeId);
    }
    UtilityCreator utility(std::string_view typeId) const noexcept override { return ModuleCreators::utility(typeId); }
};

} // namespace

// Gives the same object on each call, so the reference may be kept for the rest of the program's
// normal run. The caller does not own it and must not delete it.
const ModuleCreatorTable& table() noexcept {
    // Built on the first call, not at program start, so it does not depend on the order in which
    // other files initialise their statics. The language makes this first construction happen once
    // even when several threads arrive together. The object has no fields of its own and is
    // constant, so sharing it needs no lock here.
    static const ProductCreatorTable productTable;
    return productTable;
}

// Gives the ids that the lookup of the same kind can find, for example to compare them with the
// registration records. For `ModuleKind::utility` the result has two entries: the id of
// `DvkPanelPresetControl`, then that of `DvkModulationMatrixSlot`. The vector is built anew on
// each call, so a caller that needs it often should keep it.
std::vector<std::string_view> typeIds(ModuleKind kind) {
    // There is no default case, so compilers that check enumerations can warn when a kind is added
    // without a line here. Each kind has to lead to the same table as its lookup function, or the
    // list and the lookup would disagree.
    switch (kind) {
    case ModuleKind::oscillator: return idsOf(kOscillatorCreators);
    case ModuleKind::effect: return idsOf(kEffectCreators);
    case ModuleKind::modulator: return idsOf(kModulatorCreators);
    case ModuleKind::midiPlayer: return idsOf(kMidiPlayerCreators);
    case ModuleKind::utility: return idsOf(kUtilityCreators);
    }
    // Reached only with a value that has no case above, such as a number cast to `ModuleKind`. It
    // yields an empty list rather than running off the end of the function, which would be
    // undefined behaviour.
    return {};
}

} // namespace Dvk::ModuleCreators
