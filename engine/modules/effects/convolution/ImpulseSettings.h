#pragma once
// Dvk::Conv::ImpulseSettings: one impulse response as the convolver's voices are built from it:
// its path, the processed frames of one or two channels and their normalisation gains (kept
// apart from the data: the voices apply them).
//
// `load` reads the ".dvks" sample at `path` of the data pack and processes it by an
// ImpulseRecipe (the module's parameter values, settings and processing rate):
//   1. read F frames of one or two channels (a rate of 0 or less reads as 44,100 Hz; any
//      other channel count gives an empty impulse);
//   2. trim the end below "trimValueDB" (only negative values trim);
//   3. stretch factor s, processed length L = (Re / Rf) s v (at most 60 s of Re);
//   4. with the envelope and "autofitEnvelope", rescale the five maximum times so that the
//      envelope spans the impulse (the recipe's times are updated for the caller to keep);
//   5. optionally shift the pitch by s with the phase vocoder (frames of 1024, overlap 32);
//   6. resample v -> L frames; envelope and normalisation as "useEnvelope" and
//      "normalizeMode" say;
//   7. keep recipe.leadFrames of silence before the frames for the engines (getEngineLeft);
//   8. scale both gains so that the convolver sounds at the level the impulse has at its
//      file's rate, whatever the processing rate (rateCompensation).
// A file that cannot be opened, has no frames or leaves nothing after trimming gives an empty
// impulse (length 0); so does a failed allocation. Nothing throws.
//
// Threading: built and loaded off the audio thread, then only read; the audio thread never
// sees it (voices copy the data into their engines).

#include <cstddef>
#include <string>
#include <vector>

#include "engine/modules/effects/convolution/ConvolverSettings.h"

namespace Dvk {
class SampleFileContent;
}

namespace Dvk::Conv {

struct ImpulseRecipe {
    float processingRate = 44100.0f;
    // Parameter values 0 .. 1.
    float stretch = 0.5f;
    float curve1 = 0.0f;
    float curve2 = 0.0f;
    float holdTime = 0.0f;
    float attackTime = 0.0f;
    float decayTime = 0.0f;
    float sustainTime = 1.0f;
    float sustainLevel = 1.0f;
    float releaseTime = 1.0f;
    // Settings.
    int64_t maxStretch = 400;
    bool linearStretch = false;
    bool pitchPreservingStretch = false;
    bool useEnvelope = false;
    bool autofitEnvelope = true;
    int64_t normalizeMode = 1;
    bool rmsNormalization = true;
    double trimValueDB = 0.0;
    // hold, attack, decay, sustain, release (rescaled by the autofit).
    double maxTimes[ConvolverSettings::kNumTimes] = {10.0, 10.0, 10.0, 10.0, 10.0};
    bool timesRescaled = false;
    // Silent frames put before the processed impulse (wetLeadFrames): the wet signal then lags
    // the dry one by the same time at every rate.
    size_t leadFrames = 0;
};

class ImpulseSettings {
public:
    ImpulseSettings() = default;
    virtual ~ImpulseSettings() = default;
    ImpulseSettings(const ImpulseSettings&) = delete;
    ImpulseSettings& operator=(const ImpulseSettings&) = delete;

    // Reads and processes the sample at `path` of `content` (see the file comment). Loading
    // the path already held changes nothing.
    void load(const SampleFileContent* content, const std::string& path, ImpulseRecipe& recipe) noexcept;
    // Processes frames already in memory (`right` null for one channel) the same way; the
    // file's path is `path`.
    void process(const std::string& path, const float* left, const float* right, size_t frames, float fileRate,
                 ImpulseRecipe& recipe) noexcept;

    // An empty impulse that names `path` (one that is not read: it would leave the pack).
    void keepPath(const std::string& text) {
        clearData();
        path = text;
    }

    const std::string& getPath() const noexcept { return path; }
    size_t getLength() const noexcept { return length; }
    const float* getLeft() const noexcept { return left; }
    const float* getRight() const noexcept { return right; }
    bool isStereo() const noexcept { return left != right; }
    // What the convolution engines are built from: the lead silence, then the impulse.
    size_t getEngineLength() const noexcept { return length > 0 ? lead + length : 0; }
    const float* getEngineLeft() const noexcept { return left != nullptr ? left - lead : nullptr; }
    const float* getEngineRight() const noexcept { return right != nullptr ? right - lead : nullptr; }
    float getLeftGain() const noexcept { return leftGain; }
    float getRightGain() const noexcept { return rightGain; }

private:
    void clearData() noexcept;

    std::string path;
    size_t length = 0;
    size_t lead = 0;
    const float* left = nullptr;
    const float* right = nullptr;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    std::vector<float> leftData;
    std::vector<float> rightData;
};

} // namespace Dvk::Conv
