// The module registry against the list of module types as the product documents it: every
// type id with its kind, display name, category, flags, panel version and cost. The expected
// table below is written out by hand from that list, not taken from the registry's own table.
#include <gtest/gtest.h>

#include <picojson.h>

#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/instrument/CreatorsTable.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/model/PluginFactory.h"
#include "engine/project/TextScrambler.h"
#include "framework/core/Cleanup.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::ModuleKind;
using Dvk::PluginFactory;

namespace {

// kind | "type id" | "display name" | "category" | flags | panel version | cost
const char* const kDocumentedModules = R"table(
oscillator | "@Sampler" | "Sampler" | "" | 0x80A | 0 | 0.2
oscillator | "@SCycle" | "Additive Osc" | "" | 0xA | 1 | 0.1
oscillator | "@WTOSC" | "Wavetable Osc" | "" | 0xA | 0 | 0.35
oscillator | "@Quillaven" | "Quillaven Osc" | "" | 0xA | 0 | 0.35
oscillator | "@TolvKOsc" | "Tolv-K Osc" | "" | 0xA | 0 | 0.25
oscillator | "@MSAMP" | "Memory Sampler" | "" | 0x80A | 0 | 0.1
effect | "@BusSend" | "Bus Send" | "Routing" | 0x3A | 0 | 0.1
effect | "@Gain" | "Gain" | "Utility" | 0x3E | 0 | 0.1
effect | "@GranularShifter" | "GranularShifter" | "Utility" | 0x3E | 0 | 0.1
effect | "@GRDRV" | "Garrow Drive" | "Distortion" | 0x3E | 0 | 0.2
effect | "@NLLimiter" | "Non-Linear Limiter" | "Dynamics" | 0x3E | 0 | 0.1
effect | "@GRLMT" | "Garrow Limiter" | "Dynamics" | 0x3E | 0 | 0.2
effect | "@RotarySpeaker" | "RotarySpeaker" | "Effects" | 0x1E | 0 | 0.1
effect | "@Granulator" | "Granulator" | "Effects" | 0x111E | 0 | 1.0
effect | "@SH101F" | "SH101 Filter" | "Filters\LP" | 0x1E | 0 | 0.25
effect | "@GRLFVA1" | "Garrow VA1 Filter" | "Filters\Multi" | 0x1E | 0 | 0.1
effect | "@GRLFSVF" | "Garrow SVF Filter" | "Filters\Multi" | 0x1E | 0 | 0.25
effect | "@GRLFKorg35" | "Garrow Korg35 Filter" | "Filters\Multi" | 0x1E | 0 | 0.25
effect | "@GRLFMoog" | "Garrow Moog Filter" | "Filters\Multi" | 0x1E | 0 | 0.25
effect | "@GRLFDiode" | "Garrow Diode Filter" | "Filters\Multi" | 0x1E | 0 | 0.25
effect | "@TRF0" | "Butter -12dB" | "Filters\Multi" | 0x1E | 0 | 0.1
effect | "@TRF" | "Butter -24dB" | "Filters\Multi" | 0x1E | 0 | 0.2
effect | "@OTAF" | "Jupiter Filter" | "Filters\Multi" | 0x1E | 0 | 0.25
effect | "@RCSMPL" | "RC multi (fast)" | "Filters\Multi" | 0x1E | 0 | 0.1
effect | "@2PLP" | "2-Poles LP" | "Filters\LP" | 0x1E | 0 | 0.1
effect | "@2ZHP" | "2-Zeroes HP" | "Filters\HP" | 0x1E | 0 | 0.1
effect | "@XPANDF" | "XPander Filter" | "Filters\Multi" | 0x1E | 0 | 0.1
effect | "@ParallelChain" | "FX Group" | "Routing" | 0x45E | 0 | 0.1
effect | "@FxBus" | "FX Bus" | "Routing" | 0xD4 | 0 | 0.1
effect | "@Crossover2" | "Crossover (2 bands)" | "Routing" | 0x5E | 0 | 0.1
effect | "@Crossover" | "Crossover (3 bands)" | "Routing" | 0x5E | 0 | 0.1
effect | "@Crossover4" | "Crossover (4 bands)" | "Routing" | 0x5E | 0 | 0.1
effect | "@MSPR" | "Mid-Side Processor" | "Routing" | 0x5E | 0 | 0.1
effect | "@Compressor" | "Compressor" | "Dynamics" | 0x1E | 0 | 0.1
effect | "@SidechainCompressor" | "Sidechain Compressor" | "Dynamics" | 0x16 | 0 | 0.1
effect | "@SidechainGain" | "Sidechain Gain" | "Dynamics" | 0x16 | 0 | 0.1
effect | "@NMDVB" | "NomadReverb" | "Reverb" | 0x1036 | 0 | 0.5
effect | "@ENVFL" | "Envelope Follower" | "Analysis" | 0x236 | 0 | 0.1
effect | "@RMSEST" | "RMS Estimation" | "Analysis" | 0x236 | 0 | 0.1
effect | "@ZCEXT" | "Zero Crossing Extractor" | "Analysis" | 0x236 | 0 | 0.1
effect | "@XTRHPS" | "Pitch Detection" | "Analysis" | 0x236 | 0 | 0.1
effect | "@Bitcrush" | "Bit Crusher" | "Effects" | 0x3E | 0 | 0.1
effect | "@Decimator" | "Decimator" | "Effects" | 0x3E | 0 | 0.1
effect | "@SampleAndHoldFX" | "Sample And Hold" | "Effects" | 0x7E | 0 | 0.1
effect | "@Slowdown" | "Slowdown" | "Effects" | 0x3E | 0 | 0.1
effect | "@SineShaper" | "Sine Shaper" | "Distortion" | 0x3E | 0 | 0.1
effect | "@CustomShaper" | "Custom Shaper" | "Distortion" | 0x3E | 0 | 0.1
effect | "@Convolver" | "Convolver" | "Reverb" | 0x101E | 0 | 1.5
modulator | "lLFX" | "LFO (extended)" | "LFOs" | 0x5E | 0 | 0.1
modulator | "RosslerLfo" | "Rossler LFO" | "LFOs" | 0x1E | 0 | 0.1
modulator | "LorenzLfo" | "Lorenz LFO" | "LFOs" | 0x1E | 0 | 0.1
modulator | "@ADSR" | "Envelope" | "Envelopes" | 0x5E | 0 | 0.1
modulator | "@ADSRxt" | "Envelope (extended)" | "Envelopes" | 0x5E | 0 | 0.1
modulator | "nVel" | "Velocity" | "MIDI" | 0x4A | 0 | 0.1
modulator | "nOffVel" | "Release Velocity" | "MIDI" | 0xA | 0 | 0.1
modulator | "nPAft" | "Poly Pressure" | "MIDI" | 0x4A | 0 | 0.1
modulator | "nMWheel" | "Mod Wheel" | "MIDI" | 0x4A | 0 | 0.1
modulator | "lInterp" | "Interpolator" | "Math" | 0x1E | 0 | 0.1
modulator | "lMAC" | "Macro" | "Utility" | 0x1E | 0 | 0.1
modulator | "lSNAP" | "Snapshots" | "Utility" | 0x16 | 0 | 0.1
utility | "lppres" | "Panel Preset" | "Utility" | 0x16 | 0 | 0.1
utility | "@ModMatrixSlot" | "Mod Matrix Slot" | "Utility" | 0x16 | 0 | 0.1
modulator | "@SMO" | "Smoother" | "Utility" | 0x1E | 0 | 0.1
modulator | "nVSelector" | "Output Selector" | "Routing" | 0x1E | 0 | 0.1
modulator | "nValueMapper" | "Value Mapper" | "Routing" | 0x1E | 0 | 0.1
modulator | "nVPulse" | "Value Pulse" | "Math" | 0x1E | 0 | 0.1
modulator | "nDifferentiator" | "Differentiator" | "Math" | 0x1E | 0 | 0.1
MIDI player | "@MidiLayerGroupFilter" | "Group Filtering" | "Filtering" | 0x12 | 0 | 0.1
MIDI player | "@MidiStringArticulation" | "String Articulation" | "Filtering" | 0x16 | 0 | 0.1
MIDI player | "@MidiPadPlayer" | "Midi Pad" | "" | 0x16 | 0 | 0.1
)table";

// The wrapped library effects: "@Q6" + class name, displayed as the class name, category "Q6",
// flags 0x1016, panel version 0, cost 0.1, with the exceptions below.
const char* const kLibraryEffects[] = {
    "AmpSimulator", "AnimatedReverb", "AutoTune", "Chorus", "Compressor", "DattorroReverb",
    "DattorroReverbSimplified", "Decimator", "DeEsser", "Delay", "DiffuserDelay",
    "DiffusorDelayMKII", "DigitalDistortion", "DimensionChorus", "DiodeClip", "Distortion",
    "DJDelay", "DoubleVibrato", "Dyn3Compressor", "DynamicDelay", "EconomyReverb", "Enhancer",
    "Ensemble", "Expander", "FilterTapDelay", "FinalDelay", "Flanger", "FrequencyShifter",
    "FuzzWah", "Gate", "GrainCloud", "GraphicEQ", "HalfSpeed", "HarmonicEQ", "JunoChorus",
    "KillEQ", "Maximizer", "ModReverb", "MultiChorus", "MultiTapDelay", "NoiseGate",
    "NonLinearReverb", "ParametricEQ", "Phaser", "PitchShift", "PitchShifter", "PlenoxDelay",
    "ProfiledDistortion", "ProfiledEQ", "Pumper", "RotarySpeaker", "SafetyLimiter",
    "SaprielMKII", "Spectral", "SpringReverb", "StereoPanTrim", "StereoReverb",
    "StereoReverbSimplified", "StereoWidth", "Stutter", "TalkBox", "TapeDelay", "ThreeBandEQ",
    "Transient", "TubeDrive", "VintageChorus", "VintageFilter", "VintageFlanger",
    "VintagePhaser", "VintageTremolo", "Vimo", "Vinyl", "VinylNoise", "VocalDoubler",
    "VocalHarmonizer", "Vocoder", "VolumeMods",
};

// One documented record in comparable form. expectedModules turns both lists above into it, so the
// hand-written rows and the library effects go through the same checks. The fields are filled by
// position, so their order has to match the braces there.
struct Expected {
    ModuleKind kind;
    std::string displayName;
    std::string category;
    uint64_t flags;
    int64_t panelVersion;
    float cost;
};

// Strips spaces only, not tabs or line breaks. For " effect " first is 1 and last is 6, which
// gives 6 characters. A text of spaces alone has to be caught before substr, which throws when the
// start is npos.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A missing quote fails the test but does not stop it, so a text is returned in that case too: one
// shorter than two characters comes back as it is. An empty pair of quotes gives the empty string,
// as the oscillators' category needs.
std::string unquoted(const std::string& text) {
    const std::string t = trimmed(text);
    EXPECT_TRUE(t.size() >= 2 && t.front() == '"' && t.back() == '"') << t;
    return t.size() >= 2 ? t.substr(1, t.size() - 2) : t;
}

// An unknown name fails the test and falls back to utility, so that the end iterator is never
// dereferenced and the remaining rows are still read.
ModuleKind kindNamed(const std::string& name) {
    static const std::map<std::string, ModuleKind> kinds = {
        {"oscillator", ModuleKind::oscillator}, {"effect", ModuleKind::effect},
        {"modulator", ModuleKind::modulator},   {"MIDI player", ModuleKind::midiPlayer},
        {"utility", ModuleKind::utility},
    };
    const auto found = kinds.find(name);
    EXPECT_NE(found, kinds.end()) << name;
    return found == kinds.end() ? ModuleKind::utility : found->second;
}

// Type id -> expected record, in documented order (ids returned separately).
std::map<std::string, Expected> expectedModules(std::vector<std::string>* order = nullptr) {
    // The map sorts by id and so loses the documented order; a test that needs the order passes a
    // vector for it.
    std::map<std::string, Expected> result;
    auto put = [&](const std::string& id, Expected expected) {
        // emplace keeps the first record of a repeated id and reports the second as a failure. The
        // id goes into the order list either way, because the push does not depend on the
        // insertion.
        EXPECT_TRUE(result.emplace(id, std::move(expected)).second) << "documented twice: " << id;
        if (order != nullptr)
            order->push_back(id);
    };
    std::istringstream lines(kDocumentedModules);
    std::string line;
    while (std::getline(lines, line)) {
        // The raw string starts with a line break, so the first line read is empty.
        if (trimmed(line).empty())
            continue;
        std::vector<std::string> cells;
        std::istringstream cellStream(line);
        std::string cell;
        // Splits at every bar without regard to quotes, so no name in the table may contain one.
        while (std::getline(cellStream, cell, '|'))
            cells.push_back(trimmed(cell));
        EXPECT_EQ(cells.size(), 7u) << line;
        // The check above does not stop the function, and a short row would be read past its end
        // below.
        if (cells.size() != 7)
            continue;
        // cells[1] is missing here because the type id becomes the map key. Base 16 accepts the
        // "0x" prefix, so "0x80A" gives 2058. The cost starts at 0 and is filled in by the next
        // step.
        Expected e{kindNamed(cells[0]), unquoted(cells[2]), unquoted(cells[3]),
                   std::stoull(cells[4], nullptr, 16), std::stoll(cells[5]), 0.0f};
        // from_chars ignores the locale, so "0.35" is read as 0.35 even where the decimal sign is
        // a comma.
        std::from_chars(cells[6].data(), cells[6].data() + cells[6].size(), e.cost);
        put(unquoted(cells[1]), e);
    }
    // The loop variable is a std::string, not a pointer, so that == below compares characters and
    // "@Q6" + name joins texts.
    for (const std::string name : kLibraryEffects) {
        Expected e{ModuleKind::effect, name, "Q6", 0x1016, 0, 0.1f};
        // In these exceptions only the shown name differs. The id is still built from the class
        // name, so "@Q6DiffuserDelay" is shown as "DiffusorDelay".
        if (name == "AnimatedReverb")
            e.displayName = "Animated Reverb";
        if (name == "DattorroReverb")
            e.displayName = "Dattoro Reverb";
        if (name == "DattorroReverbSimplified")
            e.displayName = "Dattoro Reverb (no octaves)";
        if (name == "DiffuserDelay")
            e.displayName = "DiffusorDelay";
        // 0x1816 is the common 0x1016 with 0x800 added.
        if (name == "AnimatedReverb" || name == "SaprielMKII" || name == "PitchShifter")
            e.flags = 0x1816;
        put("@Q6" + name, e);
    }
    return result;
}

// The registered ids of each kind's factory, read through the kind factories' maps.
template <typename Factory>
std::set<std::string> idsOf(Factory* factory) {
    std::set<std::string> ids;
    for (const auto& entry : factory->getGlobalFactory()->getEntries())
        ids.insert(entry.first);
    return ids;
}

// Asks the factories on each call and caches nothing. This also works after the clean-up test has
// removed the singletons, since the getters create and fill them again.
std::map<ModuleKind, std::set<std::string>> registeredIdsByKind() {
    return {
        {ModuleKind::oscillator, idsOf(Dvk::getOscFactory())},
        {ModuleKind::effect, idsOf(Dvk::getEffectFactory())},
        {ModuleKind::modulator, idsOf(Dvk::getModulatorFactory())},
        {ModuleKind::midiPlayer, idsOf(Dvk::getMidiPlayerFactory())},
        {ModuleKind::utility, idsOf(Dvk::getUtilityFactory())},
    };
}

} // namespace

// Every record of the table is registered in its kind's factory, once; every documented type is
// among them with its documented record. A type added later needs its record line alone: the
// counts come from the table.
TEST(ModuleRegistry, HoldsEveryRecordAndTheDocumentedModuleTypes) {
    const auto expected = expectedModules();
    const auto byKind = registeredIdsByKind();
    size_t registered = 0;
    for (const auto& [kind, ids] : byKind)
        registered += ids.size();
    // Equal totals alone could come about by chance, so the loop below also looks up each record
    // under its own kind. With unique ids, which a later test checks, the two together leave no
    // room for a registered id that the table lacks.
    EXPECT_EQ(registered, Dvk::moduleRecords().size());
    for (const Dvk::ModuleRecord& record : Dvk::moduleRecords())
        EXPECT_EQ(byKind.at(record.kind).count(std::string(record.info.typeId)), 1u) << record.info.typeId;

    for (const auto& [id, e] : expected) {
        SCOPED_TRACE(id);
        const auto found = PluginFactory::findModuleType(id);
        // This and the check of info have to stop the test, since the lines after them dereference
        // the optional and the pointer.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->kind, e.kind);
        ASSERT_NE(found->info, nullptr);
        EXPECT_EQ(found->info->typeId, id);
        EXPECT_EQ(found->info->displayName, e.displayName);
        EXPECT_EQ(found->info->category, e.category);
        EXPECT_EQ(found->info->flags, e.flags);
        EXPECT_EQ(found->info->panelVersion, e.panelVersion);
        EXPECT_FLOAT_EQ(found->info->cost, e.cost);
        // A module's class finds the very record the registry hands out.
        const Dvk::ModuleRecord* record = Dvk::findModuleRecord(id);
        ASSERT_NE(record, nullptr);
        // Addresses are compared, not contents: a registry that handed out its own copy of the
        // info would fail here.
        EXPECT_EQ(&record->info, found->info);
    }
}

// Each kind's factory holds the records of that kind, the wrapped library effects ("@Q6") among
// the effects; every documented kind has types.
TEST(ModuleRegistry, CountsPerKindFollowTheTable) {
    const auto byKind = registeredIdsByKind();
    std::map<ModuleKind, size_t> recorded;
    size_t libraryRecords = 0;
    for (const Dvk::ModuleRecord& record : Dvk::moduleRecords()) {
        ++recorded[record.kind];
        // rfind with position 0 can match only at the start, which makes it a prefix test:
        // "@Q6Chorus" counts, an id with "@Q6" further in does not.
        libraryRecords += std::string_view(record.info.typeId).rfind("@Q6", 0) == 0 ? 1 : 0;
    }
    for (const auto& [kind, ids] : byKind) {
        EXPECT_EQ(ids.size(), recorded[kind]);
        // Needed besides the equality: recorded[kind] gives 0 for a kind without records, and an
        // empty factory would match that.
        EXPECT_GT(ids.size(), 0u);
    }
    size_t libraryEffects = 0;
    for (const std::string& id : byKind.at(ModuleKind::effect))
        libraryEffects += id.rfind("@Q6", 0) == 0 ? 1 : 0;
    // The left side counts effects only, the right side records of every kind, so a "@Q6" record
    // filed under another kind makes the two differ.
    EXPECT_EQ(libraryEffects, libraryRecords);
    // A lower bound, so that wrapped effects can be added to the registry without touching the
    // list above.
    EXPECT_GE(libraryEffects, std::size(kLibraryEffects));
}

TEST(ModuleRegistry, TableIdsAreUniqueAndInDocumentedOrder) {
    std::vector<std::string> documentedOrder;
    expectedModules(&documentedOrder);
    // Documented order: own modules up to the last own effect, then the library effects, then
    // the rest; the registry registers oscillators, own effects, library effects, modulators
    // and utilities, MIDI players.
    std::vector<std::string> registrationOrder(documentedOrder.begin(), documentedOrder.begin() + 48);
    // The positions come from the hand-written table: 0 to 47 are the 6 oscillators and 42 own
    // effects, 48 to 69 the 22 modulators, utilities and MIDI players. The library effects start
    // at 70, because expectedModules appends them last; here they move in front of those 22. A row
    // added to or taken from the table shifts these numbers.
    registrationOrder.insert(registrationOrder.end(), documentedOrder.begin() + 70, documentedOrder.end());
    registrationOrder.insert(registrationOrder.end(), documentedOrder.begin() + 48, documentedOrder.begin() + 70);

    // Types added since keep to the order of their kinds; the documented ones keep theirs.
    const std::set<std::string> documented(documentedOrder.begin(), documentedOrder.end());
    std::set<std::string_view> seen;
    std::vector<std::string> tableOrder;
    for (const Dvk::ModuleRecord& record : Dvk::moduleRecords()) {
        EXPECT_TRUE(seen.insert(record.info.typeId).second) << "duplicate id " << record.info.typeId;
        // Ids that are not documented are left out before the comparison, so an added type may
        // stand anywhere, while two documented types that change places fail the test.
        if (documented.count(std::string(record.info.typeId)) != 0)
            tableOrder.emplace_back(record.info.typeId);
    }
    EXPECT_EQ(tableOrder, registrationOrder);
}

TEST(ModuleRegistry, FlagWordsFollowTheDocumentedPattern) {
    // 0x1 is never set; 0x2 is set in every record but one ("@FxBus").
    std::vector<std::string> without2;
    for (const Dvk::ModuleRecord& record : Dvk::moduleRecords()) {
        EXPECT_FALSE(record.info.hasFlag(0x1)) << record.info.typeId;
        if (!record.info.hasFlag(0x2))
            without2.emplace_back(record.info.typeId);
    }
    // Comparing the whole list names the odd record in the failure message, and it also fails if
    // "@FxBus" itself gains the flag.
    EXPECT_EQ(without2, std::vector<std::string>{"@FxBus"});

    const Dvk::ModuleRecord* bus = Dvk::findModuleRecord("@FxBus");
    ASSERT_NE(bus, nullptr);
    // Ties the named flags to the documented word 0xD4, which is 0x80, 0x40, 0x10 and 0x4: the
    // first two names have to lie within these bits, kVoiceLevel outside them.
    EXPECT_TRUE(bus->info.hasFlag(Dvk::DvkPluginFlags::kReceivesMidi));
    EXPECT_TRUE(bus->info.hasFlag(Dvk::DvkPluginFlags::kPreRender));
    EXPECT_FALSE(bus->info.hasFlag(Dvk::DvkPluginFlags::kVoiceLevel));
}

// Ids are compared whole, without trimming or case folding. The last id is built with an explicit
// length of 7 (five characters, a zero byte and an x), because a plain literal would end at the
// zero and find "@Gain".
TEST(ModuleRegistry, LookUpIsExactAndCaseSensitive) {
    ASSERT_TRUE(PluginFactory::findModuleType("@Gain").has_value());
    for (const char* id : {"@gain", "@GAIN", "Gain", " @Gain", "@Gain ", "@Gain\n", "", "@", "@Q6",
                           "q6Chorus", "@q6Chorus", "rosslerLfo", "LLFX", "NVEL", "@Nope"}) {
        EXPECT_FALSE(PluginFactory::findModuleType(id).has_value()) << '"' << id << '"';
        // Both look-ups are asked, since they have to agree on a miss as well as on a hit.
        EXPECT_EQ(Dvk::findModuleRecord(id), nullptr) << '"' << id << '"';
    }
    // Ids without "@" are found as written.
    for (const char* id : {"RosslerLfo", "LorenzLfo", "lLFX", "nVel", "lppres"})
        EXPECT_TRUE(PluginFactory::findModuleType(id).has_value()) << id;
    // An id that contains a registered one is not that one.
    EXPECT_FALSE(PluginFactory::findModuleType(std::string("@Gain\0x", 7)).has_value());
}

TEST(ModuleRegistry, KindFactoriesAnswerNoneForUnknownAndForeignIds) {
    Dvk::EffectFactory* effects = Dvk::getEffectFactory();
    // An id of another kind, an empty id and an unknown id create nothing in the effect factory.
    for (const char* id : {"@ADSR", "@Sampler", "@MidiPadPlayer", "lppres", "", "@gain", "@Nope"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(effects->isRegistered(id));
        EXPECT_EQ(effects->getKey(id), nullptr);
        // A null instrument is enough here, because no module is to be built.
        EXPECT_EQ(effects->createPlugin(id, nullptr, "uid"), nullptr);
        // The diagnostic is read right after the failed call and names the id of that call. For
        // the empty id it ends after the colon and the space.
        EXPECT_EQ(effects->getLastDiagnostic(),
                  std::string("InternalPluginFactory::createPlugin - plugin not registered: ") + id);
    }
    EXPECT_TRUE(effects->isRegistered("@Gain"));
    ASSERT_NE(Dvk::findModuleRecord("@Gain"), nullptr);
    EXPECT_EQ(effects->getKey("@Gain"), &Dvk::findModuleRecord("@Gain")->info);

    // These ids are all registered, but under another kind: a kind's factory does not fall back on
    // the rest of the registry.
    EXPECT_EQ(Dvk::getOscFactory()->createPlugin("@Gain", nullptr, "uid"), nullptr);
    EXPECT_EQ(Dvk::getModulatorFactory()->createPlugin("@Gain", nullptr, "uid"), nullptr);
    EXPECT_EQ(Dvk::getMidiPlayerFactory()->createPlugin("nVel", nullptr, "uid"), nullptr);
    EXPECT_EQ(Dvk::getUtilityFactory()->createPlugin("@ADSR", nullptr, "uid"), nullptr);
    EXPECT_EQ(Dvk::getUtilityFactory()->getLastDiagnostic(),
              "InternalPluginFactory::createPlugin - plugin not registered: @ADSR");
}

TEST(ModuleRegistry, CreatorsTableCoversEveryRegisteredIdOfItsKind) {
    const auto byKind = registeredIdsByKind();
    for (const auto& [kind, ids] : byKind) {
        SCOPED_TRACE(std::string(Dvk::moduleKindName(kind)));
        const auto listed = Dvk::ModuleCreators::typeIds(kind);
        const std::set<std::string> listedSet(listed.begin(), listed.end());
        // The set comparison below would hide a repeated id, so the sizes are compared first:
        // three entries with one repeat make a set of two.
        EXPECT_EQ(listedSet.size(), listed.size()) << "an id is listed twice";
        // Works in both directions: a registered id without a creator fails, and so does a creator
        // whose id is not registered.
        EXPECT_EQ(listedSet, ids);
    }
    // Each kind's look-up finds its own ids only.
    EXPECT_NE(Dvk::ModuleCreators::oscillator("@Sampler"), nullptr);
    EXPECT_EQ(Dvk::ModuleCreators::oscillator("@Gain"), nullptr);
    EXPECT_NE(Dvk::ModuleCreators::effect("@Q6Vocoder"), nullptr);
    EXPECT_EQ(Dvk::ModuleCreators::effect("@ADSR"), nullptr);
    EXPECT_NE(Dvk::ModuleCreators::modulator("nOffVel"), nullptr);
    EXPECT_NE(Dvk::ModuleCreators::midiPlayer("@MidiPadPlayer"), nullptr);
    EXPECT_NE(Dvk::ModuleCreators::utility("@ModMatrixSlot"), nullptr);
    // "@SMO" has the category "Utility" but the kind modulator, and the look-up goes by kind.
    EXPECT_EQ(Dvk::ModuleCreators::utility("@SMO"), nullptr);
}

TEST(ModuleRegistry, ModuleVersionsListEveryTypeWithItsPanelVersion) {
    const picojson::value versions = PluginFactory::get()->getModuleVersions();
    ASSERT_TRUE(versions.is<picojson::object>());
    const auto& members = versions.get<picojson::object>();
    EXPECT_EQ(members.size(), Dvk::moduleRecords().size());
    for (const auto& [id, value] : members) {
        // A version stored as a double would fail here even if it were whole. The type has to be
        // known before get is called, hence the assert.
        ASSERT_TRUE(value.is<int64_t>()) << id;
        // "@SCycle" is the one type with panel version 1. A type added with a version other than 0
        // has to be named here too.
        EXPECT_EQ(value.get<int64_t>(), id == "@SCycle" ? 1 : 0) << id;
    }
    EXPECT_EQ(members.count("@DvkInstrument"), 0u);
}

TEST(ModuleRegistry, ModulesAvailableComparesRequiredPanelVersions) {
    // A requirement is met when the type is registered and its panel version is at least the one
    // asked for. "@SCycle" is at 1, so 1, 0 and -5 pass and 2 does not. An empty object asks for
    // nothing and passes, while a single unmet entry fails the whole set. 9223372036854775807 is
    // the largest int64: cut down to 32 bits it would become -1 and wrongly pass, so the
    // comparison has to keep the full width.
    const struct {
        const char* required;
        bool available;
    } cases[] = {
        {"{}", true},
        {R"({"@SCycle": 1})", true},
        {R"({"@SCycle": 0})", true},
        {R"({"@SCycle": -5})", true},
        {R"({"@SCycle": 2})", false},
        {R"({"@Gain": 0})", true},
        {R"({"@Gain": 1})", false},
        {R"({"@Gain": 0, "@SCycle": 1, "nVel": 0, "@Q6Vocoder": 0, "RosslerLfo": 0})", true},
        {R"({"@Gain": 0, "@NoSuchModule": 0})", false},
        {R"({"@gain": 0})", false},
        {R"({"@DvkInstrument": 0})", false},
        {R"({"@SCycle": 9223372036854775807})", false},
        // Requirements that are no JSON integer are not met.
        {R"({"@SCycle": 1.0})", false},
        {R"({"@SCycle": 1e0})", false},
        {R"({"@SCycle": "1"})", false},
        {R"({"@SCycle": null})", false},
        {R"({"@SCycle": true})", false},
    };
    PluginFactory* registry = PluginFactory::get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        picojson::value required;
        // parse returns an error text, so empty means that the case is valid JSON. The parser
        // reads 1.0 and 1e0 as doubles and not as int64, which is why they count as no integer.
        ASSERT_TRUE(picojson::parse(required, c.required).empty());
        EXPECT_EQ(registry->areModulesAvailable(required.get<picojson::object>()), c.available);
    }
}

TEST(ModuleRegistry, SingletonsAreCreatedOnFirstUseAndRebuiltAfterCleanup) {
    PluginFactory* registry = PluginFactory::get();
    EXPECT_EQ(PluginFactory::get(), registry);
    // existingSingleton only looks the object up, while get creates it when there is none.
    EXPECT_EQ(Halvern::existingSingleton<PluginFactory>(), registry);
    Dvk::EffectFactory* effects = Dvk::getEffectFactory();
    EXPECT_EQ(Dvk::getEffectFactory(), effects);
    EXPECT_NE(Halvern::existingSingleton<Dvk::KindGlobalFactory<Dvk::DvkEffect>>(), nullptr);

    // Unloading runs the cleanup list: every registry singleton goes.
    Halvern::IExecutionner::cleanup(nullptr);
    // These checks have to use existingSingleton, since a getter would bring back what the
    // clean-up has just removed. The pointers registry and effects must not be used from here on.
    EXPECT_EQ(Halvern::existingSingleton<PluginFactory>(), nullptr);
    EXPECT_EQ(Halvern::existingSingleton<Dvk::EffectFactory>(), nullptr);
    EXPECT_EQ(Halvern::existingSingleton<Dvk::KindGlobalFactory<Dvk::DvkEffect>>(), nullptr);
    EXPECT_EQ(Halvern::existingSingleton<Dvk::KindGlobalFactory<Dvk::DvkOsc>>(), nullptr);

    // A kind factory asked for afterwards is created and filled anew.
    Dvk::EffectFactory* again = Dvk::getEffectFactory();
    // The new factory is not compared with the old pointer, because the memory may be reused and
    // the address be the same.
    ASSERT_NE(again, nullptr);
    // Asking for a single kind's factory also brings PluginFactory back.
    EXPECT_NE(Halvern::existingSingleton<PluginFactory>(), nullptr);
    // 119 is the 42 own effects plus the 77 wrapped library effects. Unlike the counts taken from
    // the table, this number and the 6 oscillators below change with every record added to their
    // kind.
    EXPECT_EQ(again->getGlobalFactory()->size(), 119u);
    EXPECT_TRUE(again->isRegistered("@Q6AnimatedReverb"));
    EXPECT_EQ(Dvk::getOscFactory()->getGlobalFactory()->size(), 6u);
}

TEST(ModuleRegistry, InstrumentIdResolvesInBothSpellings) {
    // The type id a saved instrument writes as "path", and the name the constants table gives
    // the instrument of a new project.
    EXPECT_TRUE(PluginFactory::isInstrumentTypeId("@DvkInstrument"));
    EXPECT_TRUE(PluginFactory::isInstrumentTypeId("@DvInstrument"));
    EXPECT_TRUE(PluginFactory::isInstrumentTypeId(Dvk::GlobalCrypt::getConstant(4)));
    // Whichever spelling comes in, the canonical id is the one that saved instruments write.
    EXPECT_EQ(PluginFactory::canonicalTypeId(Dvk::GlobalCrypt::getConstant(4)), "@DvkInstrument");
    EXPECT_EQ(PluginFactory::canonicalTypeId("@DvkInstrument"), "@DvkInstrument");
    // The display name differs from both type ids and is not accepted as one; the list below
    // contains it.
    EXPECT_EQ(PluginFactory::kInstrumentDisplayName, ".DvkInstrument");

    for (const char* other : {"@dvkinstrument", "@DVKINSTRUMENT", "DvkInstrument", "@DvkInstrument ",
                              ".DvkInstrument", "@DvkInstrumen", "", "@Gain", "@Sampler"}) {
        EXPECT_FALSE(PluginFactory::isInstrumentTypeId(other)) << '"' << other << '"';
        // Whatever is not an instrument spelling comes back unchanged, the empty id and the near
        // misses included.
        EXPECT_EQ(PluginFactory::canonicalTypeId(other), other);
    }

    // Neither spelling is a module type, and no module type is an instrument spelling.
    EXPECT_FALSE(PluginFactory::findModuleType("@DvkInstrument").has_value());
    EXPECT_FALSE(PluginFactory::findModuleType("@DvInstrument").has_value());
    // A module type with one of these ids could not be told from the instrument by
    // isInstrumentTypeId.
    for (const Dvk::ModuleRecord& record : Dvk::moduleRecords())
        EXPECT_FALSE(PluginFactory::isInstrumentTypeId(record.info.typeId)) << record.info.typeId;
}

} // namespace ZORV_TEST_FILE
