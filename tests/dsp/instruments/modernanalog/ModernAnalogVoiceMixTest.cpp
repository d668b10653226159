// ModernAnalogV2's stretch after the oscillators: the stretches that leave out the feedback's knee
// and the drive's shaper where they are not heard, and run the feedback path's and the drive's
// states after the filters, against the sample-by-sample loop with both (the voice's fullPath).
#include "dsp/instruments/modernanalog/ModernAnalogTable.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;
using Rig = zorv::test::InstrumentRig<ModernAnalogV2>;
namespace R = ModernAnalogRows;

float option(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

struct MixCase {
    const char* name;
    int feedbackSource; // "Filter 1", "Filter 2", "Post Mix"
    bool invert;
    bool drivePre;
    bool feedbackHeard;
};

// The states of the feedback path and the drive.
struct MixState {
    float values[10];
    bool sameFeedback, sameDrive;
};

MixState stateOf(const ModernAnalogV2Voice& v) {
    return {{v.feedbackInL, v.feedbackInR, v.highPassL, v.highPassR, v.clipPrevious[0], v.clipPrevious[1],
             v.driveLow[0], v.driveLow[1], v.postL, v.postR},
            v.sameFeedbackChannels,
            v.sameDriveChannels};
}

struct MixRender {
    std::vector<float> left, right;
    std::vector<MixState> states; // centred, just after the channels part, and at the end
};

// One note, panned off centre mid-note (the channels part inside a stretch at odd block sizes),
// then released.
MixRender play(const MixCase& c, float rate, int block, bool fullPath) {
    fastRandomSetState(977);
    Rig rig(rate);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kFiltFdbkOn, 1.0f);
    synth.setParameter(R::kFiltFdbk, c.feedbackHeard ? 0.4f : 0.0f);
    synth.setParameter(R::kFiltFdbkFilt, option(c.feedbackSource, 3));
    synth.setParameter(R::kFiltFdbkInv, c.invert ? 1.0f : 0.0f);
    synth.setParameter(R::kMixerDrivePost, c.drivePre ? 0.0f : 1.0f);
    synth.setParameter(R::kFilter1Post, 0.5f);
    synth.setParameter(R::kFilter1Reso, 0.6f);
    rig.render(32, 32);
    rig.clear();
    rig.noteOn(45);
    ModernAnalogV2Voice& voice = *synth.voiceState(synth.getVoices());
    voice.fullPath = fullPath;
    MixRender out;
    rig.render(1500, block);
    out.states.push_back(stateOf(voice));
    synth.setParameter(R::kPan1, 0.3f);
    rig.render(96, block);
    out.states.push_back(stateOf(voice));
    rig.render(1500, block);
    rig.noteOff(45);
    rig.render(1000, block);
    out.states.push_back(stateOf(voice));
    out.left = rig.left;
    out.right = rig.right;
    return out;
}

TEST(ModernAnalogVoiceMix, StretchesLeavingOutWhatIsNotHeardMatchTheFullPath) {
    const MixCase cases[] = {
        {"filter 1, inverted, drive before", 0, true, true, false},
        {"filter 2, drive after", 1, false, false, false},
        {"post mix, inverted, drive before", 2, true, true, false},
        {"post mix, drive after", 2, false, false, false},
        {"feedback heard, drive at rest", 2, true, true, true},
        {"feedback heard from filter 2, drive after at rest", 1, false, false, true},
    };
    for (const MixCase& c : cases)
        for (const auto& [rate, block] : {std::pair{44100.0f, 100}, std::pair{96000.0f, 37}}) {
            const MixRender quiet = play(c, rate, block, false);
            const MixRender full = play(c, rate, block, true);
            ASSERT_EQ(quiet.left.size(), full.left.size());
            bool sounded = false;
            for (size_t i = 0; i < quiet.left.size(); ++i) {
                ASSERT_EQ(quiet.left[i], full.left[i]) << c.name << " at " << rate << ", sample " << i;
                ASSERT_EQ(quiet.right[i], full.right[i]) << c.name << " at " << rate << ", sample " << i;
                sounded = sounded || quiet.left[i] != quiet.right[i];
            }
            EXPECT_TRUE(sounded) << c.name; // the channels did part
            for (size_t n = 0; n < quiet.states.size(); ++n) {
                const MixState& a = quiet.states[n];
                const MixState& b = full.states[n];
                for (int v = 0; v < 10; ++v)
                    EXPECT_EQ(a.values[v], b.values[v]) << c.name << " at " << rate << ", state " << n << "/" << v;
                // Centred, both channels are one; panned, they have parted.
                EXPECT_EQ(a.sameFeedback, n == 0) << c.name;
                EXPECT_EQ(b.sameFeedback, n == 0) << c.name;
                EXPECT_EQ(a.sameDrive, n == 0) << c.name;
                EXPECT_EQ(b.sameDrive, n == 0) << c.name;
            }
        }
}

// The feedback path's high-pass: its first tick starts on the coefficient of 20 + 980 x "FiltFdbkHP"
// Hz, and a change moves it there at 10 Hz a sample at a time, the same time at every rate and
// block length (after 10 ms about 47 % of the way).
TEST(ModernAnalogVoiceMix, FeedbackHighPassGlidesToItsCutoffAtTenHertz) {
    for (const auto& [rate, block] : {std::pair{44100.0f, 64}, std::pair{96000.0f, 37}, std::pair{192000.0f, 512}}) {
        Rig rig(rate);
        ModernAnalogV2& synth = *rig.instrument;
        synth.setParameter(R::kFiltFdbkOn, 1.0f);
        synth.setParameter(R::kFiltFdbk, 0.4f);
        synth.setParameter(R::kFiltFdbkHP, 0.0f);
        rig.render(32, 32);
        rig.noteOn(45);
        const ModernAnalogV2Voice& voice = *synth.voiceState(synth.getVoices());
        rig.render(64, block);
        const float engine = synth.getEngineRate();
        const float from = onePoleCoefficient(20.0f / engine);
        const float to = onePoleCoefficient(1000.0f / engine);
        EXPECT_FLOAT_EQ(voice.highPassCoefficient, from) << rate;
        synth.setParameter(R::kFiltFdbkHP, 1.0f);
        // The next tick sets the target; from then on the coefficient steps every sample.
        rig.render(static_cast<int>(0.01f * rate), block);
        const float moved = (voice.highPassCoefficient - from) / (to - from);
        EXPECT_NEAR(moved, 1.0f - std::exp(-6.2831853f * 10.0f * 0.01f), 0.03f) << rate;
        rig.render(static_cast<int>(rate), block);
        EXPECT_NEAR(voice.highPassCoefficient, to, 1e-5f) << rate;
        rig.noteOff(45);
        rig.render(static_cast<int>(rate), block);
    }
}

} // namespace ZORV_TEST_FILE
