// How sound ends in a layer, judged from rendered audio at several rates and block sizes: a
// stolen or mono-retriggered voice fades to zero and stays there; once the voices have ended,
// the layer-wide effects ring on until their output is below -100 dBFS, through the quiet gaps
// a delay leaves between echoes; and a layer that went idle leaves nothing in its effects that
// a later event could play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkEffect.h"
#include "engine/modules/modulators/AdsrEnvelope.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using F = LayerAudioFixture;

const Dvk::DvkPluginInfo& echoInfo() {
    static const Dvk::DvkPluginInfo info{"@TestEcho", "Test Echo", "Tests",
                                         Dvk::DvkPluginFlags::kVoiceLevel | Dvk::DvkPluginFlags::kSharedLevel, 0,
                                         0.1f};
    return info;
}

// A layer-wide feedback echo: out = in + mix x line[n - delay], line[n] = in + feedback x
// line[n - delay]. Its tail is its delay: after the input stops, the output is silent until the
// first echo. Resetting its voice empties the line.
class TestEchoEffect : public Dvk::DvkEffect {
public:
    class Voice : public Dvk::DvkPlugin::DvkVoice {
    public:
        explicit Voice(TestEchoEffect* owner) : DvkVoice(owner), echo(owner) {}
        TestEchoEffect* echo;
        int32_t getNumChannels() const noexcept override { return 2; }
        void updateVoice() noexcept override { std::fill(echo->line.begin(), echo->line.end(), 0.0f); }
        bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
            std::vector<float>& line = echo->line;
            const auto size = static_cast<int64_t>(line.size());
            for (int32_t i = offset; i < offset + count; ++i) {
                const float x = 0.5f * (inputs[0][i] + inputs[1][i]);
                const float delayed = line[static_cast<size_t>(echo->at)];
                line[static_cast<size_t>(echo->at)] = x + echo->feedback * delayed;
                echo->at = (echo->at + 1) % size;
                outputs[0][i] = inputs[0][i] + echo->mix * delayed;
                outputs[1][i] = inputs[1][i] + echo->mix * delayed;
            }
            return true;
        }
    };

    TestEchoEffect(Dvk::InstrumentServices* instrument, const std::string& uid, int64_t delay, float feedback,
                   float mix)
        : DvkEffect(instrument, uid), line(static_cast<size_t>(delay)), feedback(feedback), mix(mix) {}

    const Dvk::DvkPluginInfo& getPluginInfo() const override { return echoInfo(); }
    int64_t getTailFrames() const noexcept override { return static_cast<int64_t>(line.size()); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), 1);
    }

    std::vector<float> line;
    int64_t at = 0;
    float feedback;
    float mix;
};

// A sine layer at the rate, with a control block of 64, optionally with an instant ADSR as its
// main envelope.
struct Rig {
    Rig(float rate, bool envelope) {
        a.f.instance.sampleRate = rate;
        a.setControlBlock(64);
        layer = a.addSineLayer("L");
        if (envelope) {
            Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
            env->setParameter(Dvk::Mod::DvkADSR::kAttack, 0.0f);
            env->setParameter(Dvk::Mod::DvkADSR::kHold, 0.0f);
            env->setParameter(Dvk::Mod::DvkADSR::kDecay, 0.0f);
            env->setParameter(Dvk::Mod::DvkADSR::kSustain, 1.0f);
            env->setParameter(Dvk::Mod::DvkADSR::kRelease, 0.0f);
        }
    }
    TestEchoEffect* addEcho(int64_t delay, float feedback, float mix) {
        auto* echo = new TestEchoEffect(&a.instrument(), "L.echo", delay, feedback, mix);
        layer->getFxs().addPlugin(echo, false);
        echo->setLayer(layer);
        echo->start();
        echo->setProcessingLevelRaw(1);
        echo->rebuildVoices(false, false);
        echo->noteOn(0, 60, 100);
        layer->resortModules();
        return echo;
    }
    // Renders until the layer is idle (at most `limit` frames): the frames rendered, or -1.
    int64_t renderUntilIdle(int64_t limit, int32_t block) {
        for (int64_t done = 0; done < limit; done += block) {
            a.render(block, {}, block);
            if (layer->isIdle())
                return done + block;
        }
        return -1;
    }
    F a;
    Dvk::DvkLayer* layer = nullptr;
};

double largestStep(const std::vector<float>& x, size_t from, size_t to) {
    double step = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
        step = std::max(step, std::fabs(double(x[i]) - double(x[i - 1])));
    return step;
}

float peak(const std::vector<float>& x, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

struct StealCase {
    const char* name;
    float rate;
    int32_t block;
    bool envelope;
    bool mono; // polyphony 1 (a new note retriggers) instead of 2 (a third note steals)
};

// Notes a fifth apart at C3: low enough that a sine's own step per sample is small beside the
// click a voice that stops at full level makes.
TEST(LayerTails, AStolenOrRetriggeredVoiceFadesToZeroAndStaysThere) {
    const StealCase cases[] = {
        {"poly, envelope, 44.1 kHz, 64", 44100.0f, 64, true, false},
        {"poly, envelope, 96 kHz, 512", 96000.0f, 512, true, false},
        {"poly, envelope, 48 kHz, 1", 48000.0f, 1, true, false},
        {"poly, no envelope, 44.1 kHz, 512", 44100.0f, 512, false, false},
        {"mono, envelope, 44.1 kHz, 512", 44100.0f, 512, true, true},
        {"mono, envelope, 96 kHz, 64", 96000.0f, 64, true, true},
        {"mono, no envelope, 48 kHz, 64", 48000.0f, 64, false, true},
    };
    for (const StealCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = [&](double seconds) { return static_cast<int32_t>(seconds * c.rate); };
        const int32_t steal = at(0.1) + 7;
        const int32_t length = at(0.25);
        // The stolen note, the one kept (poly only) and the new one.
        std::vector<VstMidiEvent> all = {F::midi(0x90, 48, 100, 0), F::midi(0x90, 60, 100, steal)};
        std::vector<VstMidiEvent> kept = {F::midi(0x90, 60, 100, steal)};
        if (!c.mono) {
            all.insert(all.begin() + 1, F::midi(0x90, 55, 100, at(0.05)));
            kept.insert(kept.begin(), F::midi(0x90, 55, 100, at(0.05)));
        }
        auto render = [&](const std::vector<VstMidiEvent>& events, float* fadeStep) {
            Rig rig(c.rate, c.envelope);
            rig.layer->getLayerSettings().polyphony = c.mono ? 1 : 2;
            rig.layer->applySettings();
            rig.a.render(length, events, c.block);
            if (fadeStep != nullptr)
                *fadeStep = F::manager(*rig.layer).getPooledVoiceAs(0)->defaultFadeStep;
            return rig.a.left;
        };
        float fadeStep = 0.0f;
        const std::vector<float> stolen = render(all, &fadeStep);
        const std::vector<float> reference = render(kept, nullptr);
        ASSERT_GT(fadeStep, 0.0f);
        const auto fadeEnd = static_cast<size_t>(steal) + static_cast<size_t>(std::ceil(1.0f / fadeStep)) + 1;
        ASSERT_LT(fadeEnd + 256, stolen.size());

        // From the fade's end on, the stolen voice adds nothing: what sounds is the notes kept.
        for (size_t i = fadeEnd; i < stolen.size(); ++i)
            ASSERT_NEAR(stolen[i], reference[i], 1e-5f) << "the stolen voice sounds at frame " << i;
        // And on the way there, no step beyond what the notes kept make plus the fade's own slope.
        const double allowed = 2.0 * largestStep(reference, 1, reference.size()) + 0.5 * 2.0 * fadeStep;
        EXPECT_LE(largestStep(stolen, static_cast<size_t>(steal) - 1, fadeEnd + 64), allowed);
    }
}

struct EchoCase {
    float rate;
    int32_t block;
};

// A 30 ms note into an echo of 0.3 s keeps every echo down to -100 dBFS: the rendered layer
// matches one that never goes idle for as long as the latter sounds, and is idle after it.
TEST(LayerTails, EchoesOfAShortNoteRingOutAndThenTheLayerGoesIdle) {
    for (const EchoCase& c : {EchoCase{44100.0f, 64}, EchoCase{44100.0f, 1}, EchoCase{96000.0f, 512}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
        const auto delay = static_cast<int64_t>(0.3 * c.rate);
        const auto note = static_cast<int32_t>(0.03 * c.rate);
        const auto length = static_cast<int32_t>(4.0 * c.rate);
        auto render = [&](bool alwaysPlaying, bool* idleAtEnd) {
            Rig rig(c.rate, false);
            rig.addEcho(delay, 0.3f, 1.0f);
            rig.layer->getLayerSettings().alwaysPlaying = alwaysPlaying;
            rig.a.render(length, {F::midi(0x90, 69, 100, 11), F::midi(0x80, 69, 0, 11 + note)}, c.block);
            if (idleAtEnd != nullptr)
                *idleAtEnd = rig.layer->isIdle();
            return rig.a.left;
        };
        bool idle = false;
        const std::vector<float> played = render(false, &idle);
        const std::vector<float> full = render(true, nullptr);
        // The last frame of the never-idle render at -100 dBFS or above.
        size_t audible = 0;
        for (size_t i = 0; i < full.size(); ++i)
            if (std::fabs(full[i]) >= 1e-5f)
                audible = i;
        ASSERT_GT(audible, static_cast<size_t>(delay * 5)) << "the echoes should ring for several delays";
        for (size_t i = 0; i <= audible; ++i)
            ASSERT_NEAR(played[i], full[i], 1e-7f) << "an echo is cut at frame " << i;
        EXPECT_TRUE(idle) << "the layer should stop once its echoes are below -100 dBFS";
    }
}

// A chord into a long echo, the layer left to go idle, then each event that wakes it: nothing of
// the chord comes back. (A layer that is idle renders nothing, so the length of the silence before
// the event does not matter: the event follows the idle layer at once.)
TEST(LayerTails, ALayerThatWentIdleKeepsNothingForTheNextEvent) {
    struct Wake {
        const char* name;
        uint8_t status, data1, data2;
    };
    const Wake wakes[] = {{"controller", 0xB0, 1, 64},   {"sustain pedal", 0xB0, 64, 127},
                          {"all notes off", 0xB0, 123, 0}, {"all sound off", 0xB0, 120, 0},
                          {"note", 0x90, 96, 100}};
    for (const float rate : {44100.0f, 96000.0f}) {
        const auto delay = static_cast<int64_t>(0.25 * rate);
        const auto chord = static_cast<int32_t>(0.1 * rate);
        // A fresh layer playing only the new note: what a wake-up note must sound like.
        Rig fresh(rate, true);
        fresh.addEcho(delay, 0.5f, 1.0f);
        fresh.a.render(static_cast<int32_t>(3 * delay), {F::midi(0x90, 96, 100)}, 256);
        for (const Wake& w : wakes) {
            SCOPED_TRACE(std::string(w.name) + " at " + std::to_string(rate) + " Hz");
            Rig rig(rate, true);
            rig.addEcho(delay, 0.5f, 1.0f);
            rig.a.render(chord, {F::midi(0x90, 48, 100), F::midi(0x90, 52, 100), F::midi(0x90, 55, 100)}, 256);
            rig.a.render(256, {F::midi(0x80, 48, 0), F::midi(0x80, 52, 0), F::midi(0x80, 55, 0)}, 256);
            ASSERT_GE(rig.renderUntilIdle(static_cast<int64_t>(60 * rate), 256), 0);
            rig.a.left.clear();
            rig.a.render(static_cast<int32_t>(3 * delay), {F::midi(w.status, w.data1, w.data2)}, 256);
            if (w.status == 0x90) {
                ASSERT_EQ(rig.a.left.size(), fresh.a.left.size());
                for (size_t i = 0; i < rig.a.left.size(); ++i)
                    ASSERT_NEAR(rig.a.left[i], fresh.a.left[i], 1e-6f) << "the chord comes back at frame " << i;
            } else {
                EXPECT_EQ(peak(rig.a.left, 0, rig.a.left.size()), 0.0f) << "the chord comes back";
            }
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
