/*
 * Finds the pitch of the signal block by block and publishes it as a value between 0 and 1. The
 * latency setting decides the block length, each voice takes that length once when it is built,
 * and processBlock copies the chosen source into the voice's own buffer before running the
 * detector on it. Because a voice never changes its length, setProgramState compares the length
 * before and after loading and rebuilds the voices when it differs.
 */
#include "engine/modules/effects/PitchDetectionEffect.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "dsp/core/kernels/WaveletPitchDetector.h"
#include "engine/model/DvkEffect.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/Realtime.h"
#include "framework/core/TuningScale.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

// Collects blocks through the latency voice and analyses each full one; writes no audio.
class PitchDetectionEffect::Voice : public DvkEffect::EffectVoiceWithLatency {
public:
    // The length is read from the settings once; the analysis buffer, the detector and the latency
    // block size all have to agree on it.
    explicit Voice(PitchDetectionEffect* owner)
        : EffectVoiceWithLatency(owner), pitch(owner), length(owner->blockLength()), analysis(static_cast<size_t>(length)),
          detector(length) {
        setLatencyBlockSize(length);
    }

    // The reset (at every start) and new settings: the analysis buffer is cleared. The rings
    // keep what they collected; they start empty only when the block length changes (new
    // voices, see setProgramState).
    void updateVoice() noexcept override { clearAnalysis(); }
    void onSettingsChanged() noexcept override { clearAnalysis(); }

    // The audio passes unchanged: nothing is written.
    void mixDryWet(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept override {}

    bool processBlock(float** inputs, float** /*outputs*/, int32_t blockLength) noexcept ZORV_NONBLOCKING override {
        // The analysis buffer holds length entries, so a longer block is cut to that.
        const int32_t n = std::min(blockLength, length);
        const int64_t source = pitch->getPitchSettings().sourceSelection.load(std::memory_order_relaxed);
        if (source >= 0 && source <= 2) {
            for (int32_t i = 0; i < n; ++i) {
                const float left = inputs[0][i], right = inputs[1][i];
                analysis[static_cast<size_t>(i)] = source == 0 ? left : source == 1 ? right : left + right;
            }
        }
        // The detector runs even when no source was copied, on whatever the buffer holds: the last
        // block, or zeros after a clear.
        const std::optional<double> hz = detector.detect(analysis.data(), n, pitch->getSampleRate());
        if (hz) {
            // Note 69 becomes 69 / 127 = 0.543; notes below 0 or above 127 are held at the ends of
            // the range.
            const float note = Halvern::TuningScale::getDefault().getNote(static_cast<float>(*hz));
            pitch->publish(std::clamp(note / 127.0f, 0.0f, 1.0f));
        }
        return true;
    }

private:
    void clearAnalysis() noexcept { std::fill(analysis.begin(), analysis.end(), 0.0); }

    PitchDetectionEffect* pitch;
    // Declared before analysis and detector because members are initialised in declaration order
    // and both are built from it.
    int32_t length;
    std::vector<double> analysis;
    Halvern::Dsp::WaveletPitchDetector detector;
};

namespace {

constexpr ParameterSpec kPitchDetectionSpecs[] = {
    ParameterSpec::percent("Unused", 0.0f),
};

int64_t heldLatency(int64_t latency) noexcept {
    return std::clamp(latency, PitchDetectionEffect::kMinLatency, PitchDetectionEffect::kMaxLatency);
}

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kPitchDetectionSpecs) ==
              PitchDetectionEffect::kNumParameters);
const ParameterTable PitchDetectionEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kPitchDetectionSpecs, &DvkEffect::kParameterTable);

// An object passed in keeps its other members; a value of another type is replaced by a new
// object.
void PitchDetectionEffect::PitchDetectionEffectSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    writeSource(members);
    members["latency"] = picojson::value(static_cast<int64_t>(latency.load()));
}

// The reset comes first, so a missing or unreadable member ends at its default instead of its
// earlier value. A value that is not an object returns false with the defaults in place.
bool PitchDetectionEffect::PitchDetectionEffectSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSource(value);
    int64_t samples = 0;
    const picojson::value* member = Halvern::jsonMember(value, "latency");
    if (member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, samples))
        latency = samples;
    return true;
}

void PitchDetectionEffect::PitchDetectionEffectSettings::reset() {
    sourceSelection = 0;
    latency = 4096;
}

PitchDetectionEffect::PitchDetectionEffect(InstrumentServices* instrument, const std::string& uid)
    : AnalysisEffect(instrument, uid, "Pitch"), pitchSettings(std::make_unique<PitchDetectionEffectSettings>()) {
    setSettings(pitchSettings.get());
}

PitchDetectionEffect::~PitchDetectionEffect() {
    // The members are destroyed before the base destructor runs, so the base has to let go of the
    // pointer while the settings still exist.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> PitchDetectionEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, analysisVoiceCount());
}

// Going from latency 4096 to 5000 keeps the block at 4096 and the voices as they are; going to
// 8192 rebuilds them. Without a voice manager there is nothing to rebuild.
bool PitchDetectionEffect::setProgramState(const picojson::value& value, bool fullState) {
    const int32_t before = blockLength();
    const bool result = AnalysisEffect::setProgramState(value, fullState);
    if (blockLength() != before && getCurrentVoiceManager() != nullptr)
        rebuildVoices(false, true);
    return result;
}

// Doubles from 1 while the next power still fits: a latency of 5000 stops at 4096 because 8192 is
// too long. The clamp beforehand bounds both the loop and the buffers sized from the result.
int32_t PitchDetectionEffect::blockLength() const noexcept {
    const int64_t latency = heldLatency(pitchSettings->latency.load(std::memory_order_relaxed));
    int32_t length = 1;
    while (static_cast<int64_t>(length) * 2 <= latency)
        length *= 2;
    return length;
}

} // namespace Dvk
