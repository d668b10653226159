// Creation, handshake, threads and destruction of the in-process VST 2.4 host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "framework/core/Alerts.h"
#include "framework/core/LogLines.h"
#include "framework/core/MainThread.h"
#include "shell/DeferredAlerts.h"
#include "shell/ModuleHandle.h"
#include "shell/SpeakerMappings.h"
#include "tests/shell/InProcessHostTestSupport.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::InstrumentScope;
using zorv::test::TestInstrument;

TEST(InProcessHost, HandshakeRunsInOrderAndTheSecondOpenIsIgnored) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost(10, 44100.0);
    ASSERT_NE(host, nullptr);
    // The host's own address stands in the effect's resvd2 field, so code that holds nothing but
    // the AEffect can find its way back to the host.
    EXPECT_EQ(host->getEffect()->resvd2, reinterpret_cast<VstIntPtr>(host.get()));
    EXPECT_TRUE(host->isInitialised());

    // The creator's four requests, then the adapter's handshake.
    std::vector<TestInstrument::Request> handshake;
    {
        auto& log = TestInstrument::log();
        // The requests are copied out under the log's own mutex, and the inner block gives it up
        // before the log is used again. Keeping only these eight opcodes leaves other requests out
        // of the comparison, so the test fixes the relative order of the handshake and nothing
        // else.
        std::lock_guard<std::mutex> lock(log.mutex);
        for (const auto& r : log.requests)
            if (r.opcode == effIdentify || r.opcode == effSetSampleRate || r.opcode == effSetBlockSize ||
                r.opcode == effOpen || r.opcode == effSetProgram || r.opcode == effGetProgram ||
                r.opcode == effConnectInput || r.opcode == effConnectOutput)
                handshake.push_back(r);
    }
    const std::vector<VstInt32> expected{effIdentify, effSetSampleRate, effSetBlockSize, effOpen,
                                         effIdentify, effSetSampleRate, effSetBlockSize, effOpen,
                                         effGetProgram, effConnectOutput, effConnectOutput};
    // The sizes have to agree before the loop reads both lists with one index. Four requests of
    // the creator and seven of the adapter make eleven, so a repeated or dropped request stops the
    // test here.
    ASSERT_EQ(handshake.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(handshake[i].opcode, expected[i]) << "request " << i;
    EXPECT_EQ(handshake[1].opt, 44100.0f);
    EXPECT_EQ(handshake[2].value, 32);  // a block size of 10 reaches the effect as 32
    EXPECT_EQ(handshake[6].value, 32);
    EXPECT_EQ(handshake[9].index, 1);   // outputs connected from the last to the first
    EXPECT_EQ(handshake[10].index, 0);

    // Both effOpen requests reach the effect, yet only one instrument comes of them: the second
    // open must not build another.
    EXPECT_EQ(TestInstrument::log().opens, 2);
    EXPECT_EQ(TestInstrument::log().instrumentsCreated, 1);

    // Clearing the log drops the block sizes sent during creation, so the loop below sees only
    // what prepareToPlay causes. The flag is overwritten by every effSetBlockSize, which means the
    // last one sent has to be 16.
    TestInstrument::log().clear();
    host->prepareToPlay(44100.0, 10);
    bool sawSixteen = false;
    for (const auto& r : TestInstrument::log().requests)
        if (r.opcode == effSetBlockSize)
            sawSixteen = r.value == 16;
    EXPECT_TRUE(sawSixteen);  // prepareToPlay clamps to 16
    host->releaseResources();
}

TEST(InProcessHost, DescribesTheEffect) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->getName(), "Zorv Test Sine");
    EXPECT_EQ(host->getVersionText(), "1.2.3.0");
    EXPECT_EQ(host->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(host->getTotalNumInputChannels(), 0);
    EXPECT_TRUE(host->acceptsMidi());
    EXPECT_TRUE(host->supportsDoublePrecisionProcessing());
    // Programs are counted from 0, so index 1 asks for the second one.
    EXPECT_EQ(host->getProgramName(1), "Bright");
    juce::PluginDescription description;
    host->fillInPluginDescription(description);
    EXPECT_EQ(description.descriptiveName, "Zorv Test Sine");
    EXPECT_EQ(description.manufacturerName, "Brannoway Tests");
    EXPECT_EQ(description.category, "Synth");
    EXPECT_TRUE(description.isInstrument);
}

// Whether the effect describes its channels decides whether the host gives it a discrete
// arrangement before the buses are made: an output pin naming a speaker arrangement describes
// them, unless an input pin request failed first (the effect's inputs have no properties here).
TEST(InProcessHost, AFailedInputPinMeansTheChannelsAreNotDescribed) {
    // With no inputs and plain output pins nothing describes the channels, so the arrangement is
    // sent; with speaker pins it is not. With two inputs the failed input pin decides first, and
    // the arrangement is sent whatever the output pins say.
    const struct {
        int32_t inputs;
        bool outputsUseSpeaker;
        bool arrangementSent;
    } cases[] = {{0, false, true}, {0, true, false}, {2, true, true}, {2, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + (c.outputsUseSpeaker ? " speaker" : ""));
        InstrumentScope scope;
        // The configuration has to be in place before createTestHost, because the pins are asked
        // for and the arrangement is sent while the host is being made. The scope sits inside the
        // loop so that a case starts from the default configuration and an empty log.
        TestInstrument::config().numInputs = c.inputs;
        TestInstrument::config().outputPinsUseSpeaker = c.outputsUseSpeaker;
        auto host = zorv::test::createTestHost();
        ASSERT_NE(host, nullptr);
        const auto opcodes = TestInstrument::log().opcodes();
        EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), effSetSpeakerArrangement) > 0, c.arrangementSent);
        // Sent or not, the arrangement must not change the outcome: two output channels on a first
        // bus whose default layout is stereo, not two discrete channels.
        EXPECT_EQ(host->getTotalNumOutputChannels(), 2);
        EXPECT_EQ(host->getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
}

// Buses follow the output pins: a stereo pin makes a stereo bus of it and its partner.
TEST(InProcessHost, OutputBusesFollowTheStereoPins) {
    // Pins are taken in pairs from the first. Five outputs give 0 and 1, then 2 and 3, then pin 4
    // alone on a bus of one channel; a single output likewise makes one bus of one channel.
    const struct {
        int32_t outputs;
        std::vector<int> busChannels;
    } cases[] = {{1, {1}}, {2, {2}}, {4, {2, 2}}, {5, {2, 2, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputs);
        InstrumentScope scope;
        TestInstrument::config().numOutputs = c.outputs;
        auto host = zorv::test::createTestHost();
        ASSERT_NE(host, nullptr);
        std::vector<int> channels;
        for (int i = 0; i < host->getBusCount(false); ++i)
            channels.push_back(host->getBus(false, i)->getNumberOfChannels());
        EXPECT_EQ(channels, c.busChannels);
        EXPECT_EQ(host->getTotalNumOutputChannels(), c.outputs);
        // In this table a second bus exists only from four outputs on, so its name can be asked
        // for only then.
        if (c.outputs >= 4) {
            EXPECT_EQ(host->getBus(false, 1)->getName(), "Out 2L");
        }
    }
}

// Every instance writes these two lines: they belong in the plug-in's log (a test's capture
// here), never on a host's console.
TEST(InProcessHost, CreationAndInitialisationAreLogLines) {
    InstrumentScope scope;
    // The capture has to be installed before the host is made, since both lines are written during
    // creation.
    Halvern::ScopedLogCapture log;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    const auto lines = log.lines();
    // Whole lines are compared, so the spaces count too, among them the two in front of the
    // bracket. Other lines and the order of these two do not matter.
    for (const std::string expected : {"Creating VST instance: ", "Initialising VST:  (1.2.3.0)"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
}

// The size of the number decides how it is read. 66051 is 0x010203 and is split into its bytes 1,
// 2 and 3. 1234 is split into decimal digits, and so is 12345, whose fifth digit is dropped.
// 12345678 is cut in decimal as 1, 23, 45 and 678. Parts that are not there become 0, as with 5.
TEST(InProcessHost, VersionTexts) {
    EXPECT_EQ(DVKVSTPluginInstance::versionTextFor(66051), "1.2.3.0");
    EXPECT_EQ(DVKVSTPluginInstance::versionTextFor(1234), "1.2.3.4");
    EXPECT_EQ(DVKVSTPluginInstance::versionTextFor(5), "5.0.0.0");
    EXPECT_EQ(DVKVSTPluginInstance::versionTextFor(12345), "1.2.3.4");
    EXPECT_EQ(DVKVSTPluginInstance::versionTextFor(12345678), "1.23.45.678");
}

// An entry function can fail in three ways, by returning null, by returning a structure that is
// not a VST effect, or by throwing. In all three the caller gets a null host, and no exception
// passes through createFromMainCall.
TEST(InProcessHost, EntryFunctionWithoutAnEffectGivesNoHost) {
    auto none = [](audioMasterCallback) -> AEffect* { return nullptr; };
    EXPECT_EQ(DVKVSTPluginFormat::createFromMainCall(none, 512, {}, "RWD37", 44100.0), nullptr);
    // Value initialisation leaves the magic field at 0, which is not the VST magic number. Static
    // storage lets the lambda name the object without capturing it, and only a lambda without
    // captures converts to a plain function pointer.
    static AEffect foreign{};
    auto wrongMagic = [](audioMasterCallback) -> AEffect* { return &foreign; };
    EXPECT_EQ(DVKVSTPluginFormat::createFromMainCall(wrongMagic, 512, {}, "RWD37", 44100.0), nullptr);
    auto throws = [](audioMasterCallback) -> AEffect* { throw std::runtime_error("no"); };
    EXPECT_EQ(DVKVSTPluginFormat::createFromMainCall(throws, 512, {}, "RWD37", 44100.0), nullptr);
}

TEST(InProcessHost, CreatedFromAnotherThreadTheEngineLivesOnTheMessageThread) {
    InstrumentScope scope;
    std::atomic<bool> done{false};
    std::unique_ptr<DVKVSTPluginInstance> host;
    std::thread worker([&] {
        host = zorv::test::createTestHost();
        done = true;
    });
    // The worker's creation needs this thread to turn its message loop, as the engine is built and
    // opened here. Joining first would leave the two threads waiting for each other. The flag is
    // set after the host is assigned, so the host is complete once the loop ends.
    zorv::test::pumpUntil(done);
    worker.join();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(TestInstrument::log().constructedOn, std::this_thread::get_id());
    EXPECT_EQ(TestInstrument::log().openedOn, std::this_thread::get_id());
    EXPECT_TRUE(Halvern::isMainThread());
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
}

TEST(InProcessHost, AlertsDuringCreationAreKeptForTheEditorNotShown) {
    InstrumentScope scope;
    // The kept alerts do not belong to a host, so whatever an earlier test left is taken out
    // first; otherwise the count of one below could be wrong.
    takeDeferredAlerts();
    TestInstrument::config().alertOnConstruction = true;
    Halvern::ScopedAlertCapture shown;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(shown.count(), 0u);
    // Taking the alerts also empties the list, so the alert from construction does not turn up
    // again when showDeferredAlerts runs at the end.
    const auto kept = takeDeferredAlerts();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].title, "Dravik Engine");

    // Outside creation alerts reach the installed hook again; kept ones are shown on request.
    TestInstrument::config().alertOnConstruction = false;
    Halvern::messageBox("T", "later");
    EXPECT_EQ(shown.count(), 1u);
    // From here on the newer capture receives what is shown, which keeps the alert counted just
    // above apart from the one shown on request.
    Halvern::ScopedAlertCapture editor;
    {
        // Deferral lasts as long as this object, while the alert it kept outlives it. After the
        // block showDeferredAlerts hands the kept alert to the hook installed at that moment,
        // which is the editor capture.
        ScopedDeferredAlerts defer;
        Halvern::messageBox("Dravik Engine", "kept");
    }
    showDeferredAlerts();
    ASSERT_EQ(editor.count(), 1u);
    EXPECT_EQ(editor.alerts()[0].message, "kept");
}

TEST(InProcessHost, DestroyedOffTheMessageThreadItClosesTheEffectThereFirst) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    std::atomic<bool> done{false};
    // No count of closes can be -1, so a worker that never got as far as reading the log cannot
    // pass for one that saw no close.
    int closesSeenByDestructor = -1;
    std::thread worker([&] {
        host.reset();
        // Reading the count straight after reset, still on the worker, shows that the destructor
        // waited: the close had already run on the message thread when it returned.
        closesSeenByDestructor = TestInstrument::log().closes;
        done = true;
    });
    zorv::test::pumpUntil(done);
    worker.join();
    EXPECT_EQ(closesSeenByDestructor, 1);
    EXPECT_EQ(TestInstrument::log().closedOn, std::this_thread::get_id());
}

TEST(InProcessHost, ClosingNeverWaitsWithoutLimitForABusyMessageThread) {
    InstrumentScope scope;
    // The limit is a static setting shared by all hosts in the process, so the old value is kept
    // and put back at the end for the tests that follow.
    const auto previousLimit = DVKVSTPluginInstance::getMessageThreadWaitLimit();
    DVKVSTPluginInstance::setMessageThreadWaitLimit(std::chrono::milliseconds(0));
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    // The message thread (this one) pumps nothing while the worker destroys the host.
    std::thread worker([&] { host.reset(); });
    // The join returns only because the limit is 0. With nothing pumping, a destructor that waited
    // for the close would hold this thread in the join, and the close it waits for could not run.
    worker.join();
    EXPECT_EQ(TestInstrument::log().closes, 0);
    // The close stays posted and runs when the message thread gets to it.
    std::atomic<bool> closed{false};
    // Turning the loop in steps of 2 ms lets the posted close run after the host object itself is
    // gone. The loop ends when the log shows exactly one close.
    while (!closed.load()) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        closed = TestInstrument::log().closes == 1;
    }
    EXPECT_EQ(TestInstrument::log().closedOn, std::this_thread::get_id());
    DVKVSTPluginInstance::setMessageThreadWaitLimit(previousLimit);
}

TEST(ModuleHandleTest, InProcessModuleOpensAtOnceAndLookupsShareHandles) {
    // Other modules may be alive in the test process, so the checks compare with the count at the
    // start and not with 0.
    const int before = ModuleHandle::numLiveModules();
    {
        ModuleHandle::Ptr module = new ModuleHandle(juce::File(), &zorv::test::testInstrumentMain);
        EXPECT_TRUE(module->open());
        EXPECT_TRUE(module->pluginName.isEmpty());
        EXPECT_EQ(module->parentDirRecord.path[0], '\0');
        EXPECT_EQ(ModuleHandle::numLiveModules(), before + 1);

        const juce::File file("/tmp/zorv-no-such-module.vst");
        ModuleHandle::Ptr onDisk = new ModuleHandle(file, &zorv::test::testInstrumentMain);
        // The file does not exist on disk. The lookup succeeds because a live handle for the same
        // path is found first, and it gives back that handle instead of loading a second one.
        EXPECT_EQ(ModuleHandle::findOrLoadModule(file), onDisk);
        EXPECT_STREQ(onDisk->parentDirRecord.path, "/tmp");
    }
    // Both pointers went with the block and took their handles along, so the path is no longer
    // known to the next lookup.
    EXPECT_EQ(ModuleHandle::numLiveModules(), before);
    // A file without a live handle that holds no bundle gives none.
    EXPECT_EQ(ModuleHandle::findOrLoadModule(juce::File("/tmp/zorv-no-such-module.vst")), nullptr);
    // A lookup that fails must not leave a half-made handle behind in the count.
    EXPECT_EQ(ModuleHandle::numLiveModules(), before);
}

// User-defined and unknown types such as 99 fall back to as many discrete channels as the
// arrangement states, while the empty type gives an empty set even when it claims 2 channels.
TEST(SpeakerMappingsTest, ArrangementTypesAndLayouts) {
    const struct {
        VstInt32 type;
        int numChannels;
        juce::AudioChannelSet layout;
    } toLayout[] = {
        {kSpeakerArrMono, 1, juce::AudioChannelSet::mono()},
        {kSpeakerArrStereo, 2, juce::AudioChannelSet::stereo()},
        {kSpeakerArr51, 6, channelSetForArrangementType(kSpeakerArr51, 0)},
        {kSpeakerArrEmpty, 2, juce::AudioChannelSet()},
        {kSpeakerArrUserDefined, 3, juce::AudioChannelSet::discreteChannels(3)},
        {99, 5, juce::AudioChannelSet::discreteChannels(5)},
    };
    for (const auto& c : toLayout) {
        VstSpeakerArrangement arrangement{};
        arrangement.type = c.type;
        arrangement.numChannels = c.numChannels;
        EXPECT_EQ(channelSetForArrangement(arrangement), c.layout) << "type " << c.type;
    }
    // The table compares 5.1 only with the function's own answer, so its size is checked here on
    // its own.
    EXPECT_EQ(channelSetForArrangementType(kSpeakerArr51, 0).size(), 6);
    EXPECT_EQ(channelSetForArrangementType(28, 0).size(), 12);
    EXPECT_EQ(arrangementTypeForChannelSet(juce::AudioChannelSet()), kSpeakerArrEmpty);
    EXPECT_EQ(arrangementTypeForChannelSet(juce::AudioChannelSet::stereo()), kSpeakerArrStereo);
    // The way back for a layout without a named arrangement: three discrete channels become
    // user-defined, which the table above turns into three discrete channels again.
    EXPECT_EQ(arrangementTypeForChannelSet(juce::AudioChannelSet::discreteChannels(3)), kSpeakerArrUserDefined);
}

} // namespace
