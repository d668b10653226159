// Parameter changes inside a block, through the product's bundle as a VST3 host sends them: a
// point at sample offset k of a block leaves every sample before k bit for bit as it was and acts
// at the engine's control tick that ends the control block holding k (64 frames, counted from the
// state load), also when several points fall in one block; two renders of the same points are
// bit-identical; a block whose points all sit at offset 0 renders as the value set before the
// block. The test host loads and prepares the bundle; the blocks with points go to
// the component's IAudioProcessor directly (JUCE's hosting sends every change at offset 0).
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/Vst3PointChanges.h"
#include "tools/testhost/HostSession.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

namespace {

using namespace Steinberg;
using zorv::test::Point;
using zorv::test::PointChanges;
using zorv::test::PointQueue;

constexpr int kControlBlock = 64;  // the factory pack's "controlRate"
constexpr int kBlocks = 6;
constexpr int kPointBlock = 3;  // the block that carries the points

// Note-ons of the point block, at their offsets.
class NoteEvents : public Vst::IEventList {
public:
    explicit NoteEvents(std::vector<std::pair<int, int>> notes) : notes(std::move(notes)) {}  // offset, key
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(notes.size()); }
    tresult PLUGIN_API getEvent(int32 index, Vst::Event& e) override {
        if (index < 0 || index >= getEventCount())
            return kResultFalse;
        e = Vst::Event{};
        e.type = Vst::Event::kNoteOnEvent;
        e.sampleOffset = notes[static_cast<size_t>(index)].first;
        e.noteOn.pitch = static_cast<int16>(notes[static_cast<size_t>(index)].second);
        e.noteOn.velocity = 0.8f;
        e.noteOn.noteId = -1;
        return kResultTrue;
    }
    tresult PLUGIN_API addEvent(Vst::Event&) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<std::pair<int, int>> notes;
};

// The bundle, prepared, playing a held note from a fresh state load; blocks after the first go to
// its IAudioProcessor with the points of their queues.
class Player {
public:
    explicit Player(int blockSize, double rate = 44100.0) : block(blockSize), rate(rate) {
        session.load(zorv::test::synthBundle);
        state = session.saveState();
        zorv::testhost::RenderSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = block;
        session.prepare(settings);
        struct ComponentOf : juce::ExtensionsVisitor {
            Vst::IComponent* component = nullptr;
            void visitVST3Client(const VST3Client& client) override {
                component = static_cast<Vst::IComponent*>(client.getIComponentPtr());
            }
        } visitor;
        session.plugin()->getExtensions(visitor);
        Vst::IComponent* component = visitor.component;
        if (component != nullptr)
            component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        if (component != nullptr)
            for (int32 i = 0; i < component->getBusCount(Vst::kAudio, Vst::kOutput); ++i) {
                Vst::BusInfo info{};
                component->getBusInfo(Vst::kAudio, Vst::kOutput, i, info);
                busChannels.push_back(info.channelCount);
            }
    }
    ~Player() {
        if (processor != nullptr)
            processor->release();
        session.release();
    }
    float value(const std::string& name) const { return session.parameterValue(name); }
    bool ready() const { return processor != nullptr && !busChannels.empty(); }

    Vst::ParamID parameterId(const std::string& name) const {
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*>(session.findParameter(name));
        return parameter != nullptr ? static_cast<Vst::ParamID>(parameter->getParameterID().getLargeIntValue()) : 0;
    }

    // The first output channel of kBlocks blocks from a fresh load of the first state, the
    // points in the queues of block kPointBlock. With `before`, block kPointBlock goes through the
    // test host instead, the parameter set to those values (in order) before it.
    std::vector<float> render(std::vector<PointQueue> queues, const std::string& before = {},
                              const std::vector<std::pair<int, int>>& notes = {}) {
        session.restoreState(state);
        std::vector<float> take;
        juce::AudioBuffer<float> first(2, block);
        first.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 57, 0.8f), 0);
        session.plugin()->processBlock(first, midi);
        take.insert(take.end(), first.getReadPointer(0), first.getReadPointer(0) + block);
        for (int b = 1; b < kBlocks; ++b) {
            if (b == kPointBlock && !before.empty()) {
                for (auto& queue : queues)
                    for (int32 i = 0; i < queue.getPointCount(); ++i) {
                        int32 offset = 0;
                        Vst::ParamValue value = 0.0;
                        queue.getPoint(i, offset, value);
                        session.setParameter(before, static_cast<float>(value));
                    }
                juce::AudioBuffer<float> hosted(2, block);
                hosted.clear();
                juce::MidiBuffer none;
                session.plugin()->processBlock(hosted, none);
                take.insert(take.end(), hosted.getReadPointer(0), hosted.getReadPointer(0) + block);
                continue;
            }
            std::vector<PointQueue> empty;
            PointChanges changes(b == kPointBlock ? queues : empty);
            NoteEvents events(b == kPointBlock ? notes : std::vector<std::pair<int, int>>{});
            processDirect(changes, events, take, b);
        }
        return take;
    }

private:
    void processDirect(PointChanges& changes, NoteEvents& events, std::vector<float>& take, int index) {
        std::vector<std::vector<float>> channels;
        std::vector<std::vector<float*>> pointers(busChannels.size());
        std::vector<Vst::AudioBusBuffers> buses(busChannels.size());
        for (size_t i = 0; i < busChannels.size(); ++i) {
            for (int32 c = 0; c < busChannels[i]; ++c)
                channels.emplace_back(static_cast<size_t>(block), 0.0f);
        }
        size_t next = 0;
        for (size_t i = 0; i < busChannels.size(); ++i) {
            for (int32 c = 0; c < busChannels[i]; ++c)
                pointers[i].push_back(channels[next++].data());
            buses[i].numChannels = busChannels[i];
            buses[i].channelBuffers32 = pointers[i].data();
        }
        Vst::ProcessContext context{};
        context.sampleRate = rate;
        context.projectTimeSamples = static_cast<int64>(index) * block;
        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = block;
        data.numOutputs = static_cast<int32>(buses.size());
        data.outputs = buses.data();
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        data.processContext = &context;
        EXPECT_EQ(processor->process(data), kResultTrue);
        take.insert(take.end(), channels[0].begin(), channels[0].end());
    }

    int block;
    double rate;
    zorv::testhost::HostSession session;
    juce::MemoryBlock state;
    Vst::IAudioProcessor* processor = nullptr;
    std::vector<int32> busChannels;
};

// Index of the first sample where two takes differ (bitwise); their size when none does.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    return a.size() == b.size() ? a.size() : std::min(a.size(), b.size());
}

// Index of the first sample where two takes differ by more than the rounding a different cut of
// the same block makes (a few 1e-5 at a peak near 0.2); their size when none does.
size_t firstAudibleDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::abs(a[i] - b[i]) > 2e-4f)
            return i;
    return std::min(a.size(), b.size());
}

// The engine's control tick after the control block that holds a frame: a value set at any frame
// of a control block is read at the tick that ends it.
int tickAfter(int frame) {
    return (frame / kControlBlock + 1) * kControlBlock;
}

TEST(SynthBundleInBlockAutomation, AChangeActsAtTheControlTickAfterItsOffset) {
    zorv::test::FactoryPackHome home;
    struct Case {
        int block;
        std::vector<int> offsets;  // of "Level" falling to 0 and rising back in turn
    };
    const Case cases[] = {
        {512, {0}}, {512, {1}}, {512, {100}}, {512, {256}}, {512, {300}}, {512, {511}}, {512, {130, 200, 390}},
        {64, {0}},  {64, {10}}, {64, {63}},
    };
    for (const auto& [blockSize, rate] : {std::pair{512, 44100.0}, std::pair{64, 44100.0}, std::pair{512, 48000.0}}) {
        Player player(blockSize, rate);
        ASSERT_TRUE(player.ready());
        const Vst::ParamID level = player.parameterId("Level");
        ASSERT_NE(level, 0u);
        const std::vector<float> plain = player.render({});
        for (const Case& c : cases) {
            if (c.block != blockSize)
                continue;
            std::vector<Point> points;
            for (size_t i = 0; i < c.offsets.size(); ++i)
                points.push_back({c.offsets[i], i % 2 == 0 ? 0.0 : 1.0});
            const std::vector<float> moved = player.render({PointQueue(level, points)});
            const std::vector<float> again = player.render({PointQueue(level, points)});
            SCOPED_TRACE("block " + std::to_string(blockSize) + " at " + std::to_string(rate) + " Hz, first offset " +
                         std::to_string(c.offsets[0]));
            EXPECT_EQ(firstDifference(moved, again), moved.size()) << "two renders of the same points differ";

            const size_t pointBlockStart = static_cast<size_t>(kPointBlock * blockSize);
            const size_t firstOffset = pointBlockStart + static_cast<size_t>(c.offsets[0]);
            EXPECT_GE(firstDifference(plain, moved), firstOffset) << "a sample before the point changed";
            EXPECT_EQ(firstAudibleDifference(plain, moved), pointBlockStart + static_cast<size_t>(tickAfter(c.offsets[0])))
                << "the change did not act at the control tick after its offset";
            if (c.offsets.size() > 1) {
                // The second point acts in the same block, at its own tick.
                const std::vector<float> firstOnly = player.render({PointQueue(level, {points[0]})});
                EXPECT_EQ(firstAudibleDifference(firstOnly, moved),
                          pointBlockStart + static_cast<size_t>(tickAfter(c.offsets[1])));
            }
        }
    }
}

TEST(SynthBundleInBlockAutomation, PointsAtTheBlockStartRenderAsAValueSetBeforeTheBlock) {
    zorv::test::FactoryPackHome home;
    Player player(512);
    ASSERT_TRUE(player.ready());
    const Vst::ParamID level = player.parameterId("Level");
    ASSERT_NE(level, 0u);
    const std::vector<Point> points{{0, 0.7}, {0, 0.25}};
    const std::vector<float> direct = player.render({PointQueue(level, points)});
    const std::vector<float> hosted = player.render({PointQueue(level, points)}, "Level");
    EXPECT_EQ(firstDifference(direct, hosted), direct.size());
}

// The slices of a block cut at points carry the block's notes at their own frames: notes before,
// at and after the cut sound as in the uncut block.
TEST(SynthBundleInBlockAutomation, NotesKeepTheirFramesInACutBlock) {
    zorv::test::FactoryPackHome home;
    Player player(512);
    ASSERT_TRUE(player.ready());
    const Vst::ParamID level = player.parameterId("Level");
    ASSERT_NE(level, 0u);
    const std::vector<std::pair<int, int>> notes{{40, 64}, {200, 67}, {333, 71}};
    const std::vector<float> uncut = player.render({}, {}, notes);
    // Points that keep the value as it is: they only cut the block.
    const double same = player.value("Level");
    const std::vector<float> cut = player.render({PointQueue(level, {{120, same}, {200, same}, {450, same}})}, {}, notes);
    EXPECT_EQ(firstAudibleDifference(uncut, cut), uncut.size());
    EXPECT_GE(firstDifference(uncut, cut), static_cast<size_t>(kPointBlock * 512 + 120));
}

} // namespace
