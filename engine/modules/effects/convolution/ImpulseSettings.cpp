#include "engine/modules/effects/convolution/ImpulseSettings.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/modules/effects/convolution/ImpulseProcessing.h"
#include "engine/modules/sampledata/PhaseVocoderPitchShifter.h"
#include "engine/modules/sampledata/SampleDataSource.h"
#include "engine/modules/sampledata/SampleMetaData.h"

namespace Dvk::Conv {

namespace {

// The most frames read from a file: 2^25 (12.7 minutes at 44.1 kHz), whatever its description
// claims; with the 60 s cap of the processed length no stretch needs more.
constexpr size_t kMaxReadFrames = size_t{1} << 25;

// When to normalise: without the envelope always after resampling (1), else as the mode says
// (1 before the envelope, 2 after it, anything else never).
enum class NormaliseAt { beforeEnvelope, afterEnvelope, never };

NormaliseAt normaliseAt(const ImpulseRecipe& recipe) noexcept {
    if (!recipe.useEnvelope || recipe.normalizeMode == 1)
        return NormaliseAt::beforeEnvelope;
    return recipe.normalizeMode == 2 ? NormaliseAt::afterEnvelope : NormaliseAt::never;
}

int32_t samplesOf(float parameter, double maxTime, float rate) noexcept {
    const double samples = static_cast<double>(parameter) * maxTime * static_cast<double>(rate);
    return samples >= 1.0 ? static_cast<int32_t>(std::min(samples, 2147483647.0)) : 0;
}

} // namespace

void ImpulseSettings::clearData() noexcept {
    length = 0;
    lead = 0;
    left = right = nullptr;
    leftGain = rightGain = 0.0f;
    leftData = {};
    rightData = {};
}

void ImpulseSettings::load(const SampleFileContent* content, const std::string& newPath, ImpulseRecipe& recipe) noexcept {
    if (newPath == path)
        return;
    try {
        path = newPath;
    } catch (...) {
        path.clear();
    }
    clearData();
    if (path.empty())
        return;
    try {
        RawDataSource source;
        if (!source.open(content, path) || !source.openStream())
            return;
        const int channels = source.getNumChannels();
        const int frames = source.getNumFrames();
        // One or two channels only: reading a file of more channels as one would write all of
        // its interleaved samples into the one-channel buffer.
        if ((channels != 1 && channels != 2) || frames <= 0)
            return;
        const float fileRate = source.getSampleRate();
        const size_t wanted = std::min(static_cast<size_t>(frames), kMaxReadFrames);
        std::vector<float> readLeft(wanted, 0.0f);
        std::vector<float> readRight(channels == 2 ? wanted : 0, 0.0f);
        const int64_t got = channels == 2
                                ? source.readStereo(readLeft.data(), readRight.data(), static_cast<int64_t>(wanted), true)
                                : source.readPadded(readLeft.data(), static_cast<int64_t>(wanted));
        if (got <= 0)
            return;
        process(path, readLeft.data(), channels == 2 ? readRight.data() : nullptr, static_cast<size_t>(got), fileRate,
                recipe);
    } catch (...) {
        // No memory (or a file system that threw): the impulse stays empty.
        clearData();
    }
}

void ImpulseSettings::process(const std::string& newPath, const float* sourceLeft, const float* sourceRight,
                              size_t frames, float fileRate, ImpulseRecipe& recipe) noexcept {
    clearData();
    try {
        path = newPath;
        const float rate = recipe.processingRate;
        const size_t v = trimmedLength(sourceLeft, sourceRight, frames, static_cast<float>(recipe.trimValueDB));
        // Any "maxStretch" is taken: a factor that is not positive or not finite gives no frames
        // (processedLength), and the processed length is held to kMaxImpulseSeconds.
        const float s = stretchFactor(recipe.stretch, static_cast<float>(recipe.maxStretch), recipe.linearStretch);
        const size_t L = processedLength(rate, fileRate, s, v);
        if (L == 0 || v == 0)
            return;

        // The envelope spans the impulse: every maximum time scaled by L / (Re x total).
        double* times = recipe.maxTimes;
        using T = ConvolverSettings::Time;
        if (recipe.useEnvelope && recipe.autofitEnvelope) {
            const double total = recipe.attackTime * times[T::kAttackTime] + recipe.holdTime * times[T::kHoldTime] +
                                 recipe.decayTime * times[T::kDecayTime] + recipe.sustainTime * times[T::kSustainTime] +
                                 recipe.releaseTime * times[T::kReleaseTime];
            if (static_cast<double>(rate) * total > 0.0) {
                const double scale = static_cast<double>(L) / (static_cast<double>(rate) * total);
                for (int32_t t = 0; t < ConvolverSettings::kNumTimes; ++t)
                    times[t] *= scale;
                recipe.timesRescaled = true;
            }
        }
        ImpulseEnvelope::Shape shape;
        shape.attack = samplesOf(recipe.attackTime, times[T::kAttackTime], rate);
        shape.hold = samplesOf(recipe.holdTime, times[T::kHoldTime], rate);
        shape.decay = samplesOf(recipe.decayTime, times[T::kDecayTime], rate);
        shape.sustain = recipe.sustainLevel;
        shape.release = samplesOf(recipe.releaseTime, times[T::kReleaseTime], rate);
        shape.attackCurve = recipe.curve1;
        shape.decayCurve = recipe.curve2;
        const size_t releaseStart = static_cast<size_t>(shape.attack) + static_cast<size_t>(shape.hold) +
                                    static_cast<size_t>(shape.decay) +
                                    static_cast<size_t>(samplesOf(recipe.sustainTime, times[T::kSustainTime], rate));

        const bool stereo = sourceRight != nullptr;
        leftData.assign(L, 0.0f);
        if (stereo)
            rightData.assign(L, 0.0f);

        // The pitch shift runs over every frame read (n); the resampling takes the first v.
        std::vector<float> shifted;
        const float* channelSource[2] = {sourceLeft, sourceRight};
        if (recipe.pitchPreservingStretch) {
            shifted.resize(stereo ? 2 * frames : frames);
            auto shifter = std::make_unique<PhaseVocoderPitchShifter>();
            for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                shifter->setSampleRate(rate);
                shifter->setup(1024, 32);
                float* out = shifted.data() + static_cast<size_t>(c) * frames;
                shifter->process(static_cast<long>(frames), channelSource[c], out, s);
                channelSource[c] = out;
            }
        }

        resample(channelSource[0], v, leftData.data(), L);
        if (stereo)
            resample(channelSource[1], v, rightData.data(), L);
        left = leftData.data();
        right = stereo ? rightData.data() : left;
        leftGain = 1.0f;
        rightGain = 1.0f;

        const NormaliseAt when = normaliseAt(recipe);
        const auto normalise = [&] {
            leftGain *= normalisationGain(leftData.data(), L, recipe.rmsNormalization);
            if (stereo)
                rightGain *= normalisationGain(rightData.data(), L, recipe.rmsNormalization);
        };
        if (when == NormaliseAt::beforeEnvelope)
            normalise();
        if (recipe.useEnvelope)
            applyEnvelope(leftData.data(), stereo ? rightData.data() : nullptr, L, shape, releaseStart);
        if (when == NormaliseAt::afterEnvelope)
            normalise();
        if (recipe.leadFrames > 0) {
            leftData.insert(leftData.begin(), recipe.leadFrames, 0.0f);
            if (stereo)
                rightData.insert(rightData.begin(), recipe.leadFrames, 0.0f);
            lead = recipe.leadFrames;
            left = leftData.data() + lead;
            right = stereo ? rightData.data() + lead : left;
        }
        // The level the impulse has at its file's rate, whatever the processing rate.
        const float compensation =
            rateCompensation(rate, fileRate, when != NormaliseAt::never && recipe.rmsNormalization);
        leftGain *= compensation;
        rightGain *= compensation;
        if (!stereo)
            rightGain = leftGain;
        length = L;
    } catch (...) {
        clearData();
    }
}

} // namespace Dvk::Conv
