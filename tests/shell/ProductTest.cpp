// The product in process (the same code the bundle carries): the product class's texts and data
// paths, the processor factory with and without a data pack, its fallback when no engine can be
// created, and a preset change carried through the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <tuple>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Alerts.h"
#include "framework/core/LogLines.h"
#include "framework/core/ParametersDescription.h"
#include "engine/gui/EngineEditor.h"
#include "shell/engineface/EngineParameters.h"
#include "shell/DeferredAlerts.h"
#include "shell/product/ProcessorFactory.h"
#include "shell/product/SilentInstrument.h"
#include "shell/engineface/Zorv.h"
#include "shell/state/StateContainer.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellDisplayTest.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/HostValueTable.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/ExecutablePath.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::engineOf;
using zorv::test::PitchMeter;
using zorv::test::renderNote;
using zorv::test::ProductDataHome;
using zorv::test::ProductTestPack;

// Renders one second of the note and measures channel 0 from 0.3 s to 1.0 s, so the start of the
// note does not disturb the reading. It prepares and releases the processor itself, so hand it one
// that is not already playing. A result of 0 Hz means the meter found no pitch.
double measuredHz(juce::AudioProcessor& processor, int note) {
    processor.prepareToPlay(44100.0, 512);
    const auto audio = renderNote<float>(processor, note, 44100.0, 512, 1.0);
    processor.releaseResources();
    const auto result = PitchMeter(44100.0).measure(zorv::test::window(audio, 0, 44100.0, 0.3, 1.0));
    return result.valid ? result.hz : 0.0;
}

// The oscillator's spectrum as the engine's chunk writes it.
const char* const kFundamentalOnly = "\"levels\":[0.0,1.0,0.0,";
// The position in the array is the harmonic's number: entry 0 is unused here, entry 1 is the
// fundamental and entry 2 the second harmonic. Both strings stop after entry 2, so later harmonics
// are not compared. The match is on text, so a change in how the engine formats its numbers breaks
// these tests too.
const char* const kSecondHarmonicOnly = "\"levels\":[0.0,0.0,1.0,";

// Reads the effect's own chunk, with `false` asking for the whole bank instead of the current
// program. Unlike `getStateInformation`, this gives the text without the container around it, so
// tests can search it or compare two sounds directly.
std::string chunkText(DVKVSTPluginInstance& adapter) {
    juce::MemoryBlock chunk;
    adapter.getChunkData(chunk, false);
    return chunk.toString().toStdString();
}

// Plain, case-sensitive substring search over the messages; titles are not looked at. An empty
// list gives false.
bool anyAlertContains(const std::vector<Halvern::AlertRequest>& alerts, const std::string& text) {
    for (const auto& alert : alerts)
        if (alert.message.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(ProductClass, ParameterTextsOfTheProduct) {
    struct Case {
        int index;
        float value;
        const char* text;
    };
    // Index 28 has four texts spread over 0 to 1, and the nearest one wins: 0.16 * 3 = 0.48 falls
    // to step 0, "Off", while 0.17 * 3 = 0.51 goes to step 1, "Mic 1". The two-way parameters
    // differ exactly at the middle: 0.5 still gives the first text for 17 and 19, but already
    // gives "ON" for the switch at 1.
    const Case cases[] = {
        {28, 0.0f, "Off"},      {28, 1.0f / 3.0f, "Mic 1"}, {28, 2.0f / 3.0f, "Mic 2"}, {28, 1.0f, "Mic 3"},
        {28, 0.16f, "Off"},     {28, 0.17f, "Mic 1"},       {17, 0.5f, "Squash"},       {17, 0.5001f, "Punch"},
        {19, 0.5f, "Diode"},    {19, 0.5001f, "Fold"},      {1, 0.5f, "ON"},            {1, 0.4999f, "OFF"},
        {20, 1.0f, "ON"},       {26, 0.0f, "OFF"},
        // Values the engine never gives stay inside the tables.
        {28, 7.0f, "Mic 3"},    {17, -3.0f, "Squash"},      {28, std::nanf(""), "Off"},
        // Every other index is the engine's.
        {0, 0.5f, ""},          {2, 0.5f, ""},              {29, 1.0f, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dvk::Zorv::productDisplayText(c.index, c.value), c.text) << c.index << " " << c.value;
}

TEST(ProductClass, DataFolderAndDataPackPath) {
    zorv::test::FakeVstHost host;
    struct Case {
        const char* folder;
        const char* name;
        const char* expectedFolder;
        const char* expectedPack;
    };
    // The folder gains a closing slash when it lacks one and does not get a second. The pack path
    // is folder plus name, so an empty name leaves the folder itself, and a name that is an
    // absolute path replaces the folder altogether.
    const Case cases[] = {
        {"/data/Zorv", "data.dvkz", "/data/Zorv/", "/data/Zorv/data.dvkz"},
        {"/data/Zorv/", "data.dvkz", "/data/Zorv/", "/data/Zorv/data.dvkz"},
        {"/data/Zorv", "", "/data/Zorv/", "/data/Zorv/"},
        {"/data/Zorv", "/elsewhere/pack.dvkz", "/data/Zorv/", "/elsewhere/pack.dvkz"},
    };
    // The test creates none of these folders, so alerts about a pack that cannot be opened are
    // caught here while the paths are checked.
    Halvern::ScopedAlertCapture alerts;
    for (const Case& c : cases) {
        // There is no matching delete: the `effClose` call below ends the wrapper's life, as is
        // usual for VST 2 effects. Neither `wrapper` nor `effect` may be used after it.
        auto* wrapper = new Dvk::EngineVstWrapper(zorv::test::FakeVstHost::callback(), c.folder, c.name);
        EXPECT_EQ(wrapper->getDataFolder(), c.expectedFolder) << c.folder;
        EXPECT_EQ(wrapper->getDataFilePath(), c.expectedPack) << c.folder << " " << c.name;
        AEffect* effect = wrapper->getAeffect();
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
}

// A pack whose parameter list is missing or damaged runs, and its editor's notice says what
// the host lost; a clean pack has no notice.
TEST(ProductClass, AMissingOrDamagedParameterListIsInTheEditorsNotice) {
    // `notice` lists fragments that must all occur in the editor's notice. An empty list is
    // stricter: it demands that there be no notice at all.
    struct Case {
        const char* name;
        const char* parameters;  // null: the pack's own
        std::vector<std::string> notice;
    };
    // "missing" is made by writing an empty file, which the notice treats the same as an absent
    // one. "damaged" is cut off inside its second entry, so the parser has read one complete
    // parameter before it meets the syntax error.
    const Case cases[] = {
        {"clean", nullptr, {}},
        {"missing", "", {"parameters.json in ", "data.dvkz: empty or missing"}},
        {"damaged", R"({"p": [{"id": "level", "n": "Level"}, {"id": "pan", )",
         {"parameters.json in ", "data.dvkz is damaged (", "syntax error", "the host sees "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTestPack pack;
        if (c.parameters != nullptr)
            pack.write("parameters.json", c.parameters);
        Halvern::ScopedAlertCapture alerts;
        // No path is passed in, so the product finds the pack through the data home that `pack`
        // has set up. The pack and its altered parameter list must therefore be in place before
        // this line.
        auto* product = new Dvk::Zorv(zorv::test::FakeVstHost::callback());
        auto* editor = dynamic_cast<Dvk::EngineEditor*>(product->getEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(product->isInert());
        // The fragments are looked up one by one, which leaves the wording and paths between them
        // free to vary.
        for (const std::string& part : c.notice)
            EXPECT_NE(editor->getNotice().find(part), std::string::npos) << editor->getNotice();
        // With no fragments the loop above checks nothing, so the clean case needs this exact
        // comparison.
        if (c.notice.empty()) {
            EXPECT_EQ(editor->getNotice(), "");
        }
        AEffect* effect = product->getAeffect();
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
}

// The host-facing list takes at most kMaxHostParameters entries; the rest are refused with one
// log line.
TEST(ProductClass, TheHostParameterListKeepsToItsBudget) {
    std::string text = "[";
    // Builds a bare JSON array of 5000 objects that carry just a name, "P0" to "P4999", so a name
    // tells which position it came from.
    for (int i = 0; i < 5000; ++i)
        text += (i == 0 ? "" : ",") + std::string(R"({"n": "P)") + std::to_string(i) + "\"}";
    text += "]";
    Halvern::ScopedLogCapture log;
    const Dvk::EngineParameters list(Dvk::EngineParameters::FromText{}, text);
    EXPECT_EQ(list.getNumParameters(), Halvern::kMaxHostParameters);
    // With a limit of 4096, index 4095 is the last one kept and 4096 the first refused. Asking for
    // a refused index gives an empty name, not an error. The log line's 904 is 5000 - 4096.
    EXPECT_EQ(list.getParameterName(4095), "P4095");
    EXPECT_EQ(list.getParameterName(4096), "");
    // Exactly one line for 904 refused entries: the refusal is reported as a sum, so an oversized
    // list cannot flood the log.
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.hasLineWith({"parameters.json", "5000 parameters; the first 4096 are used and the other 904 refused"}))
        << log.text();
}

// The pack is constructed first because the factory takes no path and looks in the data home that
// is current when it runs. The checks then go from the adapter down to the engine and back up to
// the parameters a host sees.
TEST(ProcessorFactory, BuildsTheEngineFromTheDataPack) {
    ProductTestPack pack;
    // The deferred alerts outlive a single test and taking them empties the list. Without this
    // call, alerts left by an earlier test would fail the emptiness check below.
    takeDeferredAlerts();
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(adapter->isInitialised());
    // A VST 2 host callback receives the effect, not the adapter, so the adapter's address is kept
    // in the effect's reserved field to lead back to it.
    EXPECT_EQ(adapter->getEffect()->resvd2, reinterpret_cast<VstIntPtr>(adapter.get()));
    EXPECT_TRUE(takeDeferredAlerts().empty());

    Dvk::EngineVst* engine = engineOf(*adapter);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine->getInstrument(), nullptr);
    EXPECT_EQ(engine->getVersionText(), "1.2.5.bc040bf");
    EXPECT_EQ(engine->getDataFolder(), pack.dataFolder() + "/");
    EXPECT_EQ(engine->getDataFilePath(), pack.packFolder());

    // The parameter list of the pack, with the product's text for index 1.
    ASSERT_EQ(adapter->getParameters().size(), 3);
    EXPECT_EQ(adapter->getVstParameter(0)->getName(64), "Level");
    EXPECT_EQ(adapter->getVstParameter(1)->getName(64), "Pan Switch");
    EXPECT_TRUE(adapter->getVstParameter(0)->isAutomatable());
    EXPECT_FALSE(adapter->getVstParameter(2)->isAutomatable());
    // The current value has the effect's text; any value's text is its decimal one (the effect
    // describes no parameter structure); showing it sets nothing.
    adapter->getVstParameter(1)->setValue(0.2f);
    // Index 1 switches at 0.5, so 0.2 and 0.8 lie on either side of the threshold and the text
    // must follow the value just set.
    EXPECT_EQ(adapter->getVstParameter(1)->getCurrentValueAsText(), "OFF");
    adapter->getVstParameter(1)->setValue(0.8f);
    EXPECT_EQ(adapter->getVstParameter(1)->getCurrentValueAsText(), "ON");
    EXPECT_EQ(adapter->getVstParameter(1)->getText(0.25f, 64), "0.25");
    EXPECT_FLOAT_EQ(adapter->getVstParameter(1)->getValue(), 0.8f);
}

TEST(ProcessorFactory, RendersA4At440Hz) {
    ProductTestPack pack;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    // One cent at 440 Hz is about 0.25 Hz, so this catches small tuning errors as well as a wrong
    // sample rate or octave. The 0 Hz that `measuredHz` returns for an unpitched sound is far
    // outside the tolerance.
    EXPECT_NEAR(PitchMeter::cents(measuredHz(*adapter, 69), 440.0), 0.0, 1.0);
}

TEST(ProcessorFactory, WithoutADataPackTheEngineIsInertAndTheAlertIsKept) {
    ProductDataHome home;
    takeDeferredAlerts();
    // Alerts can go two ways: shown at once, which this capture counts, or deferred, which
    // `takeDeferredAlerts` returns. A plug-in being scanned or loaded by a host must not open a
    // window, so the first count has to stay at zero.
    Halvern::ScopedAlertCapture shown;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    // Nothing was shown during creation; the reason is kept for the editor.
    EXPECT_EQ(shown.count(), 0u);
    // Taking the alerts also removes them, so the result is held in a local for the checks that
    // follow.
    const auto kept = takeDeferredAlerts();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().title, "Dravik Engine");
    EXPECT_TRUE(anyAlertContains(kept, home.packFolder())) << kept.front().message;

    // The engine object exists but holds no instrument. Code that reaches the instrument through
    // the engine has to allow for null in this state.
    EXPECT_EQ(engineOf(*adapter)->getInstrument(), nullptr);
    // The product's face, built in: its parameter list and channels (see the face tests below).
    EXPECT_EQ(adapter->getParameters().size(), 31);
    EXPECT_EQ(adapter->getTotalNumInputChannels(), 0);
    EXPECT_EQ(adapter->getTotalNumOutputChannels(), 2);
    adapter->prepareToPlay(44100.0, 512);
    const auto audio = renderNote<float>(*adapter, 69, 44100.0, 512, 0.2);
    // The threshold is 0.0 and -1 means no sample was above it, so the output must be exactly
    // silent, not merely quiet.
    EXPECT_EQ(zorv::test::firstSoundingSample(audio, 0, 0.0), -1);
    adapter->releaseResources();
}

TEST(ProcessorFactory, WithADamagedDataPackTheEngineIsInertAndTheAlertIsKept) {
    ProductDataHome home;
    // `fopen` creates the file but not the folders above it.
    std::filesystem::create_directories(home.dataFolder());
    {
        // Despite its name, `packFolder()` is used here as the path of a file. Unlike the test
        // without a pack, the file exists and can be opened, so the failure comes from its
        // content. It is closed before the engine is created, so the engine reads the complete
        // text.
        std::FILE* file = std::fopen(home.packFolder().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("DVK!not really a pack", file);
        std::fclose(file);
    }
    takeDeferredAlerts();
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(engineOf(*adapter)->getInstrument(), nullptr);
    const auto kept = takeDeferredAlerts();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().title, "Dravik Engine");
}

// Has the shape of a VST 2 entry point but yields no effect, which forces the factory into its
// fallback.
AEffect* noEffect(audioMasterCallback) {
    return nullptr;
}

// The data pack is present and intact, so the null effect is the sole cause of the fallback. The
// same reason text must reach both the deferred alert and the instrument that replaces the engine.
TEST(ProcessorFactory, AnEngineThatCannotBeCreatedGivesASilentInstrumentThatSaysWhy) {
    ProductTestPack pack;
    takeDeferredAlerts();
    Halvern::ScopedAlertCapture shown;
    auto processor = createProductProcessor(&noEffect, kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(processor, nullptr);
    auto* silent = dynamic_cast<SilentInstrument*>(processor.get());
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->getName(), "Zorv Synth");
    EXPECT_TRUE(silent->getReason().contains(pack.packFolder())) << silent->getReason();
    EXPECT_EQ(shown.count(), 0u);
    const auto kept = takeDeferredAlerts();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().message, silent->getReason().toStdString());

    // A stereo instrument that plays silence.
    EXPECT_EQ(silent->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(silent->acceptsMidi());
    juce::AudioBuffer<float> block(2, 64);
    // The block starts at 0.5 so that a processor which leaves its buffer untouched fails. Silence
    // has to be written, even with a note-on in the MIDI buffer.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(block.getWritePointer(ch), 0.5f, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    silent->processBlock(block, midi);
    EXPECT_EQ(block.getMagnitude(0, 64), 0.0f);

    // A state restored while the engine is missing is saved back unchanged.
    const char saved[] = "CcnK....a project's state";
    // `sizeof` counts the closing zero, so 26 bytes go in and the same 26 must come out. The text
    // is not a complete state container, which shows that the bytes are kept as they are and not
    // read and rebuilt.
    silent->setStateInformation(saved, sizeof(saved));
    juce::MemoryBlock again;
    silent->getStateInformation(again);
    EXPECT_EQ(again, juce::MemoryBlock(saved, sizeof(saved)));

    // Its editor shows the reason.
    std::unique_ptr<juce::AudioProcessorEditor> editor(silent->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    // The caller owns the editor, and the processor still points to it as its active editor. JUCE
    // requires this call before the editor is destroyed, which happens when the `unique_ptr`
    // leaves scope.
    silent->editorBeingDeleted(editor.get());
}

TEST(ProcessorFactory, APresetChangeSurvivesTheSavedState) {
    ProductTestPack pack;
    juce::MemoryBlock state;
    {
        // This adapter is gone before the second one is built, so the preset can reach the new
        // instance through the saved bytes alone.
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        Dvk::EngineVst* engine = engineOf(*adapter);
        // Fixes the starting sound first; otherwise finding the second harmonic later would not
        // prove that the preset changed anything.
        ASSERT_NE(chunkText(*adapter).find(kFundamentalOnly), std::string::npos);
        // Although the call is named as queued, the chunk read on the next line must already hold
        // the new preset.
        engine->loadPresetQueued("Octave.dvkp", engine->getProject()->getExpansion(0), false);
        ASSERT_NE(chunkText(*adapter).find(kSecondHarmonicOnly), std::string::npos);
        adapter->getStateInformation(state);
    }
    auto restored = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(restored, nullptr);
    // A new instance starts from the default sound again, so the second harmonic found after the
    // restore comes from the state.
    EXPECT_NE(chunkText(*restored).find(kFundamentalOnly), std::string::npos);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NE(chunkText(*restored).find(kSecondHarmonicOnly), std::string::npos);
    juce::MemoryBlock again;
    restored->getStateInformation(again);
    // Saving right after restoring must give identical bytes, so opening and saving a project
    // repeatedly does not alter its state.
    EXPECT_EQ(again, state);
}

// ---- the product without its data pack ----------------------------------------------------------

// A data home holding the built factory pack.
class FactoryDataHome : public ProductDataHome {
public:
    // The base class has set up the home by the time this body runs, so both paths are valid. The
    // pack is copied, which leaves the built file untouched. `copy_file` throws if the source is
    // missing or the target exists, so a bad setup stops the test at once.
    FactoryDataHome() {
        std::filesystem::create_directories(dataFolder());
        std::filesystem::copy_file(ZORV_DATA_PACK, packFolder());
    }
};

// Every value a host sets on the factory pack's parameters comes back bit for bit from the
// state the shell saves, in a new instance: tiny and subnormal values, values just below 0.1,
// both ends, stepped parameters between their steps, and the parameters whose module the
// preset lacks.
TEST(ProductState, EveryHostValueRoundTripsBitExact) {
    FactoryDataHome home;
    const std::vector<float>& values = zorv::test::hostValueTable();
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    // The count comes from the effect, so the loops cover the effect's own parameters even if the
    // adapter's list holds an extra one, such as a bypass.
    const int count = adapter->getEffect()->numParams;
    // Guards against a pass on a tiny list: the small test pack has just 3 parameters, the factory
    // pack more than 20.
    ASSERT_GT(count, 20);
    for (size_t round = 0; round < 2; ++round) {
        std::vector<float> set(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // The second round shifts the table by five, so parameter 3 takes entry 3 and then
            // entry 8. The modulo wraps around when there are more parameters than table entries.
            set[static_cast<size_t>(i)] = values[(static_cast<size_t>(i) + round * 5) % values.size()];
            adapter->getParameters()[i]->setValue(set[static_cast<size_t>(i)]);
        }
        juce::MemoryBlock state;
        adapter->getStateInformation(state);
        auto restored = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(restored, nullptr);
        restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        for (int i = 0; i < count; ++i) {
            const float back = restored->getParameters()[i]->getValue();
            const float expected = set[static_cast<size_t>(i)];
            // Compares the bytes because `==` would accept -0.0 for 0.0. The hexfloat output shows
            // the exact bits, where decimal text could print two different values alike.
            EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0)
                << restored->getParameters()[i]->getName(64) << ": set " << std::hexfloat << expected << ", restored "
                << back;
        }
    }
}

// The engine describes no parameter structure, so every host parameter is continuous with the
// default 0, whatever modules the preset has (Nylon Pluck has no wavetable oscillator); the
// text of a value other than the current one is its decimal text, and a typed text is read as
// that number.
TEST(ProductState, ParametersAreContinuousWithDefaultZeroThroughPresets) {
    FactoryDataHome home;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    Dvk::EngineVst* engine = engineOf(*adapter);
    // The presets are loaded one after another into the same adapter, so the parameter objects the
    // host already holds must keep these properties across each change.
    for (const char* preset : {"Nylon Pluck.dvkp", "Acid Bass.dvkp", "Init.dvkp"}) {
        engine->loadPresetQueued(preset, engine->getProject()->getExpansion(0), false);
        for (auto* parameter : adapter->getParameters()) {
            // The bypass is an on/off parameter of the adapter, so the continuous-value rules do
            // not apply to it.
            if (parameter == adapter->getBypassParameter())
                continue;
            SCOPED_TRACE(preset + std::string(": ") + parameter->getName(64).toStdString());
            EXPECT_FALSE(parameter->isDiscrete());
            EXPECT_FALSE(parameter->isBoolean());
            // JUCE uses this default step count to mark a parameter as continuous.
            EXPECT_EQ(parameter->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
            EXPECT_EQ(parameter->getDefaultValue(), 0.0f);
            EXPECT_EQ(parameter->getText(0.25f, 64), "0.25");
            // The number at the start is taken as the value itself. The unit behind it is ignored,
            // and no conversion from decibels takes place.
            EXPECT_FLOAT_EQ(parameter->getValueForText("0.7 dB"), 0.7f);
        }
    }
}

// What a host can use to recognise a plug-in. The channel counts start at -1, which no real layout
// has, so a Face that was not filled in cannot equal one read from an adapter.
struct Face {
    int32_t id = 0;
    int inputs = -1;
    int outputs = -1;
    juce::String version;
    juce::StringArray parameterNames;
    // The names are compared in order, because hosts address VST 2 parameters by index: two
    // swapped names are a different face.
    bool operator==(const Face& other) const {
        return id == other.id && inputs == other.inputs && outputs == other.outputs && version == other.version &&
               parameterNames == other.parameterNames;
    }
};

Face faceOf(DVKVSTPluginInstance& adapter) {
    Face face;
    face.id = adapter.getEffect()->uniqueID;
    face.inputs = adapter.getTotalNumInputChannels();
    face.outputs = adapter.getTotalNumOutputChannels();
    face.version = adapter.getVersionText();
    for (auto* parameter : adapter.getParameters())
        face.parameterNames.add(parameter->getName(64));
    return face;
}

// A host that meets the plug-in without its data pack must see the same plug-in (identity,
// channel layout, version, parameter list), or it may remap the track.
TEST(ProductWithoutItsPack, ShowsTheFaceOfTheProduct) {
    Face withPack;
    {
        // The inner scope ends this data home before the loop sets up its own, so the factory pack
        // cannot be found there. `withPack` holds plain copies and stays valid after the adapter
        // is gone.
        FactoryDataHome home;
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        // Makes sure the reference face comes from a loaded pack. If loading had failed, the loop
        // would compare the built-in face with itself and pass.
        ASSERT_NE(engineOf(*adapter)->getInstrument(), nullptr);
        withPack = faceOf(*adapter);
    }
    ASSERT_EQ(withPack.id, static_cast<int32_t>(0x5A727653));  // 'ZrvS'
    ASSERT_EQ(withPack.parameterNames.size(), 31);

    // Both failures are run because a missing file and an unreadable one can take different paths,
    // yet must end in the same face.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged pack" : "no pack");
        ProductDataHome home;
        if (damaged) {
            std::filesystem::create_directories(home.dataFolder());
            std::FILE* file = std::fopen(home.packFolder().c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("DVK!not really a pack", file);
            std::fclose(file);
        }
        takeDeferredAlerts();
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(engineOf(*adapter)->getInstrument(), nullptr);
        EXPECT_TRUE(engineOf(*adapter)->isInert());
        EXPECT_TRUE(faceOf(*adapter) == withPack)
            << faceOf(*adapter).version << " / " << withPack.version << ", "
            << faceOf(*adapter).parameterNames.joinIntoString(",");
        EXPECT_FALSE(takeDeferredAlerts().empty()) << "the reason is still told";
        // It plays silence.
        adapter->prepareToPlay(44100.0, 512);
        const auto audio = renderNote<float>(*adapter, 69, 44100.0, 512, 0.1);
        EXPECT_EQ(zorv::test::firstSoundingSample(audio, 0, 0.0), -1);
        adapter->releaseResources();
    }
}

// A session saved with the pack, opened and saved again while the pack is missing, still holds
// its sound when the pack is back.
TEST(ProductWithoutItsPack, KeepsTheSessionStateVerbatim) {
    juce::MemoryBlock saved;
    std::string soundWithPack;
    {
        FactoryDataHome home;
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        Dvk::EngineVst* engine = engineOf(*adapter);
        engine->loadPresetQueued("Sub Bass.dvkp", engine->getProject()->getExpansion(0), false);
        // Moves a parameter away from the preset's value, so that merely reloading the preset by
        // name would not reproduce the saved sound.
        engine->setParameter(0, 0.3f);
        adapter->getStateInformation(saved);
        soundWithPack = chunkText(*adapter);
    }
    juce::MemoryBlock savedWithoutPack;
    {
        ProductDataHome home;
        takeDeferredAlerts();
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        juce::MemoryBlock empty;
        // Taken before anything is restored, this small state shows that the full one returned
        // later comes from `setStateInformation`.
        adapter->getStateInformation(empty);
        EXPECT_LT(empty.getSize(), 300u) << "nothing restored yet: the empty state";
        adapter->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        adapter->getStateInformation(savedWithoutPack);
        // Without a pack the engine cannot interpret the state, so it has to hand back the bytes
        // it was given. Writing its own empty state here would wipe the user's sound from the
        // project.
        EXPECT_EQ(savedWithoutPack, saved);
        juce::MemoryBlock program;
        adapter->getCurrentProgramStateInformation(program);
        EXPECT_GT(program.getSize(), 60u);
    }
    FactoryDataHome home;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    // Restores the copy that passed through the engine without a pack, not the first one, so the
    // whole chain is tested.
    adapter->setStateInformation(savedWithoutPack.getData(), static_cast<int>(savedWithoutPack.getSize()));
    EXPECT_EQ(engineOf(*adapter)->getInstrument()->getPresetName(), "Sub Bass");
    EXPECT_TRUE(chunkText(*adapter) == soundWithPack);
}

// Another plug-in's bank is not applied: the state stays and an alert says whose bank it was.
TEST(ProductState, ABankOfAnotherPluginIsRefusedAndTheStateKept) {
    FactoryDataHome home;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    Dvk::EngineVst* engine = engineOf(*adapter);
    // Sets a value that differs from the default 0, so an unwanted reset would be seen as well as
    // an applied foreign value.
    engine->setParameter(0, 0.3f);
    juce::MemoryBlock ours;
    adapter->getStateInformation(ours);
    const std::string before = chunkText(*adapter);

    // The same container with another plug-in's id, once as a chunk bank and once as a bank of
    // parameter values that would move Level.
    juce::MemoryBlock foreign(ours);
    auto* bytes = static_cast<uint8_t*>(foreign.getData());
    // Byte 16 of the bank header holds the plug-in id in big-endian order. The rest of this copy
    // stays a valid bank of ours, so the id is the one ground for refusing it.
    StateContainer::writeBigEndian(bytes + 16, 0x4F746872u);  // 'Othr'
    // The size is 156 bytes of bank header, 56 of program header and 12 parameters of 4 bytes, 260
    // in total. The program header starts at 156 and repeats the field offsets of the bank header:
    // magic at 0, type at 8, version at 12, id at 16 and count at 24.
    std::vector<uint8_t> values(156 + 56 + 4 * 12, 0);
    // Copies exactly four characters and leaves out the closing zero, which would otherwise spill
    // into the next field.
    const auto put = [&](size_t at, const char* text) { std::memcpy(values.data() + at, text, 4); };
    put(0, "CcnK");
    put(8, "FxBk");
    StateContainer::writeBigEndian(values.data() + 12, 1);
    StateContainer::writeBigEndian(values.data() + 16, 0x4F746872u);
    StateContainer::writeBigEndian(values.data() + 24, 1);
    put(156, "CcnK");
    put(156 + 8, "FxCk");
    StateContainer::writeBigEndian(values.data() + 156 + 12, 1);
    StateContainer::writeBigEndian(values.data() + 156 + 16, 0x4F746872u);
    StateContainer::writeBigEndian(values.data() + 156 + 24, 12);
    StateContainer::writeBigEndian(values.data() + 156 + 56, 0x3F800000u);  // Level 1.0

    for (const auto& [what, data, size] :
         {std::tuple<const char*, const void*, int>{"chunk bank", foreign.getData(), int(foreign.getSize())},
          std::tuple<const char*, const void*, int>{"value bank", values.data(), int(values.size())}}) {
        SCOPED_TRACE(what);
        // Created anew in each pass, so the count of one below applies to each bank separately.
        Halvern::ScopedAlertCapture alerts;
        adapter->setStateInformation(data, size);
        EXPECT_TRUE(chunkText(*adapter) == before) << "the state changed";
        // Had the value bank been applied, this would read 1.0. Asking the engine as well as
        // comparing the chunk covers both the live value and the saved form.
        EXPECT_FLOAT_EQ(engine->getParameter(0), 0.3f);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_NE(alerts.alerts()[0].message.find("another plug-in (id 'Othr', this one is 'ZrvS')"),
                  std::string::npos)
            << alerts.alerts()[0].message;
    }
    // Its own bank still loads.
    adapter->setStateInformation(ours.getData(), static_cast<int>(ours.getSize()));
    EXPECT_TRUE(chunkText(*adapter) == before);
}

} // namespace
