// The plug-in object: construction from the descriptions, the inert object, instance tracking,
// editor scale, host texts, parameters, dispatcher requests, idle and event handlers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/core/Cleanup.h"
#include "framework/core/Configuration.h"
#include "framework/core/MainThread.h"
#include "framework/core/VstInstancesTracker.h"
#include "tests/framework/core/VstPluginTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Halvern::VstPlugin;

// Reads the whole file through its stream buffer. A missing or unreadable file is not reported:
// nothing gets inserted and the result is an empty string, so a caller notices it when its search
// of the text fails.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

using VstPluginConstruction = VstPluginFixture;

// The engine is declared before the plug-in in this test, so it is destroyed after it. The plug-in
// gets a pointer to an object on the stack and must not outlive it.
TEST_F(VstPluginConstruction, TakesIdentityFlagsAndCountsFromTheDescriptions) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    AEffect* effect = plugin->getAeffect();

    EXPECT_FALSE(plugin->isInert());
    // The four bytes of "Abcd" read from the most significant end: 'A' is 0x41, 'b' 0x62, 'c' 0x63
    // and 'd' 0x64.
    EXPECT_EQ(effect->uniqueID, 0x41626364);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 3);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_NE(effect->flags & effFlagsIsSynth, 0);
    EXPECT_NE(effect->flags & effFlagsProgramChunks, 0);
    EXPECT_NE(effect->flags & effFlagsCanReplacing, 0);
    EXPECT_NE(effect->flags & effFlagsNoSoundInStop, 0);  // tailSize 1
    // The third source is the one for the host's echo, which exists because this description has
    // MIDI output. The next test turns the output off and counts two.
    EXPECT_EQ(plugin->getMidiSources().getNumSources(), 3);
    EXPECT_NE(plugin->getHostMidiOut(), nullptr);
    EXPECT_NE(plugin->getInternalMidiOut(), nullptr);
    EXPECT_EQ(Halvern::VstInstancesTracker::liveCount(), 1u);

    // Rate applied once at 44100 (engine rate), MIDI face set, the host's tempo 120, constructed
    // suspended.
    EXPECT_EQ(engine.sampleRates, std::vector<float>{44100.0f});
    EXPECT_EQ(engine.midiFace, (std::vector<std::string>{"off", "vol", "pan", "bend"}));
    EXPECT_FLOAT_EQ(plugin->getTempo(), 120.0f);
    EXPECT_TRUE(plugin->tempoChanged());
    // Construction itself accounts for one suspend. Tests that count suspends later must include
    // it: one resume and suspend cycle ends at 2.
    EXPECT_EQ(engine.suspends, 1);
    EXPECT_FALSE(plugin->isMainQueueDraining());
    EXPECT_EQ(Halvern::getMainThreadId(), std::this_thread::get_id());

    // The automatic editor scale is stored once in the configuration.
    const std::string config = readFile(description.dataFolder() + "/config.json");
    // The scale is kept as text with six decimals, so 1 is written as 1.000000 and the search must
    // use that form. The file's text is streamed into the message to show what was stored instead.
    EXPECT_NE(config.find("\"scaling\":\"1.000000\""), std::string::npos) << config;
}

// Without MIDI output there is no source for the host's echo: the host's events and the
// editor's (which the engine always plays).
TEST_F(VstPluginConstruction, TailSizeTwoKeepsTheTailAndNoMidiOutMeansNoHostSource) {
    // The description is changed before make(), because the flags and MIDI outputs are settled
    // during construction. The int64_t cast picks picojson's integer constructor; a bare int would
    // be ambiguous between the integer and double ones.
    description.set("tailSize", picojson::value(int64_t(2)));
    description.set("hasMidiOut", picojson::value(false));
    auto plugin = make();
    EXPECT_EQ(plugin->getAeffect()->flags & effFlagsNoSoundInStop, 0);
    EXPECT_EQ(plugin->getMidiSources().getNumSources(), 2);
    EXPECT_NE(plugin->getInternalMidiOut(), nullptr);
    EXPECT_EQ(plugin->getHostMidiOut(), nullptr);
    // The send reports false although the internal output exists: the last argument directs the
    // event to the host, and there is no output for it.
    EXPECT_FALSE(plugin->sendMidiEvent(0x90, 60, 100, 0, true));
}

// The category, the tail and the MIDI channels the host is told come from the description.
TEST_F(VstPluginConstruction, CategoryTailAndMidiChannelsFollowTheDescription) {
    // The tail is given in samples at 44100 Hz and answered at the current rate, with the fraction
    // dropped. The last row gives 441 * 22050 / 44100 = 220.5, so 220.
    const struct {
        int64_t category;  // -1: not in the description
        // A count of samples at 44100 Hz. The host is told tailSize * sampleRate / 44100.
        int64_t tailSize;
        bool midiOut;
        float sampleRate;
        VstIntPtr expectedCategory, expectedTail, expectedMidiOut;
    } cases[] = {
        {-1, 0, true, 44100.0f, kPlugCategSynth, 0, 16},
        {kPlugCategEffect, 100, true, 48000.0f, kPlugCategEffect, 108, 16},  // 108.8 truncated
        {-1, 100, false, 44100.0f, kPlugCategSynth, 100, 0},
        {kPlugCategGenerator, 441, false, 22050.0f, kPlugCategGenerator, 220, 0},
    };
    // The fixture's description is shared by the passes, so a pass must set or erase each field it
    // depends on. Otherwise a value from the row before would leak into the next plug-in.
    for (const auto& c : cases) {
        // The expected tail differs in the four rows, so it is enough to tell which row failed.
        SCOPED_TRACE(c.expectedTail);
        description.set("hasMidiOut", picojson::value(c.midiOut));
        // A row with -1 tests the default category, which needs the key to be absent. The third
        // row follows one that stored kPlugCategEffect, so skipping the set without erasing would
        // leave that value in place.
        if (c.category >= 0)
            description.set("pluginCategory", picojson::value(c.category));
        else
            description.json.erase("pluginCategory");
        description.set("tailSize", picojson::value(c.tailSize));
        auto plugin = make();
        // The rate has to be set before the tail is asked for, because the answer is scaled to it.
        // This request carries the rate in the float argument.
        plugin->dispatcher(effSetSampleRate, 0, 0, nullptr, c.sampleRate);
        EXPECT_EQ(plugin->dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f), c.expectedCategory);
        EXPECT_EQ(plugin->dispatcher(effGetTailSize, 0, 0, nullptr, 0.0f), c.expectedTail);
        // The input channels stay at 16 even in the rows without MIDI output. The output channels
        // below drop to 0 there.
        EXPECT_EQ(plugin->dispatcher(effGetNumMidiInputChannels, 0, 0, nullptr, 0.0f), 16);
        EXPECT_EQ(plugin->dispatcher(effGetNumMidiOutputChannels, 0, 0, nullptr, 0.0f), c.expectedMidiOut);
    }
}

// The function is static, so no fixture or plug-in is needed. A text shorter than four bytes gives
// 0 instead of a partly filled id, and bytes after the fourth are ignored.
TEST(VstPluginIdentity, UniqueIdIsTheFirstFourBytesBigEndian) {
    EXPECT_EQ(VstPlugin::uniqueIdFromText(""), 0);
    EXPECT_EQ(VstPlugin::uniqueIdFromText("Ab"), 0);
    EXPECT_EQ(VstPlugin::uniqueIdFromText("Abc"), 0);
    EXPECT_EQ(VstPlugin::uniqueIdFromText("Abcd"), 0x41626364);
    EXPECT_EQ(VstPlugin::uniqueIdFromText("Abcdef"), 0x41626364);
    // A first byte of 0x80 or more sets the sign bit, so the id is a negative VstInt32. The cast
    // keeps the bit pattern 0xFF010203 for the comparison.
    EXPECT_EQ(VstPlugin::uniqueIdFromText("\xff\x01\x02\x03"), static_cast<VstInt32>(0xFF010203u));
}

// With no name the constructor stops short of the normal setup: no configuration, MIDI sources,
// rate or instance count. The object must still be usable through its AEffect, since the host
// holds that pointer.
TEST_F(VstPluginConstruction, EmptyNameGivesAnInertObject) {
    description.set("name", picojson::value(""));
    // A vendor of its own gives this test a separate data folder, so the check for an absent
    // config.json looks at a path tied to this description.
    description.set("vendorName", picojson::value("Inert Vendor"));
    RecordingEngine engine;
    auto plugin = make(&engine);

    EXPECT_TRUE(plugin->isInert());
    EXPECT_EQ(Halvern::VstInstancesTracker::liveCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(Halvern::productDataFolder("Inert Vendor", "") + "/config.json"));
    EXPECT_EQ(plugin->getConfiguration(), nullptr);
    EXPECT_EQ(plugin->getMidiSources().getNumSources(), 0);
    // An engine was passed in, yet it got no sample rate. Being inert depends on the description,
    // not on whether an engine is present.
    EXPECT_TRUE(engine.sampleRates.empty());
    // No handler is subscribed to the note event, so raising it on an inert object would queue
    // nothing.
    EXPECT_EQ(plugin->getEvents()->uiNoteOn.size(), 0u);
    // The id is a fixed placeholder here, not one taken from the description.
    EXPECT_EQ(plugin->getAeffect()->uniqueID, VST_FOURCC('N', 'o', 'E', 'f'));
    // The host vendor was still asked.
    EXPECT_EQ(host.count(audioMasterGetVendorString), 1u);

    // It answers the host and renders what its engine renders (here nothing): silence.
    Block out(2, 16, 0.5f);
    // The outputs start at 0.5, so zeros afterwards prove that the buffer was written and not
    // merely left alone. The input array may be null here.
    plugin->processReplacing(nullptr, out.data(), 16);
    EXPECT_EQ(out.channels[0], std::vector<float>(16, 0.0f));
    EXPECT_EQ(plugin->dispatcher(effGetVstVersion, 0, 0, nullptr, 0.0f), kVstVersion);
}

TEST_F(VstPluginConstruction, ChannelCountsFollowTheFaceTheHostSees) {
    // A damaged description: no name (an inert object with the default face of one input and two
    // outputs) and a million channels. Processing writes the two outputs the host gave and reads
    // no channel pointer past them (the sanitizer build sees any read past the arrays).
    description.set("name", picojson::value(""));
    // The inert object must ignore these counts. If processing looped up to a million, it would
    // run past the pointer arrays, which hold exactly the channels of the face shown to the host.
    description.set("numInputs", picojson::value(int64_t(1000000)));
    description.set("numOutputs", picojson::value(int64_t(1000000)));
    {
        RecordingEngine engine;
        auto plugin = make(&engine);
        ASSERT_TRUE(plugin->isInert());
        EXPECT_EQ(plugin->getAeffect()->numOutputs, 2);
        // One input and two outputs match the default face exactly, leaving no spare pointers to
        // hide a read past the end. The input is 0.25, so a copy to the outputs would show up as
        // well.
        Block in(1, 16, 0.25f), out(2, 16, 0.5f);
        plugin->processReplacing(in.data(), out.data(), 16);
        EXPECT_EQ(out.channels[1], std::vector<float>(16, 0.0f));
    }
    // A named description asking for more buses than a host gives shows (and processes) 64.
    description.set("name", picojson::value("Zorv Test"));
    RecordingEngine engine;
    auto plugin = make(&engine);
    ASSERT_FALSE(plugin->isInert());
    // The requested million is limited to 64 in the AEffect, and the buffers below are built to
    // that number. The shown count and the processed count must stay the same.
    EXPECT_EQ(plugin->getAeffect()->numInputs, 64);
    EXPECT_EQ(plugin->getAeffect()->numOutputs, 64);
    // The rate and block size are set before the first block, as a host does. The rate travels in
    // the float argument and the block size in the value argument.
    plugin->dispatcher(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin->dispatcher(effSetBlockSize, 0, 16, nullptr, 0.0f);
    Block in(64, 16, 0.25f), out(64, 16, 0.5f);
    plugin->processReplacing(in.data(), out.data(), 16);
    // Index 63 is the last channel shown, so a zero there means that processing got to the end of
    // the range.
    EXPECT_EQ(out.channels[63], std::vector<float>(16, 0.0f));
}

TEST_F(VstPluginConstruction, HostTempoAtConstruction) {
    // The valid tempo of a host that announced it sends time info; 120 when it did not announce
    // it, gives none, marks it invalid or gives one outside 20 up to 1000 BPM.
    struct Case {
        // Whether the host has any answer for "sendVstTimeInfo". When false, the row's answer
        // value is not used.
        bool capability;
        // The host's answer to the question. Both 1 and -1 must count as sending time info.
        VstIntPtr answer;
        // Whether the host hands out time info when it is asked for it.
        bool timeInfo;
        bool tempoValid;
        double hostTempo;
        float stored;
    };
    // The range includes values from 20 and excludes 1000: a tempo of 1000.0 falls back to 120,
    // and so does 19.9.
    const Case cases[] = {
        {true, 1, true, true, 140.0, 140.0f},   {true, 1, true, true, 1000.0, 120.0f},
        {true, 1, true, true, 19.9, 120.0f},    {true, 1, true, false, 140.0, 120.0f},
        {true, -1, true, true, 90.0, 90.0f},  // a host answering -1 counts as sending time info
        {false, 0, true, true, 140.0, 120.0f},  // never announced: not asked
        {false, 0, false, true, 140.0, 120.0f}, // sends none
    };
    for (const Case& c : cases) {
        // The host object is shared by the rows. Without clearing, the answer left by an earlier
        // row would make the last two rows look as if the host had announced time info.
        host.canDoAnswers.clear();
        if (c.capability)
            host.canDoAnswers["sendVstTimeInfo"] = c.answer;
        host.hasTimeInfo = c.timeInfo;
        host.timeInfo.tempo = c.hostTempo;
        host.timeInfo.flags = c.tempoValid ? kVstTempoValid : 0;
        auto plugin = make();
        EXPECT_FLOAT_EQ(plugin->getTempo(), c.stored) << c.hostTempo;
        // The inverse must follow the tempo actually stored, not the one offered. For the 1000 BPM
        // row it is 1/120, about 0.00833.
        EXPECT_FLOAT_EQ(plugin->getInverseTempo(), 1.0f / c.stored);
        // The capability is separate from the tempo's validity: the row with an invalid tempo
        // still counts as a host that sends time info.
        EXPECT_EQ(plugin->doesHostSendTimeInfo(), c.capability);
    }
}

// The vendor is compared as a whole text, so one trailing space is enough to fail. The host's
// string is set before make(), and each temporary plug-in is gone at the end of its statement.
TEST_F(VstPluginConstruction, HostVendorVst2AaxIsRecognised) {
    host.vendorString = "VST2AAX";
    EXPECT_TRUE(make()->isHostAax());
    host.vendorString = "VST2AAX ";
    EXPECT_FALSE(make()->isHostAax());
}

TEST_F(VstPluginConstruction, StoredScaleWinsOverTheAutomaticChoice) {
    {
        // The choice is stored before a plug-in exists, so its constructor finds it. The pointer
        // comes from the registry and is not deleted here; the inner block keeps it from being
        // used later.
        Halvern::Configuration* config = Halvern::ConfigurationRegistry::getConfiguration(description.dataFolder());
        config->setString("scaling", "1.5");
        config->setString("scalingFolder", "big");
        config->save();
    }
    auto plugin = make();
    EXPECT_FLOAT_EQ(plugin->getEditorScale(), 1.5f);
    EXPECT_EQ(plugin->getEditorScaleFolder(), "big");
    // The stored text "1.5" comes back as "1.500000": the constructor keeps the value but writes
    // it again in the six-decimal form.
    EXPECT_EQ(plugin->getConfiguration()->getString("scaling", ""), "1.500000");
}

// At scale 2 the 1000 by 500 editor would need 2000 by 1000, too wide for the 1920 by 1080
// display. At 1.5 it needs 1500 by 750, which fits.
TEST_F(VstPluginConstruction, AutomaticScaleIsTheLargestThatFitsTheDisplay) {
    description.set("editorWidth", picojson::value(int64_t(1000)));
    description.set("editorHeight", picojson::value(int64_t(500)));
    description.set("uiScales", picojson::value(picojson::array{picojson::value(1.0), picojson::value(1.5),
                                                                 picojson::value(2.0)}));
    // This list runs parallel to the scales: picking the scale at index 1 also picks "x15" as its
    // folder.
    description.set("uiScalesFolders", picojson::value(picojson::array{picojson::value(""), picojson::value("x15"),
                                                                        picojson::value("x2")}));
    // The display function is shared by all plug-in objects, so the previous one is kept and put
    // back at the end. Otherwise later tests would see this display size.
    auto previous = VstPlugin::setDisplaySizeFunction([] { return std::make_pair(1920, 1080); });
    {
        // The inner block destroys this plug-in before the display changes, so the second
        // construction starts afresh and has just the stored choice to go by.
        auto plugin = make();
        EXPECT_FLOAT_EQ(plugin->getEditorScale(), 1.5f);
        EXPECT_EQ(plugin->getConfiguration()->getString("scaling", ""), "1.500000");
        EXPECT_EQ(plugin->getConfiguration()->getString("scalingFolder", ""), "x15");
    }
    // Made once per data folder: a bigger display later keeps the stored choice.
    VstPlugin::setDisplaySizeFunction([] { return std::make_pair(4000, 4000); });
    // The 4000 by 4000 display has room for scale 2, so 1.5 can come only from the stored choice.
    EXPECT_FLOAT_EQ(make()->getEditorScale(), 1.5f);
    VstPlugin::setDisplaySizeFunction(previous);
}

// Counts its deletions in a static member, because the object itself is gone by the time the test
// looks.
struct CleanupProbe {
    static inline int deleted = 0;
    ~CleanupProbe() { ++deleted; }
};

TEST_F(VstPluginConstruction, TheLastInstanceToGoRunsTheCleanupListOnce) {
    // The static count outlives a test run, so it is reset here for the case that the test is
    // repeated in one process.
    CleanupProbe::deleted = 0;
    auto first = make();
    auto second = make();
    // Creates the probe while both instances are alive, which puts it on the cleanup list. Nothing
    // in the test holds or deletes it.
    Halvern::singleton<CleanupProbe>();
    EXPECT_EQ(Halvern::VstInstancesTracker::liveCount(), 2u);
    // An instance remains, so the shared objects must stay: deleting them now would pull them from
    // under the first plug-in.
    second.reset();
    EXPECT_EQ(CleanupProbe::deleted, 0);
    EXPECT_EQ(Halvern::VstInstancesTracker::liveCount(), 1u);
    first.reset();
    EXPECT_EQ(CleanupProbe::deleted, 1);
    // This lookup does not create the object, so null shows that the cleanup also cleared the
    // singleton's slot. A dangling pointer would be handed out to the next instance.
    EXPECT_EQ(Halvern::existingSingleton<CleanupProbe>(), nullptr);
}

// Instances come and go as a host loads and unloads the plug-in: the process's exit handler is
// registered once, not at every return of the instance count from 0 to 1.
TEST_F(VstPluginConstruction, TheExitHandlerIsRegisteredOnceAcrossInstanceCycles) {
    for (int cycle = 0; cycle < 40; ++cycle) {
        auto instance = make();
        // A count of 1 in each pass shows that the instance before is gone. The loop therefore
        // makes 40 transitions from 0 to 1, and not 40 instances at once.
        ASSERT_EQ(Halvern::VstInstancesTracker::liveCount(), 1u);
    }
    // The count belongs to the process, so it is 1 whether this test registers the handler or an
    // earlier one already did.
    EXPECT_EQ(VstPlugin::exitHandlerRegistrations(), 1);
}

// ---- Host texts are bounded to the interface's buffer sizes --------------------------------

using VstPluginHostTexts = VstPluginFixture;

TEST_F(VstPluginHostTexts, ProgramNameIsCutTo24BytesAndTerminated) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    AEffect* effect = plugin->getAeffect();
    // The engine keeps the full 30 bytes. The cut happens when the name is copied to the host's
    // buffer.
    engine.setPresetName("abcdefghijklmnopqrstuvwxyz0123");  // 30 bytes

    char buffer[40];
    // The fill character marks bytes that were not written, so a write past the limit becomes
    // visible. It is larger than the allowed size to keep such a write inside the array.
    std::memset(buffer, '#', sizeof(buffer));
    effect->dispatcher(effect, effGetProgramName, 0, 0, buffer, 0.0f);
    EXPECT_STREQ(buffer, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(buffer[25], '#');  // nothing written past the 25-byte buffer

    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(effect->dispatcher(effect, effGetProgramNameIndexed, 0, 0, buffer, 0.0f), 1);
    EXPECT_STREQ(buffer, "abcdefghijklmnopqrstuvwx");
    // The plug-in has one program, so index 1 is out of range and is answered with 0.
    EXPECT_EQ(effect->dispatcher(effect, effGetProgramNameIndexed, 1, 0, buffer, 0.0f), 0);

    effect->dispatcher(effect, effSetProgramName, 0, 0, const_cast<char*>("Pad"), 0.0f);
    EXPECT_EQ(engine.getPresetName(), "Pad");
}

TEST_F(VstPluginHostTexts, ParameterDisplayAndNameFitEightBytes) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    AEffect* effect = plugin->getAeffect();
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{0.057f, "005"}, {0.5f, "050"}, {1.0f, "100"}, {0.0f, "000"},
                          {12345.0f, "1234500"}, {1e20f, "9999999"}, {-0.05f, "-05"}};
    for (const Case& c : cases) {
        engine.setParameter(0, c.value);
        char buffer[16];
        std::memset(buffer, '#', sizeof(buffer));
        effect->dispatcher(effect, effGetParamDisplay, 0, 0, buffer, 0.0f);
        EXPECT_STREQ(buffer, c.text) << c.value;
        // Seven characters and the NUL take indexes 0 to 7, so index 8 is the first byte that must
        // stay untouched.
        EXPECT_EQ(buffer[8], '#');
    }
    char name[16];
    std::memset(name, '#', sizeof(name));
    effect->dispatcher(effect, effGetParamName, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, "Cutoff ");  // "Cutoff frequency" cut to 7 bytes and the NUL
    EXPECT_EQ(name[8], '#');
    // The buffer still holds "Cutoff " from the request before, so an empty result proves that the
    // label request wrote its terminator.
    effect->dispatcher(effect, effGetParamLabel, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, "");
}

// The in-process host's 'dvk6' request: whole texts up to the caller's buffer, the text of any
// value, and nothing answered for a request the effect cannot fill.
TEST_F(VstPluginHostTexts, TheSizedTextRequestGivesWholeTextsUpToTheCallersBuffer) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    AEffect* effect = plugin->getAeffect();
    engine.setParameter(0, 0.25f);
    // Builds one request and returns the dispatcher's answer, kDvkAnswer or 0. A null value
    // pointer asks for the current value; the separate ofValue flag is needed because 0.0 is
    // itself a value that can be asked for.
    auto ask = [&](VstInt32 opcode, VstInt32 index, char* buffer, VstInt32 capacity, const float* value = nullptr) {
        DvkParameterTextRequest request{};
        request.opcode = opcode;
        request.index = index;
        request.ofValue = value != nullptr ? 1 : 0;
        request.value = value != nullptr ? *value : 0.0f;
        request.text = buffer;
        request.capacity = capacity;
        return effect->dispatcher(effect, effVendorSpecific, kDvkRequest, kDvkParameterText, &request, 0.0f);
    };
    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    ASSERT_EQ(ask(effGetParamName, 0, buffer, sizeof(buffer)), kDvkAnswer);
    EXPECT_STREQ(buffer, "Cutoff frequency");
    // Cut to the caller's size, and nothing written past it.
    std::memset(buffer, '#', sizeof(buffer));
    // A capacity of 11 includes the NUL, leaving ten characters: "Cutoff fre". Index 11 is the
    // first byte outside the caller's buffer.
    ASSERT_EQ(ask(effGetParamName, 0, buffer, 11), kDvkAnswer);
    EXPECT_STREQ(buffer, "Cutoff fre");
    EXPECT_EQ(buffer[11], '#');
    // The current value and any other value.
    ASSERT_EQ(ask(effGetParamDisplay, 0, buffer, sizeof(buffer)), kDvkAnswer);
    EXPECT_STREQ(buffer, "025");
    const float other = 0.8f;
    ASSERT_EQ(ask(effGetParamDisplay, 0, buffer, sizeof(buffer), &other), kDvkAnswer);
    EXPECT_STREQ(buffer, "080");
    EXPECT_FLOAT_EQ(engine.getParameter(0), 0.25f);  // showing a value does not set it
    ASSERT_EQ(ask(effGetParamLabel, 0, buffer, sizeof(buffer)), kDvkAnswer);
    EXPECT_STREQ(buffer, "");

    // Not answered: no buffer, no room, a parameter that does not exist, an unknown opcode, and
    // typed text when the effect does not read texts.
    EXPECT_EQ(ask(effGetParamName, 0, nullptr, 16), 0);
    EXPECT_EQ(ask(effGetParamName, 0, buffer, 0), 0);
    EXPECT_EQ(ask(effGetParamName, -1, buffer, sizeof(buffer)), 0);
    // Valid indexes end at numParams - 1, so numParams itself is the nearest one that must be
    // refused.
    EXPECT_EQ(ask(effGetParamName, effect->numParams, buffer, sizeof(buffer)), 0);
    // The dispatcher knows this opcode on its own, but the sized request does not serve it.
    EXPECT_EQ(ask(effGetProgramName, 0, buffer, sizeof(buffer)), 0);
    // For this opcode the buffer carries text in, not out, so it is filled before the request.
    std::strcpy(buffer, "50");
    EXPECT_EQ(ask(effString2Parameter, 0, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, kDvkRequest, kDvkParameterText, nullptr, 0.0f), 0);
}

// The 'dvk7' request: a plug-in that declares no steps answers 0 (continuous) for each of its
// parameters, and nothing for a parameter that does not exist.
TEST_F(VstPluginHostTexts, TheStepRequestAnswersForItsParametersOnly) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    AEffect* effect = plugin->getAeffect();
    auto ask = [&](VstInt32 index, DvkParameterStepsRequest& request) {
        // The step count starts at -7, which is no valid answer. A request that was refused leaves
        // it there, while an answered one replaces it with 0.
        request = DvkParameterStepsRequest{index, -7};
        return effect->dispatcher(effect, effVendorSpecific, kDvkRequest, kDvkParameterSteps, &request, 0.0f);
    };
    DvkParameterStepsRequest request{};
    ASSERT_EQ(ask(0, request), kDvkAnswer);
    EXPECT_EQ(request.numSteps, 0);
    EXPECT_EQ(ask(-1, request), 0);
    EXPECT_EQ(ask(effect->numParams, request), 0);
    // Checks the request made just above for the index past the end: a refusal must leave the
    // caller's structure as it was.
    EXPECT_EQ(request.numSteps, -7);
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, kDvkRequest, kDvkParameterSteps, nullptr, 0.0f), 0);
}

TEST_F(VstPluginHostTexts, VendorProductNameAndPinLabelsAreBounded) {
    // 100 characters are longer than the vendor, product and label limits, so each of the three
    // texts is cut.
    const std::string longText(100, 'v');
    description.set("vendorName", picojson::value(longText));
    description.set("productName", picojson::value(longText));
    description.set("inputName", picojson::value(longText));
    // The folder is created after the names are set, because the data folder's path is built from
    // them.
    std::filesystem::create_directories(description.dataFolder());
    auto plugin = make();
    AEffect* effect = plugin->getAeffect();

    char buffer[128];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorString, 0, 0, buffer, 0.0f), 1);
    // The limit counts the NUL, so the longest text is one character shorter. Finding the end at
    // that place also shows that the text was terminated.
    EXPECT_EQ(std::strlen(buffer), size_t(kVstMaxVendorStrLen - 1));
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(effect->dispatcher(effect, effGetProductString, 0, 0, buffer, 0.0f), 1);
    EXPECT_EQ(std::strlen(buffer), size_t(kVstMaxProductStrLen - 1));
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(effect->dispatcher(effect, effGetEffectName, 0, 0, buffer, 0.0f), 1);
    // The effect name comes from the description's name and not from productName, so the long text
    // does not appear here.
    EXPECT_STREQ(buffer, "Zorv Test");

    VstPinProperties pin{};
    EXPECT_EQ(effect->dispatcher(effect, effGetInputProperties, 1, 0, &pin, 0.0f), 1);
    EXPECT_EQ(std::strlen(pin.label), size_t(kVstMaxLabelLen - 1));
    // Index 1 is the second channel of a pair and is just active. Index 0, checked below for the
    // outputs, starts the pair and carries the stereo flag too.
    EXPECT_EQ(pin.flags, kVstPinIsActive);
    EXPECT_EQ(effect->dispatcher(effect, effGetOutputProperties, 0, 0, &pin, 0.0f), 1);
    EXPECT_STREQ(pin.label, "Out0");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    // With two outputs, index 2 is the first one past the end. It gets 0, as the negative index
    // does below.
    EXPECT_EQ(effect->dispatcher(effect, effGetOutputProperties, 2, 0, &pin, 0.0f), 0);
    EXPECT_EQ(effect->dispatcher(effect, effGetInputProperties, -1, 0, &pin, 0.0f), 0);
}

TEST_F(VstPluginHostTexts, CanDoAndVendorRequests) {
    auto plugin = make();
    AEffect* effect = plugin->getAeffect();
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"), 0.0f), 1);
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent"), 0.0f), 1);
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>("offline"), 0.0f), 0);
    // The wheel request goes to the editor; without one nobody handles it.
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, VstPlugin::kWheelRequestIndex,
                                 VstPlugin::kWheelRequestValue, nullptr, 1.0f),
              0);
    // The request returns its result through the pointer, so a null one cannot be answered.
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, kDvkRequest, kDvkGetDataFolder, nullptr, 0.0f), 0);
}

// ---- Parameters ----------------------------------------------------------------------------

using VstPluginParameters = VstPluginFixture;

// Uses both ways in: the AEffect's function pointer, as a host calls it, and the object's own
// method. Whether a parameter can be automated is a separate answer and does not block a write.
TEST_F(VstPluginParameters, HostEntryReachesEveryParameterItShows) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    AEffect* effect = plugin->getAeffect();
    effect->setParameter(effect, 0, 0.25f);
    // Not automatable (the host records no automation for it), but a host write acts: it is
    // never shown by the host while the engine keeps another value.
    effect->setParameter(effect, 1, 0.75f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.25f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.75f);
    EXPECT_EQ(effect->dispatcher(effect, effCanBeAutomated, 1, 0, nullptr, 0.0f), 0);

    // The object's own setParameter reaches every engine index, and drops the others.
    plugin->setParameter(1, 0.75f);
    EXPECT_FLOAT_EQ(plugin->getParameter(1), 0.75f);
    // The engine has three parameters, so 7 and -1 are dropped without an error. Reading such an
    // index gives 0.
    plugin->setParameter(7, 0.5f);
    plugin->setParameter(-1, 0.5f);
    EXPECT_FLOAT_EQ(plugin->getParameter(7), 0.0f);
}

TEST_F(VstPluginParameters, AutomatedSetTellsTheHostOfEveryParameter) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    // Drops the calls recorded during construction, so the counts below belong to the edits alone.
    host.clear();
    plugin->setParameterAutomated(0, 0.5f);
    plugin->setParameterAutomated(1, 0.25f); // not automatable: the host still hears of the edit
    // An assertion that ends the test, because the lines below index into the recorded calls and
    // would read past the end if one were absent.
    ASSERT_EQ(host.count(audioMasterAutomate), 2u);
    EXPECT_EQ(host.callsOf(audioMasterAutomate)[0].index, 0);
    EXPECT_EQ(host.callsOf(audioMasterAutomate)[1].index, 1);
    EXPECT_FLOAT_EQ(host.callsOf(audioMasterAutomate)[1].opt, 0.25f);
    EXPECT_FLOAT_EQ(plugin->getParameter(1), 0.25f);

    host.clear();
    // With true as the last argument the host is not told; the same call with false sends one
    // automation message.
    plugin->notifyHostParameter(1, 0.3f, true);
    EXPECT_EQ(host.count(audioMasterAutomate), 0u);
    plugin->notifyHostParameter(1, 0.3f, false);
    ASSERT_EQ(host.count(audioMasterAutomate), 1u);
    EXPECT_FLOAT_EQ(host.callsOf(audioMasterAutomate)[0].opt, 0.3f);
}

TEST_F(VstPluginParameters, EditGesturesAreRangeCheckedAndReachTheHost) {
    auto plugin = make();
    // The host is set to answer 1 to the begin request and is given no answer for the end request.
    // That is why beginEdit gives true and endEdit false, although both reach the host.
    host.fixedAnswers[audioMasterBeginEdit] = 1;
    EXPECT_FALSE(plugin->beginEdit(-1));
    EXPECT_FALSE(plugin->beginEdit(3));
    EXPECT_TRUE(plugin->beginEdit(0));
    EXPECT_TRUE(plugin->beginEdit(1)); // not automatable: the host hears of the gesture too
    // Four gestures were started but two had a bad index. Those are refused before the host is
    // called.
    EXPECT_EQ(host.count(audioMasterBeginEdit), 2u);
    EXPECT_FALSE(plugin->endEdit(0));   // the host answered 0
    EXPECT_FALSE(plugin->endEdit(1));
    EXPECT_EQ(host.count(audioMasterEndEdit), 2u);
}

TEST_F(VstPluginParameters, NothingIsSetAfterShutdownAndWithoutEngine) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    // After shutdown the parameter access is cut off although the engine object still exists: a
    // write is dropped and a read gives 0.
    plugin->shutdown();
    plugin->setParameter(0, 0.9f);
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 0.0f);
    auto bare = make();
    bare->setParameter(0, 0.9f);
    EXPECT_FLOAT_EQ(bare->getParameter(0), 0.0f);
}

// ---- Dispatcher, lifecycle and idle ---------------------------------------------------------

using VstPluginLifecycle = VstPluginFixture;

TEST_F(VstPluginLifecycle, ResumeStartsAndSuspendStopsTheMainQueueDrain) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    AEffect* effect = plugin->getAeffect();
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_TRUE(plugin->isMainQueueDraining());
    EXPECT_EQ(engine.resumes, 1);
    EXPECT_EQ(host.count(audioMasterWantMidi), 1u);

    // Posted from another thread, run by the timer on the main thread.
    int ran = 0;
    // The lambda captures nothing, so it converts to the plain function pointer the queue takes,
    // and the counter travels as the void pointer. Joining first makes the check of ran free of a
    // race.
    std::thread([&] { plugin->getToMainThreadQueue()->post([](void* a, void*) { ++*static_cast<int*>(a); }, &ran); })
        .join();
    // Still 0 after the join: posting has just queued the call and did not run it on the other
    // thread.
    EXPECT_EQ(ran, 0);
    // The test clock moves by hand, so it must be advanced before fire() for the timer's drain
    // call to be due.
    clock.advance(std::chrono::milliseconds(100));
    plugin->getMainTimer()->fire();
    EXPECT_EQ(ran, 1);

    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(plugin->isMainQueueDraining());
    // One suspend from construction and one from switching the mains off here.
    EXPECT_EQ(engine.suspends, 2);
}

TEST_F(VstPluginLifecycle, ShutdownRunsWaitingRunnablesAndCloseDeletesTheObject) {
    bool shutDown = false;
    // Ownership is given up on purpose: the close request deletes the plug-in, and a unique_ptr
    // still holding it would delete it a second time.
    auto* plugin = make().release();
    // The flag lives outside the plug-in, so it can still be read after the object is gone.
    plugin->shutdownFlag = &shutDown;
    int ran = 0;
    // The main thread is blocked in join() here, so posting must not wait for the runnable to run.
    // It stays queued until the close below.
    std::thread([&] { plugin->getUiThreadRunner()->postLambda([&] { ++ran; }, true); }).join();
    AEffect* effect = plugin->getAeffect();
    // The AEffect pointer is invalid after this call, because closing deletes the object it
    // belongs to. The checks below use local variables and static state.
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);  // deletes the plug-in
    EXPECT_TRUE(shutDown);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(Halvern::VstInstancesTracker::liveCount(), 0u);
}

TEST_F(VstPluginLifecycle, EditorOpenWithoutEditorStillSchedulesTheIdleWhenWanted) {
    auto plugin = make();
    AEffect* effect = plugin->getAeffect();
    EXPECT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, nullptr, 0.0f), 0);
    EXPECT_FALSE(plugin->isUiIdleScheduled());

    plugin->uiIdle = true;
    // The timer may already hold other calls, so the test compares with this number and not with a
    // fixed one.
    const size_t callsBefore = plugin->getMainTimer()->getNumCalls();
    EXPECT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(plugin->isUiIdleScheduled());
    // A second open without a close replaces the idle call.
    EXPECT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, nullptr, 0.0f), 0);
    plugin->getMainTimer()->fire();  // a tick drops ended calls
    // Two opens leave one idle call more, not two. The clock has not moved, so that call was not
    // due in the tick above; had it run without an editor, it would have ended itself.
    EXPECT_EQ(plugin->getMainTimer()->getNumCalls(), callsBefore + 1);
    EXPECT_EQ(effect->dispatcher(effect, effEditGetRect, 0, 0, nullptr, 0.0f), 0);
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(plugin->isUiIdleScheduled());
}

TEST_F(VstPluginLifecycle, IdleAppliesAParkedChunkRaisesIdleAndEndsWithoutEditor) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    int idles = 0;
    auto subscription = plugin->getEvents()->idle.subscribe([&] { ++idles; });
    const std::string text = R"({"v":"parked"})";
    // Away from the main thread the chunk is accepted with 1 but not applied yet. The join keeps
    // the text alive for the call and orders it before the steps below.
    std::thread([&] { EXPECT_EQ(plugin->setChunk(const_cast<char*>(text.data()), int32_t(text.size())), 1); }).join();

    plugin->uiIdle = true;
    plugin->onEditorOpened();
    // Clears the record after the setup, so the single display update counted below comes from the
    // idle call that applied the chunk.
    host.clear();
    clock.advance(std::chrono::milliseconds(100));
    plugin->getMainTimer()->fire();
    EXPECT_EQ(engine.stateValue, "parked");
    EXPECT_EQ(host.count(audioMasterUpdateDisplay), 1u);
    EXPECT_EQ(idles, 1);
    // Without an editor the call answered false and ended.
    EXPECT_FALSE(plugin->isUiIdleScheduled());
}

// ---- Event handlers ------------------------------------------------------------------------

using VstPluginEvents = VstPluginFixture;

TEST_F(VstPluginEvents, DataFolderQueryAndDataPath) {
    auto plugin = make();
    // The query hands the string over by reference and the handler overwrites it. The starting
    // text shows the failure when no handler answers.
    std::string folder = "unchanged";
    plugin->getEvents()->dataFolderQuery.raise(folder);
    EXPECT_EQ(folder, description.dataFolder());
    // An empty relative path gives the folder itself, with no slash added at the end.
    EXPECT_EQ(plugin->getDataPath(""), description.dataFolder());
    EXPECT_EQ(plugin->getDataPath("presets/a.json"), description.dataFolder() + "/presets/a.json");
}

// Channels are counted from 0 and become the low half of the status byte: channel 3 gives 0xB3 and
// channel 2 gives 0xE2. The last argument selects the output, false for the internal one and true
// for the host's.
TEST_F(VstPluginEvents, NoteControllerAndPitchBendRequestsQueueMidiForTheNextBlock) {
    auto plugin = make();
    Halvern::LocalEvents* events = plugin->getEvents();
    events->uiNoteOn.raise(60, 100, 255, false);  // 255: the plug-in's own channel (0)
    events->uiController.raise(1, 64, 3, false);
    events->uiPitchBend.raise(0.5f, 2, false);
    events->uiPitchBend.raise(1.0f, 2, false);
    events->uiPitchBend.raise(-1.0f, 2, false);  // below the range: the lowest bend
    // NaN fails every range comparison, so it needs a defined result. It ends up as the lowest
    // bend, the same as -1.
    events->uiPitchBend.raise(NAN, 2, false);
    events->uiNoteOn.raise(61, 90, 0, true);

    VstEvents* list = plugin->getInternalMidiOut()->switchLists();
    // Seven requests were raised and six are here; the one with true as its last argument went to
    // the host's list.
    ASSERT_EQ(list->numEvents, 6);
    // A bend is a 14-bit number sent low seven bits first. 0.5 gives 8192, so 0x00 and 0x40; 1.0
    // gives the largest value, 16383, so 0x7F twice.
    const uint8_t expected[6][3] = {{0x90, 60, 100}, {0xB3, 1, 64}, {0xE2, 0x00, 0x40},
                                    {0xE2, 0x7F, 0x7F}, {0xE2, 0, 0}, {0xE2, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        // The slots hold pointers to the general event type. The cast is right because only MIDI
        // events were queued here.
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(vstEventSlots(list)[i]);
        // The data bytes are plain char, where 0x90 can be negative. Casting to uint8_t makes the
        // comparison independent of that.
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(static_cast<uint8_t>(midi->midiData[b]), expected[i][b]) << i << ' ' << b;
        EXPECT_EQ(midi->flags, kVstMidiEventIsRealtime);
    }
    EXPECT_EQ(plugin->getHostMidiOut()->switchLists()->numEvents, 1);
}

TEST_F(VstPluginEvents, LoadAndSaveStateRequestsUseFiles) {
    RecordingEngine engine;
    auto plugin = make(&engine);
    const std::string path = description.dataFolder() + "/state.json";
    engine.stateValue = "saved";
    plugin->getEvents()->saveStateRequest.raise(path);
    // The value is changed between saving and loading, so finding "saved" again can come only from
    // the file.
    engine.stateValue = "changed";
    plugin->getEvents()->loadStateRequest.raise(path);
    EXPECT_EQ(engine.stateValue, "saved");

    // A missing file loads the default state.
    plugin->getEvents()->loadStateRequest.raise(path + ".missing");
    // The count is exactly 1, so the earlier load from the existing file did not go through the
    // default state.
    EXPECT_EQ(plugin->defaultStateLoads, 1);
}

TEST_F(VstPluginEvents, EngineObjectsSeeTheEngineRateAndTempoThroughTheHub) {
    auto plugin = make();
    // This engine needs the plug-in's event hub, so it is created after the plug-in and therefore
    // destroyed before it, the reverse of the other tests.
    RecordingEngine engine(plugin->getEvents());
    plugin->setEngine(&engine);
    // A setting of 1 doubles the rate the engine sees: 44100 becomes 88200. The sample period
    // follows the raised rate too.
    plugin->setOversampling(1);
    EXPECT_FLOAT_EQ(engine.getSampleRate(), 88200.0f);
    EXPECT_FLOAT_EQ(engine.getSamplePeriod(), 1.0f / 88200.0f);
    plugin->setTempo(100.0f);
    EXPECT_FLOAT_EQ(engine.getTempo(), 100.0f);
    // The change flag stays set until it is cleared through the plug-in. The engine reads the
    // plug-in's flag through the hub, so one clear is enough for both.
    EXPECT_TRUE(engine.tempoChanged());
    plugin->clearTempoChanged();
    EXPECT_FALSE(engine.tempoChanged());
    // The engine is destroyed first at the end of the scope, so it is detached here. Otherwise the
    // plug-in's destructor would run with a pointer to a dead object.
    plugin->setEngine(nullptr);
}

} // namespace
} // namespace zorv::test
