// The OTA filter rendered through a layer voice: the voice instance the settings choose, texts,
// the glides and the 12 dB switch, settling of constants, slopes, a new note's start, the
// display against the N = 4 polynomial voice, modes out of range, the top cutoff at N = 1, the
// settings round trip, voices rendered side by side (renderGroup, in vectors of four and of
// eight) against each alone (at 44.1 and 96 kHz), finite and bounded output over the whole
// range at three rates, and a resonance's level at four rates and block sizes.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "dsp/core/kernels/DualSvfWithFeedback.h"
#include "dsp/core/kernels/WideFloatLanes.h"
#include "engine/modules/filters/DvkOtaFilter.h"
#include "engine/modules/filters/DvkOtaFilterVoice.h"
#include "framework/core/TuningScale.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/FoldedAgainstReference.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkOtaFilter;
template <int N, bool approx>
using OtaVoice = DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, N, approx>>;
constexpr double kRate = 44100.0;

class OtaFilter : public ::testing::Test {
protected:
    FilterLayerFixture host{"@OTAF"};
    DvkOtaFilter& ota() { return *static_cast<DvkOtaFilter*>(host.filter); }
    Dvk::DvkPlugin::DvkVoice* anyVoice() {
        Dvk::DvkPlugin::DvkVoice* found = nullptr;
        ota().forEachVoice([&](Dvk::DvkPlugin::DvkVoice& v) { found = &v; });
        return found;
    }
    // The voice, as the default instance (N = 2, polynomial).
    OtaVoice<2, true>* voice() { return dynamic_cast<OtaVoice<2, true>*>(anyVoice()); }
    void setOversample(int64_t amount, bool approx) {
        ota().getOtaSettings().oversample = amount;
        ota().getOtaSettings().cutoffApproximation = approx;
        ota().rebuildVoices(false, true);
    }
    float cutoffValue(float hertz) {
        return (Halvern::TuningScale::getDefault().getNote(hertz) - ota().getCutoffOffset()) / 127.0f;
    }
};

TEST_F(OtaFilter, SettingsChooseTheVoiceInstance) {
    ASSERT_NE(host.filter, nullptr);
    EXPECT_NE(voice(), nullptr);  // defaults: N = 2 with the approximation
    struct Case {
        int64_t oversample;
        bool approx;
        const std::type_info& type;
    };
    for (const Case& c : {Case{0, true, typeid(OtaVoice<1, true>)}, Case{0, false, typeid(OtaVoice<1, false>)},
                          Case{1, false, typeid(OtaVoice<2, false>)}, Case{2, true, typeid(OtaVoice<4, true>)},
                          Case{2, false, typeid(OtaVoice<4, false>)}}) {
        setOversample(c.oversample, c.approx);
        const Dvk::DvkPlugin::DvkVoice* voice = anyVoice();
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(typeid(*voice), c.type) << c.oversample << " " << c.approx;
    }
    ota().getOtaSettings().oversample = 3;
    EXPECT_EQ(ota().createVoiceManager(), nullptr);
}

TEST_F(OtaFilter, Texts) {
    EXPECT_EQ(ota().getNumParameters(), 9);
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{5, 0.5f, "641 Hz"}, Case{7, 0.5f, "OFF"}, Case{7, 0.51f, "ON"}, Case{8, 0.24f, "LP"},
                          Case{8, 0.25f, "HP"}, Case{8, 0.75f, "BP"}, Case{8, 1.7f, "BP"}, Case{8, -0.5f, "LP"}})
        EXPECT_EQ(ota().getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    const auto range = ota().getParameterRange(DvkOtaFilter::kCutoff);
    EXPECT_NEAR(range.first, 16.35f, 0.01f);
    EXPECT_NEAR(range.second, 25087.7f, 0.5f);
    EXPECT_NEAR(ota().normalizeDisplayValue(DvkOtaFilter::kCutoff, 641.0f), 0.5f, 0.001f);
}

TEST_F(OtaFilter, CutoffGlidesAndTheSlopeSwitchesTheResonanceAtOnce) {
    ASSERT_NE(voice(), nullptr);
    host.run(std::vector<float>(64, 0.0f));
    EXPECT_FLOAT_EQ(voice()->cutoffSmoother.coefficient, std::exp(-6.2831855f / 2205.0f));
    const float from = voice()->cutoffSmoother.current;
    ota().setParameter(DvkOtaFilter::kCutoff, 0.8f);
    host.audio.render(128, {LayerAudioFixture::midi(0x90, 60, 100)}, 128);
    const float target = voice()->cutoffSmoother.target;
    EXPECT_GT(voice()->cutoffSmoother.current, from);
    EXPECT_LT(voice()->cutoffSmoother.current, target);
    host.audio.render(44100, {}, 512);
    EXPECT_TRUE(voice()->cutoffSmoother.settled);
    EXPECT_EQ(voice()->cutoffSmoother.current, target);

    // While a glide moves, the coefficients follow it at every sample: after blocks of one to
    // five samples the filter holds those of the last sample's cutoff.
    for (int32_t frames = 1; frames <= 5; ++frames) {
        voice()->setParameterValue(DvkOtaFilter::kCutoff, frames % 2 == 0 ? 0.3f : 0.7f);
        std::vector<float> l(static_cast<size_t>(frames), 0.1f), r = l;
        float* io[2] = {l.data(), r.data()};
        voice()->render(io, io, 0, frames);
        ASSERT_FALSE(voice()->cutoffSmoother.settled);
        Halvern::Dsp::DualSvfWithFeedback<float, 2, true> expected;
        expected.setCoefficients(voice()->cutoffSmoother.current, 2.0f - 2.0f * voice()->rezSmoother.target);
        EXPECT_EQ(voice()->filter.g0, expected.g0) << frames;
        EXPECT_EQ(voice()->filter.g2, expected.g2) << frames;
    }
    host.audio.render(44100, {}, 512);

    // "12dB" ON: the resonance target goes from 0.7 x Rez to Rez without a glide.
    ota().setParameter(DvkOtaFilter::kRez, 0.6f);
    host.audio.render(44100, {}, 512);
    EXPECT_FLOAT_EQ(voice()->rezSmoother.current, 0.42f);
    ota().setParameter(DvkOtaFilter::kTwelveDb, 1.0f);
    host.audio.render(128, {}, 128);
    EXPECT_TRUE(voice()->rezSmoother.settled);
    EXPECT_FLOAT_EQ(voice()->rezSmoother.current, 0.6f);

    // Without smoothing a change is immediate; a negative time counts as none.
    ota().getOtaSettings().cutoffSmoothingTimeMs = -10.0f;
    ota().notifySettingsChanged();
    EXPECT_EQ(voice()->cutoffSmoother.coefficient, 0.0f);
    ota().setParameter(DvkOtaFilter::kCutoff, 0.3f);
    host.audio.render(128, {}, 128);
    EXPECT_TRUE(voice()->cutoffSmoother.settled);
    EXPECT_EQ(voice()->cutoffSmoother.current, voice()->cutoffSmoother.target);
}

TEST_F(OtaFilter, RezZeroConstantsSettleAndSlopesFollowTheSlopeSwitch) {
    ota().setParameter(DvkOtaFilter::kRez, 0.0f);
    ota().setParameter(DvkOtaFilter::kCutoff, cutoffValue(1000.0f));
    struct Case {
        float mode;
        float twelve;
        float settled;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.5f}, Case{0.0f, 1.0f, 0.5f}, Case{0.5f, 0.0f, 0.0f}, Case{0.5f, 1.0f, 0.0f},
                          Case{1.0f, 0.0f, 0.0f}, Case{1.0f, 1.0f, 0.0f}}) {
        ota().setParameter(DvkOtaFilter::kMode, c.mode);
        ota().setParameter(DvkOtaFilter::kTwelveDb, c.twelve);
        const std::vector<float> out = host.run(std::vector<float>(8192, 0.5f));
        EXPECT_NEAR(out.back() / host.layerGain, c.settled, 1e-4) << c.mode << " " << c.twelve;
    }
    // Low-pass from 4 to 8 kHz at a 1 kHz cutoff: about -24 dB per octave at 24 dB, -12 at 12 dB.
    ota().setParameter(DvkOtaFilter::kMode, 0.0f);
    for (float twelve : {0.0f, 1.0f}) {
        ota().setParameter(DvkOtaFilter::kTwelveDb, twelve);
        const std::vector<float> h = host.impulseResponse(8192, 0.001f);
        EXPECT_NEAR(gainDb(h, 8000.0, kRate) - gainDb(h, 4000.0, kRate), twelve > 0.5f ? -12.0 : -24.0, 1.5) << twelve;
    }
}

TEST_F(OtaFilter, DisplayIsTheFourTimesPolynomialInstance) {
    setOversample(2, true);
    ota().setParameter(DvkOtaFilter::kRez, 0.0f);
    for (float mode : {0.0f, 0.5f, 1.0f}) {
        for (float twelve : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(twelve));
            ota().setParameter(DvkOtaFilter::kMode, mode);
            ota().setParameter(DvkOtaFilter::kTwelveDb, twelve);
            ota().setParameter(DvkOtaFilter::kCutoff, 0.55f);
            ASSERT_GE(ota().cutoffToFrequency(0.55f), 200.0f);
            // A loud impulse (still inside the linear range of the saturation): the rounding of
            // the saturation's squares would otherwise dominate the deep high-pass stop band.
            expectDisplayMatchesVoice(host, 1.0f, 0.5f);
        }
    }
}

TEST_F(OtaFilter, NewNoteStartsAtItsTargetWithAClearedState) {
    ASSERT_NE(voice(), nullptr);
    host.run(sine(300.0, kRate, 1024, 0.8));
    ota().setParameter(DvkOtaFilter::kCutoff, 0.9f);
    host.audio.render(64, {}, 64);
    ASSERT_FALSE(voice()->cutoffSmoother.settled);
    ASSERT_NE(voice()->filter.ic2A[0], 0.0f);
    voice()->start();
    EXPECT_TRUE(voice()->cutoffSmoother.settled);
    EXPECT_EQ(voice()->cutoffSmoother.current, voice()->cutoffSmoother.target);
    EXPECT_EQ(voice()->filter.ic1A[0], 0.0f);
    EXPECT_EQ(voice()->filter.ic2A[0], 0.0f);
    EXPECT_EQ(voice()->filter.ic2B[1], 0.0f);
    EXPECT_EQ(voice()->filter.feedback[0], 0.0f);
}

TEST_F(OtaFilter, ModesOutOfRangeKeepRenderingAndTheTopCutoffStaysFiniteAtOneStep) {
    // A mode value above 1 (only reachable by a voice value) renders the band-pass, not nothing.
    ASSERT_NE(voice(), nullptr);
    voice()->setParameterValue(DvkOtaFilter::kMode, 1.5f);
    std::vector<float> l(64, 0.25f), r(64, 0.25f);
    float* buffers[2] = {l.data(), r.data()};
    EXPECT_TRUE(voice()->render(buffers, buffers, 0, 64));

    // N = 1, the top of the Cutoff range and a large offset: above half the rate the formulas
    // would diverge; the cutoff per sub-step is limited and the sound stays finite.
    setOversample(0, true);
    ota().getOtaSettings().cutoffOffset = 40.0f;
    for (float rez : {0.0f, 1.0f}) {
        ota().setParameter(DvkOtaFilter::kRez, rez);
        ota().setParameter(DvkOtaFilter::kCutoff, 1.0f);
        for (float v : host.run(sine(5000.0, kRate, 4096, 0.9)))
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f) << v;
    }
}

// Several voices rendered together (one vector lane each, or one for each channel of a stereo
// voice) give, bit for bit, the samples and the state each gives alone, whatever the mix:
// different cutoffs and resonances, glides of either value across blocks of lengths that are no
// multiple of four (the samples a pass turns at a time), a dry/wet below 1, stereo voices two to
// a vector, alone in one or across two vectors beside single lanes, and voices that cannot take a
// lane (another mode than the first lane's) rendering alone beside them; groups of up to
// kMaxGroup notes, whose last vector may be partly filled. Every instance of oversampling and
// sine, in vectors of four and (where the processor has AVX) of eight.
struct GroupCase {
    const char* what;
    float cutoff;
    float rez;
    float mode;
    float glideCutoff;  // < 0: none
    float glideRez;     // < 0: none
    bool stereo;
    float dryWet;
};

template <int N, bool approx>
void expectGroupsRenderAsAlone(DvkOtaFilter& ota, typename OtaVoice<N, approx>::LaneWidth width) {
    using Voice = OtaVoice<N, approx>;
    std::vector<std::vector<GroupCase>> groups = {
        {{"settled", 0.55f, 0.3f, 0.0f, -1.0f, -1.0f, false, 1.0f},
         {"cutoff glide", 0.4f, 0.7f, 0.0f, 0.8f, -1.0f, false, 1.0f},
         {"rez glide, half wet", 0.7f, 0.1f, 0.0f, -1.0f, 0.9f, false, 0.5f},
         {"both glide", 0.3f, 0.5f, 0.0f, 0.5f, 0.2f, false, 1.0f}},
        {{"high-pass lane", 0.5f, 0.4f, 0.5f, 0.6f, -1.0f, false, 1.0f},
         {"low-pass alone", 0.6f, 0.4f, 0.0f, -1.0f, -1.0f, false, 1.0f},
         {"stereo lanes 1-2", 0.5f, 0.6f, 0.5f, -1.0f, -1.0f, true, 1.0f},
         {"high-pass lane", 0.65f, 0.8f, 0.5f, -1.0f, -1.0f, false, 1.0f}},
        {{"band-pass lane", 0.5f, 0.5f, 1.0f, 0.9f, -1.0f, false, 1.0f},
         {"band-pass lane", 0.2f, 0.95f, 1.0f, -1.0f, -1.0f, false, 1.0f}},
        // Stereo voices: two in one vector (glides, dry/wet); one alone in two lanes beside a
        // voice of another mode; one across two vectors (lanes 3 and 4) between single lanes.
        {{"stereo lanes 0-1 cutoff glide", 0.45f, 0.7f, 0.0f, 0.75f, -1.0f, true, 1.0f},
         {"stereo lanes 2-3 both glide, part wet", 0.6f, 0.4f, 0.0f, 0.3f, 0.85f, true, 0.6f}},
        {{"stereo lanes 0-1 band-pass rez glide", 0.5f, 0.6f, 1.0f, -1.0f, 0.2f, true, 1.0f},
         {"low-pass alone", 0.6f, 0.4f, 0.0f, -1.0f, -1.0f, false, 1.0f}},
        {{"lane 0", 0.35f, 0.3f, 0.5f, -1.0f, -1.0f, false, 1.0f},
         {"stereo lanes 1-2", 0.55f, 0.5f, 0.5f, 0.4f, -1.0f, true, 1.0f},
         {"lane 3 rez glide", 0.5f, 0.3f, 0.5f, -1.0f, 0.8f, false, 1.0f},
         {"stereo lanes 4-5 half wet", 0.4f, 0.9f, 0.5f, -1.0f, -1.0f, true, 0.5f},
         {"lane 6", 0.7f, 0.2f, 0.5f, -1.0f, -1.0f, false, 1.0f}},
        // Two full vectors: six single lanes and a stereo voice's two.
        {{"lane 0", 0.35f, 0.3f, 0.0f, -1.0f, -1.0f, false, 1.0f},
         {"lane 1 cutoff glide", 0.4f, 0.6f, 0.0f, 0.7f, -1.0f, false, 1.0f},
         {"stereo lanes 2-3", 0.5f, 0.6f, 0.0f, -1.0f, -1.0f, true, 1.0f},
         {"lane 4", 0.6f, 0.9f, 0.0f, -1.0f, -1.0f, false, 0.25f},
         {"lane 5", 0.45f, 0.2f, 0.0f, -1.0f, -1.0f, false, 1.0f},
         {"lane 6 rez glide", 0.5f, 0.3f, 0.0f, -1.0f, 0.8f, false, 1.0f},
         {"lane 7 both glide", 0.75f, 0.5f, 0.0f, 0.25f, 0.1f, false, 1.0f}},
        // The top of the Cutoff range at full resonance, where the cutoff per sub-step is held
        // to its limit (and at 96 kHz the states keep a share of the saturation).
        {{"high-pass lane at the top", 1.0f, 1.0f, 0.5f, -1.0f, -1.0f, false, 1.0f},
         {"high-pass lane cutoff glide to the top", 0.9f, 1.0f, 0.5f, 1.0f, -1.0f, false, 1.0f},
         {"stereo high-pass lanes 2-3 rez glide", 0.97f, 0.5f, 0.5f, -1.0f, 1.0f, true, 1.0f},
         {"band-pass alone at the top", 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, false, 1.0f}},
    };
    // Groups over eight: eleven and fifteen lanes with a stereo voice among them, ten and a full
    // group of single lanes, ten stereo voices (twenty lanes: five vectors of four, or three of
    // eight in one pass where passes take three) and a full group of stereo voices (eight vectors:
    // passes of three, three and two); glides of either value, a dry/wet below 1 here and there.
    constexpr int32_t kFull = Dvk::DvkPlugin::DvkVoice::kMaxGroup;
    for (const auto& [count, stereo] : {std::pair{10, 4}, std::pair{10, -1}, std::pair{14, 7}, std::pair{10, kFull},
                                        std::pair{kFull, -1}, std::pair{kFull, kFull}}) {
        std::vector<GroupCase> group;
        for (int32_t k = 0; k < count; ++k) {
            const float f = static_cast<float>(k);
            const bool two = k == stereo || stereo == kFull;
            group.push_back({two ? "stereo lanes" : "lane", 0.25f + 0.035f * f, 0.05f + 0.06f * f, 0.0f,
                             k % 3 == 1 ? 0.8f - 0.03f * f : -1.0f, k % 4 == 2 ? 0.9f - 0.05f * f : -1.0f, two,
                             k % 5 == 3 ? 0.4f : 1.0f});
        }
        groups.push_back(group);
    }
    // Some groups again at 12 dB: every voice (glides, stereo voices, the full group of stereo
    // voices), or every third from the first (the others, at 24 dB, render on their own).
    std::vector<int> twelveEvery(groups.size(), 0);
    for (const auto& [g, every] : {std::pair{size_t{0}, 1}, std::pair{size_t{3}, 1}, std::pair{size_t{6}, 3},
                                   std::pair{size_t{7}, 1},
                                   std::pair{groups.size() - 1, 1}, std::pair{groups.size() - 2, 3}}) {
        std::vector<GroupCase> again = groups[g];
        groups.push_back(std::move(again));
        twelveEvery.push_back(every);
    }
    const int32_t blocks[] = {64, 37, 64, 130};
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<GroupCase>& group = groups[g];
        const size_t n = group.size();
        // Voices [0, n) render together, [n, 2n) alone, each pair set up alike.
        std::vector<std::unique_ptr<Voice>> voices;
        std::vector<std::vector<float>> left(2 * n), right(2 * n);
        for (size_t k = 0; k < 2 * n; ++k) {
            const GroupCase& c = group[k % n];
            voices.push_back(std::make_unique<Voice>(&ota));
            Voice& v = *voices.back();
            v.start();
            v.setParameterValue(DvkOtaFilter::kDryWetParameter, c.dryWet);
            v.setParameterValue(DvkOtaFilter::kCutoff, c.cutoff);
            v.setParameterValue(DvkOtaFilter::kRez, c.rez);
            v.setParameterValue(DvkOtaFilter::kMode, c.mode);
            const bool twelve = twelveEvery[g] > 0 && (k % n) % static_cast<size_t>(twelveEvery[g]) == 0;
            v.setParameterValue(DvkOtaFilter::kTwelveDb, twelve ? 1.0f : 0.0f);
            v.updateVoice();  // a note's start: targets reached, state cleared
            if (c.glideCutoff >= 0.0f)
                v.setParameterValue(DvkOtaFilter::kCutoff, c.glideCutoff);
            if (c.glideRez >= 0.0f)
                v.setParameterValue(DvkOtaFilter::kRez, c.glideRez);
            EXPECT_EQ(v.cutoffSmoother.settled, c.glideCutoff < 0.0f);
            left[k] = sine(200.0 + 170.0 * static_cast<double>(k % n), kRate, 512, 0.7);
            right[k] = c.stereo ? sine(90.0, kRate, 512, 0.5) : left[k];
        }
        int32_t at = 0;
        for (int32_t frames : blocks) {
            std::vector<std::array<float*, 2>> io(2 * n);
            for (size_t k = 0; k < 2 * n; ++k)
                io[k] = {left[k].data() + at, right[k].data() + at};
            std::vector<Dvk::DvkPlugin::DvkVoice*> together;
            std::vector<float* const*> channels;
            for (size_t k = 0; k < n; ++k) {
                together.push_back(voices[k].get());
                channels.push_back(io[k].data());
            }
            static_cast<Voice*>(together[0])
                ->renderGroupIn(width, together.data(), channels.data(), static_cast<int32_t>(n), frames);
            for (size_t k = n; k < 2 * n; ++k)
                voices[k]->render(io[k].data(), io[k].data(), 0, frames);
            at += frames;
        }
        auto state = [](const Voice& v) {
            const auto& f = v.filter;
            std::vector<float> values{f.g0, f.g1, f.g2, f.k, f.ic1A[0], f.ic1A[1], f.ic2A[0], f.ic2A[1], f.ic1B[0],
                                      f.ic1B[1], f.ic2B[0], f.ic2B[1], f.feedback[0], f.feedback[1],
                                      v.cutoffSmoother.current, v.rezSmoother.current,
                                      v.cutoffSmoother.settled ? 1.0f : 0.0f, v.rezSmoother.settled ? 1.0f : 0.0f};
            for (const auto& lane : f.history)
                values.insert(values.end(), std::begin(lane), std::end(lane));
            return values;
        };
        for (size_t k = 0; k < n; ++k) {
            SCOPED_TRACE(::testing::Message() << "N " << N << " approx " << approx << " wide "
                                              << (width == Voice::LaneWidth::wide) << " 12 dB every "
                                              << twelveEvery[g] << ": " << group[k].what
                                              << " (voice " << k << ")");
            EXPECT_EQ(left[k], left[k + n]);
            EXPECT_EQ(right[k], right[k + n]);
            EXPECT_EQ(state(*voices[k]), state(*voices[k + n]));
        }
    }
}

template <int N, bool approx>
void expectGroupsRenderAsAloneAtEachWidth(DvkOtaFilter& ota) {
    using Width = typename OtaVoice<N, approx>::LaneWidth;
    expectGroupsRenderAsAlone<N, approx>(ota, Width::narrow);
    if (Halvern::Dsp::wideLanesAvailable())
        expectGroupsRenderAsAlone<N, approx>(ota, Width::wide);
}

TEST_F(OtaFilter, VoicesRenderedTogetherGiveTheSamplesOfEachAlone) {
    if (!Halvern::Dsp::wideLanesAvailable())
        std::printf("[ note ] this processor has no AVX: groups render in vectors of four only\n");
    expectGroupsRenderAsAloneAtEachWidth<1, true>(ota());
    expectGroupsRenderAsAloneAtEachWidth<1, false>(ota());
    expectGroupsRenderAsAloneAtEachWidth<2, true>(ota());
    expectGroupsRenderAsAloneAtEachWidth<2, false>(ota());
    expectGroupsRenderAsAloneAtEachWidth<4, true>(ota());
    expectGroupsRenderAsAloneAtEachWidth<4, false>(ota());
    // At 96 kHz the feedback lags more than one sub-step (its history in the lanes too), and the
    // glides take other coefficients.
    FilterLayerFixture fast("@OTAF", 96000.0f);
    auto& fastOta = *static_cast<DvkOtaFilter*>(fast.filter);
    expectGroupsRenderAsAloneAtEachWidth<1, true>(fastOta);
    expectGroupsRenderAsAloneAtEachWidth<2, true>(fastOta);
    expectGroupsRenderAsAloneAtEachWidth<4, false>(fastOta);
}

// The filter stays finite and bounded over its whole range: every mode and slope, resonance from
// none to full, the top of the Cutoff range and past it with a large cutoff offset (up to about
// 190 kHz), at one sub-step (both sines), two and four, at 44.1, 48 and 96 kHz, on noise at full
// scale and at 16 times that. At one sub-step the high-pass from a resonance of 0.7 and a cutoff
// above about 0.44 of the rate ran to infinity within a few hundred samples, and so did strong
// resonances of every mode once the rate compensation ran above 44.1 kHz.
template <int N, bool approx>
void expectFiniteAndBoundedOverTheRange(DvkOtaFilter& ota, std::vector<std::string>& failures) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> source(2048);
    for (float& x : source)
        x = noise(random);
    // With the default offset the cutoffs span the top of the range (about 0.23 to 0.57 of
    // 44.1 kHz); with 48 every one lies past the limits.
    const std::vector<float> topOfTheRange{0.85f, 0.9f, 0.925f, 0.95f, 0.975f, 1.0f}, pastIt{0.9f, 1.0f};
    for (float offset : {12.0f, 48.0f}) {
        ota.getOtaSettings().cutoffOffset = offset;
        OtaVoice<N, approx> voice(&ota);
        voice.start();
        voice.setParameterValue(DvkOtaFilter::kDryWetParameter, 1.0f);
        for (float mode : {0.0f, 0.5f, 1.0f})
            for (float twelve : {0.0f, 1.0f})
                for (float rez : {0.0f, 0.5f, 0.7f, 0.85f, 1.0f})
                    for (float cutoff : offset == 12.0f ? topOfTheRange : pastIt)
                        for (float gain : {1.0f, 16.0f}) {
                            voice.setParameterValue(DvkOtaFilter::kMode, mode);
                            voice.setParameterValue(DvkOtaFilter::kTwelveDb, twelve);
                            voice.setParameterValue(DvkOtaFilter::kRez, rez);
                            voice.setParameterValue(DvkOtaFilter::kCutoff, cutoff);
                            voice.updateVoice();
                            std::vector<float> l(source.size()), r(source.size());
                            for (size_t n = 0; n < source.size(); ++n)
                                l[n] = r[n] = gain * source[n];
                            for (int32_t at = 0; at < static_cast<int32_t>(l.size()); at += 256) {
                                float* io[2] = {l.data() + at, r.data() + at};
                                voice.render(io, io, 0, 256);
                            }
                            float peak = 0.0f;
                            for (float y : l)
                                peak = std::isfinite(y) ? std::max(peak, std::fabs(y)) : INFINITY;
                            if (!(peak <= 8.0f * gain))
                                failures.push_back(::testing::PrintToString(
                                    std::vector<float>{ota.getSampleRate(), static_cast<float>(N), approx ? 1.0f : 0.0f,
                                                       offset, mode, twelve, rez, cutoff, gain, peak}));
                        }
    }
}

TEST(OtaFilterRange, StaysFiniteAndBoundedOverTheWholeRange) {
    std::vector<std::string> failures;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        FilterLayerFixture host("@OTAF", rate);
        auto& ota = *static_cast<DvkOtaFilter*>(host.filter);
        expectFiniteAndBoundedOverTheRange<1, true>(ota, failures);
        expectFiniteAndBoundedOverTheRange<1, false>(ota, failures);
        expectFiniteAndBoundedOverTheRange<2, true>(ota, failures);
        expectFiniteAndBoundedOverTheRange<4, false>(ota, failures);
    }
    std::string first;
    for (size_t i = 0; i < failures.size() && i < 8; ++i)
        first += "\n  " + failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size()
                                  << " settings ran away (rate, N, exact 0 / polynomial 1, offset, mode, 12 dB, rez, "
                                     "cutoff, gain, peak):"
                                  << first;
}

// A resonant filter keeps its level at every rate and block size: its feedback lags what one
// sub-step lasts at 44.1 kHz (a lag of one sub-step at 96 kHz put the resonance about 0.4 dB
// higher, and a drive after it made a lead up to 1 dB louder).
TEST(OtaFilterRates, ResonanceKeepsItsLevelAtEveryRate) {
    struct Case {
        const char* name;
        float rez, mode;
        int64_t oversample;
    };
    const Case cases[] = {{"low-pass 24 dB", 0.75f, 0.0f, 0}, {"band-pass 24 dB", 0.9f, 1.0f, 1}};
    struct RateBlock {
        float rate;
        int32_t block;
    };
    const RateBlock runs[] = {{44100.0f, 64}, {48000.0f, 256}, {88200.0f, 512}, {96000.0f, 100}};
    for (const Case& c : cases) {
        double reference = 0.0;
        for (const RateBlock& run : runs) {
            FilterLayerFixture host("@OTAF", run.rate);
            auto& ota = *static_cast<DvkOtaFilter*>(host.filter);
            ota.getOtaSettings().oversample = c.oversample;
            ota.rebuildVoices(false, true);
            const float cutoff = (Halvern::TuningScale::getDefault().getNote(700.0f) - ota.getCutoffOffset()) / 127.0f;
            ota.setParameter(DvkOtaFilter::kCutoff, cutoff);
            ota.setParameter(DvkOtaFilter::kRez, c.rez);
            ota.setParameter(DvkOtaFilter::kMode, c.mode);
            // Five harmonics of 220 Hz, the same signal at every rate.
            const auto frames = static_cast<size_t>(0.3 * run.rate);
            std::vector<float> input(frames, 0.0f);
            for (int h = 1; h <= 5; ++h) {
                const std::vector<float> partial = sine(220.0 * h, run.rate, frames, 0.2 / h);
                for (size_t n = 0; n < frames; ++n)
                    input[n] += partial[n];
            }
            const double level = rmsDb(host.run(input, {}, run.block), frames / 3);
            ASSERT_TRUE(std::isfinite(level)) << c.name << " at " << run.rate;
            if (run.rate == 44100.0f)
                reference = level;
            else
                EXPECT_NEAR(level, reference, 0.1) << c.name << " at " << run.rate << " Hz against 44.1 kHz (dB)";
        }
    }
}

// A driven, resonant filter folds less at 44.1 and 48 kHz once it steps at twice or four times
// the rate on the sample held (about -54 to -56 dB here); without sub-steps (oversample 0) the
// saturating stages fold at the rate (-45 and -51 dB). Measured against a 192 kHz render of the
// same saw (band-limited to 20 kHz at every rate), away from the note's harmonics; each setting
// stays under its bound below.
TEST(OtaFilterFolding, DrivenResonantC8FoldsLittleWithSubSteps) {
    const double hz = 440.0 * std::pow(2.0, 39.0 / 12.0);
    const auto render = [&](double rate, int64_t oversample, size_t frames) {
        FilterLayerFixture host("@OTAF", static_cast<float>(rate));
        auto& ota = *static_cast<DvkOtaFilter*>(host.filter);
        ota.getOtaSettings().oversample = oversample;
        ota.rebuildVoices(false, true);
        ota.setParameter(DvkOtaFilter::kCutoff,
                         (Halvern::TuningScale::getDefault().getNote(8000.0f) - ota.getCutoffOffset()) / 127.0f);
        ota.setParameter(DvkOtaFilter::kRez, 0.7f);
        const size_t lead = static_cast<size_t>(0.1 * rate);
        std::vector<float> saw(lead + frames, 0.0f);
        for (int k = 1; k * hz < 20000.0; ++k) {
            const std::vector<float> partial = sine(k * hz, rate, saw.size(), 0.48 / host.layerGain / k);
            for (size_t n = 0; n < saw.size(); ++n)
                saw[n] += partial[n];
        }
        const std::vector<float> out = host.run(saw);
        return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(lead), out.end());
    };
    const struct {
        int64_t oversample;
        double boundDb;
    } settings[] = {{0, -42.0}, {1, -52.0}, {2, -52.0}};
    for (const auto& setting : settings) {
        const std::vector<float> reference = render(192000.0, setting.oversample, 32768);
        for (double rate : {44100.0, 48000.0}) {
            const ReferenceFolding f =
                measureFoldingAgainstReference(render(rate, setting.oversample, 8192), rate, reference, 192000.0, hz);
            EXPECT_LT(f.foldedDb, setting.boundDb) << "oversample " << setting.oversample << " at " << rate
                                                   << " Hz, strongest at " << f.worstHz << " Hz";
        }
    }
}

TEST_F(OtaFilter, SettingsRoundTripAndDefaults) {
    picojson::value settings;
    ASSERT_TRUE(picojson::parse(settings,
                                R"({"monoInput":true,"oversample":2,"cutoffApproximation":false,"cutoffOffset":0,)"
                                R"("cutoffSmoothingTimeMs":5,"rezSmoothingTimeMs":0})")
                    .empty());
    auto& s = ota().getOtaSettings();
    s.setState(settings);
    picojson::value saved;
    s.getState(saved);
    EXPECT_EQ(saved.serialize(), settings.serialize());
    ASSERT_TRUE(picojson::parse(settings, "{}").empty());
    s.setState(settings);
    EXPECT_FALSE(s.monoInput);
    EXPECT_EQ(s.oversample, 1);
    EXPECT_TRUE(s.cutoffApproximation);
    EXPECT_EQ(s.cutoffOffset, 12.0f);
    EXPECT_EQ(s.cutoffSmoothingTimeMs, 50.0f);
    EXPECT_EQ(s.rezSmoothingTimeMs, 20.0f);

    // The whole module state.
    ota().setParameter(DvkOtaFilter::kCutoff, 0.3f);
    picojson::value state;
    ota().getState(state);
    FilterLayerFixture other("@OTAF");
    ASSERT_TRUE(other.filter->setState(state));
    picojson::value again;
    other.filter->getState(again);
    EXPECT_EQ(again.get("parameters").serialize(), state.get("parameters").serialize());
    EXPECT_EQ(again.get("pluginSettings").serialize(), state.get("pluginSettings").serialize());
}

} // namespace
} // namespace zorv::test
