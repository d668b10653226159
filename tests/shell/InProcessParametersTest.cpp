// Host parameters of the in-process host, the parameter structure and the host-facing
// parameter list read from "parameters.json".
#include <gtest/gtest.h>

#include <atomic>

#include "framework/core/Alerts.h"
#include "shell/engineface/EngineParameters.h"
#include "shell/VSTXMLInfo.h"
#include "tests/shell/InProcessHostTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::InstrumentScope;
using zorv::test::TestInstrument;

// Without a parameter structure the host has only what the effect itself tells it, so the
// parameters count as continuous, and names, label and the automation flag come from the effect's
// side.
TEST(InProcessParameters, OneHostParameterPerEngineParameter) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    const auto& parameters = host->getParameters();
    ASSERT_EQ(parameters.size(), 3);
    const char* names[] = {"Gain", "Detune", "Mode"};
    for (int i = 0; i < 3; ++i) {
        auto* p = host->getVstParameter(i);
        ASSERT_NE(p, nullptr);
        // The ID is the parameter's index as text, "0" to "2", so a change in the order of the
        // engine's parameters would change what a saved ID refers to.
        EXPECT_EQ(p->getParameterID(), juce::String(i));
        EXPECT_EQ(p->getName(2), names[i]);  // not cut to the limit
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_FALSE(p->isDiscrete());
        EXPECT_FALSE(p->isBoolean());
        EXPECT_FALSE(p->isMetaParameter());
        // Without a parameter-structure description the default is 0.
        EXPECT_EQ(p->getDefaultValue(), 0.0f);
    }
    EXPECT_TRUE(host->getVstParameter(0)->isAutomatable());
    EXPECT_FALSE(host->getVstParameter(1)->isAutomatable());  // "cba": false
    EXPECT_EQ(host->getVstParameter(0)->getLabel(), "dB");
    // There are three parameters, so 3 is one past the end. An index on either side of the list
    // gives null, and callers have to check for it.
    EXPECT_EQ(host->getVstParameter(3), nullptr);
    EXPECT_EQ(host->getVstParameter(-1), nullptr);
}

TEST(InProcessParameters, ValuesAndDisplayTextsComeFromTheEffect) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    auto* gain = host->getVstParameter(0);
    EXPECT_EQ(gain->getValue(), 0.5f);
    EXPECT_EQ(gain->getCurrentValueAsText(), "50 %");
    // The log is cleared so that only the two calls below are counted. The second sets the value
    // the parameter already has and is held back before the effect, which leaves one call.
    TestInstrument::log().clear();
    gain->setValue(0.25f);
    gain->setValue(0.25f);
    EXPECT_EQ(TestInstrument::log().setParameterCalls, 1);
    EXPECT_EQ(gain->getCurrentValueAsText(), "25 %");
    // The number at the start of the text is read and the unit after it ignored.
    EXPECT_FLOAT_EQ(gain->getValueForText("0.7 dB"), 0.7f);
    // The text of a given value is the plain number, here 0.125 as "0.12". Only the text of the
    // current value comes from the effect with its percent sign.
    EXPECT_EQ(gain->getText(0.125f, 4), "0.12");
}

TEST(InProcessParameters, OverlongDisplayTextsAreReadWithinTheBuffer) {
    InstrumentScope scope;
    // The configuration holds a bare pointer to these characters, so the string is static and
    // stays valid for as long as the pointer can be read.
    static const std::string longText(300, 'z');
    TestInstrument::config().displayText = longText.c_str();
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    // Of the 300 characters exactly the first 256 come back, so reading stops at a limit of its
    // own and not at the end of the effect's text.
    EXPECT_EQ(host->getVstParameter(0)->getCurrentValueAsText(), juce::String(std::string(256, 'z')));
}

// What a host hears of one parameter.
struct HeardParameter final : juce::AudioProcessorParameter::Listener {
    // Values and gestures go into separate lists. Each list keeps its own order, but a test cannot
    // tell from them whether a value came before or after a gesture.
    void parameterValueChanged(int index, float value) override { changes.push_back({index, value}); }
    void parameterGestureChanged(int index, bool starting) override { gestures.push_back({index, starting}); }
    std::vector<std::pair<int, float>> changes;
    std::vector<std::pair<int, bool>> gestures;
};

TEST(InProcessParameters, AutomationAndGesturesFromTheEffectReachHostListeners) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    HeardParameter listener;
    auto* gain = host->getVstParameter(0);
    gain->addListener(&listener);
    AEffect* effect = host->getEffect();
    // fromAEffect gives the AudioEffect behind the C structure. The static cast to AudioEffectX is
    // unchecked and holds only because the test instrument derives from that class.
    auto* instrument = static_cast<AudioEffectX*>(AudioEffect::fromAEffect(effect));
    // A drag in the effect's own editor looks like this: begin, values, end. The calls go from the
    // effect to the host, the opposite way to setValue.
    instrument->beginEdit(0);
    instrument->setParameterAutomated(0, 0.75f);
    instrument->endEdit(0);
    instrument->beginEdit(7);  // no such parameter: nothing happens
    // The parameter keeps a plain pointer to the listener, a local that is destroyed before the
    // host, so it has to be taken off first.
    gain->removeListener(&listener);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].second, 0.75f);
    // One start and one end for index 0, and nothing for index 7, which lies outside the three
    // parameters.
    EXPECT_EQ(listener.gestures, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
}

// A preset loaded in the effect (its values change, then it asks for a display update) reaches
// the host as the new values and a display update, without a gesture: the user moved nothing,
// and a host in Touch or Latch mode records a gesture as automation.
TEST(InProcessParameters, APresetLoadedInTheEffectReachesHostListenersWithoutGestures) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    HeardParameter listener;
    struct Display final : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
            // Once set, the flag stays set: a later notification about something else must not
            // clear it before the pumping thread has looked.
            infoChanged = infoChanged || details.parameterInfoChanged;
        }
        std::atomic<bool> infoChanged{false};
    } display;
    auto* gain = host->getVstParameter(0);
    gain->addListener(&listener);
    host->addListener(&display);
    AEffect* effect = host->getEffect();
    auto* instrument = static_cast<AudioEffectX*>(AudioEffect::fromAEffect(effect));
    // Calling the effect directly goes round the host parameter, so the host learns of the new
    // value only through the display update that follows.
    effect->setParameter(effect, 0, 0.125f); // the preset's value, set inside the effect
    instrument->updateDisplay();
    // The update may arrive through the message loop, so the loop is turned until the listener has
    // heard of it. Only then are the listeners removed and the recorded values compared.
    zorv::test::pumpUntil(display.infoChanged);
    host->removeListener(&display);
    gain->removeListener(&listener);
    // One entry means that the change is reported once, with the value the effect holds after the
    // update.
    EXPECT_EQ(listener.changes, (std::vector<std::pair<int, float>>{{0, 0.125f}}));
    EXPECT_EQ(listener.gestures, (std::vector<std::pair<int, bool>>{}));
    EXPECT_EQ(gain->getValue(), 0.125f);
}

TEST(InProcessParameters, BypassParameterTexts) {
    InstrumentScope scope;
    // The effect has to offer its bypass before the host is created, since the host parameter for
    // it is made along with the host.
    TestInstrument::config().supportsBypass = true;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    auto* bypass = host->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
    EXPECT_EQ(bypass->getNumSteps(), 2);
    EXPECT_TRUE(bypass->isBoolean());
    // The words are matched without regard to case, and a number other than 0 counts as on. Text
    // that is neither, such as "maybe" below, counts as off.
    for (const char* on : {"yes", "2", "On", "TRUE"})
        EXPECT_EQ(bypass->getValueForText(on), 1.0f) << on;
    for (const char* off : {"0", "off", "No", "maybe"})
        EXPECT_EQ(bypass->getValueForText(off), 0.0f) << off;
    // Anything but (approximately) 0 is on.
    for (const float v : {1.0f, 0.3f, 1.0e-6f})
        EXPECT_EQ(bypass->getText(v, 10), "On") << v;
    // 1.0e-39 is smaller than the smallest normal float, about 1.2e-38, and counts as 0, whereas
    // 1.0e-6 above is already on.
    for (const float v : {0.0f, -0.0f, 1.0e-39f})
        EXPECT_EQ(bypass->getText(v, 10), "Off") << v;
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(bypass);
    ASSERT_NE(hosted, nullptr);
    // The bypass is not one of the effect's numbered parameters, so it has no index to serve as an
    // ID.
    EXPECT_TRUE(hosted->getParameterID().isEmpty());
    bypass->setValue(1.0f);
    EXPECT_EQ(TestInstrument::log().bypassCalls.back(), 1);
    bypass->setValue(0.0f);
    EXPECT_EQ(TestInstrument::log().bypassCalls.back(), 0);
    // The bypass knows two states only. 0.3 reaches the effect as 1, and the parameter then reads
    // back 1.0 and not 0.3.
    bypass->setValue(0.3f);
    EXPECT_EQ(TestInstrument::log().bypassCalls.back(), 1);
    EXPECT_EQ(bypass->getValue(), 1.0f);
}

// A module that carries a parameter structure: names, short names, switches and value types.
TEST(InProcessParameters, ParameterStructureGivesNamesAndValueTexts) {
    InstrumentScope scope;
    // The module is made by hand so that its structure can be filled in before createForModule,
    // which has to find it there when it builds the parameters.
    ModuleHandle::Ptr module = new ModuleHandle(juce::File(), &zorv::test::testInstrumentMain);
    module->vstXml = juce::parseXML(R"(<VSTPluginProperties><VSTParametersStructure>
        <ValueType name="shape"><Entry name="Sine"/><Entry name="Saw"/><Entry name="Square"/></ValueType>
        <Param id="0" name="Cutoff Frequency" shortName="Cutoff, Cut,," label="Hz" defaultValue="0.25"/>
        <Group name="G"><Param id="1" name="Shape" type="shape" numberOfStates="3"/>
          <Param id="2" name="Mode" type="switch"/></Group>
      </VSTParametersStructure></VSTPluginProperties>)");
    auto host = DVKVSTPluginInstance::createForModule(module, 512, {}, "RWD37", 44100.0);
    ASSERT_NE(host, nullptr);
    auto* cutoff = host->getVstParameter(0);
    // The longest name within the limit wins. The full name has 16 characters, "Cutoff" 6 and
    // "Cut" 3, so a limit of 5 gives "Cut". Nothing fits 2, and then the first short name is
    // returned uncut. The empty pieces after the last commas are dropped, or an empty name would
    // fit.
    EXPECT_EQ(cutoff->getName(100), "Cutoff Frequency");
    EXPECT_EQ(cutoff->getName(5), "Cut");
    EXPECT_EQ(cutoff->getName(2), "Cutoff");
    EXPECT_EQ(cutoff->getLabel(), "Hz");
    EXPECT_EQ(cutoff->getDefaultValue(), 0.25f);

    auto* shape = host->getVstParameter(1);
    EXPECT_EQ(shape->getNumSteps(), 3);
    EXPECT_TRUE(shape->isDiscrete());
    EXPECT_EQ(shape->getAllValueStrings(), juce::StringArray({"Sine", "Saw", "Square"}));
    // Three entries without values split 0 to 1 into thirds. 0.5 lies in the second, "Saw", and
    // 1.0 belongs to the last. The value given back for "Saw" is 0.5 again, so text and value
    // agree in both directions.
    EXPECT_EQ(shape->getText(0.5f, 100), "Saw");
    EXPECT_EQ(shape->getText(1.0f, 100), "Square");
    EXPECT_FLOAT_EQ(shape->getValueForText("Saw"), 0.5f);
    // Labels match exactly; any other text is read as a number.
    EXPECT_FLOAT_EQ(shape->getValueForText("saw"), 0.0f);
    EXPECT_FLOAT_EQ(shape->getValueForText("0.75"), 0.75f);

    auto* mode = host->getVstParameter(2);
    EXPECT_TRUE(mode->isBoolean());
    EXPECT_EQ(mode->getNumSteps(), 2);
    // Unlike the bypass, where 0.3 is on, a switch from the structure still reads "Off" at 0.4.
    EXPECT_EQ(mode->getText(0.4f, 10), "Off");
    EXPECT_EQ(mode->getValueForText("TRUE"), 1.0f);
    EXPECT_EQ(mode->getValueForText("maybe"), 0.0f);
}

TEST(VSTXMLInfoTest, EntriesWithoutValuesShareTheRangeAndTemplatesComputeIds) {
    const auto xml = juce::parseXML(R"(<VSTParametersStructure>
        <ValueType name="t"><Entry name="a"/><Entry name="b"/><Entry name="c"/></ValueType>
        <ValueType name="r"><Entry name="low" value="[0, 0.25["/><Entry name="high" value="]0.25,1]"/></ValueType>
        <Template name="voice"><Param id="base+2*0+offset" name="Level"/></Template>
        <Group name="V1" template="voice" values="base=10;offset=3"/>
      </VSTParametersStructure>)");
    auto info = VSTXMLInfo::createFor(*xml);
    ASSERT_NE(info, nullptr);
    const auto* t = info->getValueType("t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->entries.size(), 3);
    // The thirds include their lower end and leave out the upper one, so 1/3 belongs to the second
    // entry and not to the first. The last one includes 1.0, otherwise the highest value would
    // have no entry.
    EXPECT_TRUE(t->entries[0]->range.contains(0.0f));
    EXPECT_FALSE(t->entries[0]->range.contains(1.0f / 3.0f));
    EXPECT_TRUE(t->entries[1]->range.contains(0.5f));
    EXPECT_TRUE(t->entries[2]->range.contains(1.0f));
    const auto* r = info->getValueType("r");
    // A bracket turned away from the numbers leaves that end out. "[0, 0.25[" stops short of 0.25
    // and "]0.25,1]" starts after it, so 0.25 itself belongs to neither entry.
    EXPECT_TRUE(r->entries[0]->range.contains(0.0f));
    EXPECT_FALSE(r->entries[0]->range.contains(0.25f));
    EXPECT_FALSE(r->entries[1]->range.contains(0.25f));
    EXPECT_TRUE(r->entries[1]->range.contains(1.0f));
    // Only digits and signs count: "10+2*0+3" reads as 10 + 20 + 3.
    EXPECT_NE(info->getParamForID(33), nullptr);
    // The names are replaced by their values first and the sum is taken afterwards: 10+3 gives 13,
    // and 10-3+1 on the next line gives 8. A name without a value, such as "bass", adds nothing.
    EXPECT_EQ(VSTXMLInfo::evaluateExpression("base+offset", "base=10;offset=3"), 13);
    EXPECT_EQ(VSTXMLInfo::evaluateExpression("base-offset+1", "base=10;offset=3"), 8);
    EXPECT_EQ(VSTXMLInfo::evaluateExpression("bass+base", "base=10"), 10);  // whole words only
    EXPECT_NE(info->getParamForID(VSTXMLInfo::evaluateExpression("base+2*0+offset", "base=10;offset=3")), nullptr);
    // A root element that is neither a parameter structure nor holds one gives null, so callers
    // have to check before they use the result.
    EXPECT_EQ(VSTXMLInfo::createFor(*juce::parseXML("<Other/>")), nullptr);
}

// ---- The host-facing parameter list -----------------------------------------------------------

class EngineParametersFile : public ::testing::Test {
protected:
    // The path returned is that of the folder, because EngineParameters takes the pack and looks
    // for parameters.json in it. The file name is always the same, so a test can have only one
    // list on disk at a time.
    std::string pack(const std::string& json) {
        folder.write("data.dvkz/parameters.json", json);
        return folder.path() + "/data.dvkz";
    }
    zorv::test::TempFolder folder{"zorv-params"};
    // As a member of the fixture the capture is in place before the test body runs, so alerts
    // raised in a constructor are counted too.
    Halvern::ScopedAlertCapture alerts;
};

TEST_F(EngineParametersFile, BothFormsGiveTheSameTable) {
    const std::string entries = R"([{"n":"Cutoff","sn":"Cut"},{"n":"Res","cba":false},{}])";
    // The list may stand alone or under "p" in an object, next to other keys. In both forms a
    // missing "cba" means that the parameter can be automated, and an empty entry still takes its
    // place in the list, so later indices do not shift.
    for (const std::string& json : {entries, R"({"p":)" + entries + R"(,"c":{}})"}) {
        Dvk::EngineParameters parameters(pack(json));
        ASSERT_EQ(parameters.getNumParameters(), 3) << json;
        EXPECT_EQ(parameters.getParameterName(0), "Cutoff");
        EXPECT_EQ(parameters.getEntry(0).shortName, "Cut");
        EXPECT_TRUE(parameters.canBeAutomated(0));
        EXPECT_FALSE(parameters.canBeAutomated(1));
        EXPECT_EQ(parameters.getParameterName(2), "");
    }
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(EngineParametersFile, FlagsSelectWhichKeysAreRead) {
    Dvk::EngineParameters parameters(pack(R"([
        {"fl":6,"mi1":-3,"mi2":7,"sf1":0.5,"sf2":0.25,"sf3":2.5,"si1":9},
        {"mi1":5},
        {"fl":16,"di":70000},
        {"fl":17,"di":40000},
        {"fl":8,"si1":3,"si2":4}])"));
    ASSERT_EQ(parameters.getNumParameters(), 5);
    const auto a = parameters.getEntry(0);
    // 6 is 2 + 4, which turns on features 0 and 1 and has both the integer range and the float
    // steps read. Feature 2 belongs to flag 8 and stays off.
    EXPECT_TRUE(parameters.hasFeature(0, 0));
    EXPECT_TRUE(parameters.hasFeature(0, 1));
    EXPECT_FALSE(parameters.hasFeature(0, 2));
    EXPECT_EQ(a.minInteger, -3);
    EXPECT_EQ(a.maxInteger, 7);
    EXPECT_EQ(a.stepFloat, 0.5f);
    EXPECT_EQ(a.largeStepFloat, 2.5f);
    EXPECT_EQ(a.stepInteger, 1);  // "si1" without flag 8 is ignored
    // Without "fl" the key "mi1" is not read, and the minimum stays 0 instead of 5.
    EXPECT_EQ(parameters.getEntry(1).minInteger, 0);
    // The display index is kept as a signed 16-bit number: 70000 - 65536 gives 4464, and 40000
    // below, being over 32767, becomes 40000 - 65536 = -25536.
    EXPECT_EQ(parameters.getEntry(2).displayIndex, 4464);
    EXPECT_TRUE(parameters.hasFeature(2, 3));
    EXPECT_EQ(parameters.getEntry(3).displayIndex, -25536);
    EXPECT_TRUE(parameters.hasFeature(3, 4));  // flag 1: a switch
    EXPECT_EQ(parameters.getEntry(4).largeStepInteger, 4);
}

TEST_F(EngineParametersFile, IndicesOutsideTheListAnswerEmpty) {
    Dvk::EngineParameters parameters(pack(R"([{"n":"A"},{"n":"B"}])"));
    // 2 is one past the end of a list of two. Name, automation and feature queries answer such an
    // index with an empty text or false, so callers need no range check of their own for them.
    for (const int index : {2, -1, 1000}) {
        EXPECT_EQ(parameters.getParameterName(index), "") << index;
        EXPECT_FALSE(parameters.canBeAutomated(index)) << index;
        EXPECT_FALSE(parameters.hasFeature(index, 0)) << index;
    }
}

TEST_F(EngineParametersFile, ProblemsAreAlertedAndLeaveNoParameters) {
    struct Case { std::string path; std::string message; };
    const std::string missing = folder.path() + "/none.dvkz";
    folder.write("empty.dvkz/other.txt", "x");
    const std::string noFile = folder.path() + "/empty.dvkz";
    // Two different failures: the first pack does not exist at all, the second exists but holds
    // only another file. The text names the pack's path in both, and the object remains usable
    // with no parameters.
    for (const Case& c : {Case{missing, "File " + missing + " is missing"},
                          Case{noFile, "parameters.json in " + noFile + ": empty or missing"}}) {
        alerts.clear();
        Dvk::EngineParameters parameters(c.path);
        EXPECT_EQ(parameters.getNumParameters(), 0);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, "Dravik Engine");
        EXPECT_EQ(alerts.alerts()[0].message, c.message);
    }
    alerts.clear();
    // An empty list is valid content, so it gives no parameters and no alert, unlike a file that
    // is empty or missing.
    Dvk::EngineParameters empty(pack("[]"));
    EXPECT_EQ(empty.getNumParameters(), 0);
    EXPECT_EQ(alerts.count(), 0u);
    Dvk::EngineParameters broken(pack(R"([{"n":"A"},{"n":"B"} oops)"));
    EXPECT_EQ(alerts.count(), 0u);  // a syntax error is not reported
}

} // namespace
