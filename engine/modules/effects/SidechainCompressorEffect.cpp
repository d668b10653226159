/*
 * Computes a compressor gain for each frame, stores it for other modules to read and copies the
 * audio through unchanged. start() sizes and fills the gain buffer, and the voice's render writes
 * it through readGains, the same entry point the readers use. The owned pointer keeps the buffer
 * alive while the published one is what the audio side sees, so a replacement is published first
 * and the old buffer freed last.
 */
#include "engine/modules/effects/SidechainCompressorEffect.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

std::string kneeWithUnit(const Halvern::InternalPlugin& owner, float v) {
    // Widths under 0.05 are shown as exactly 0, which also keeps a tiny negative width from
    // printing as "-0.0 dB".
    const float width = static_cast<const CompressorBase&>(owner).kneeDb(v);
    return fmt::format("{:.1f} dB", width < 0.05f ? 0.0f : width);
}
std::pair<float, float> sidechainCompressorKneeRange(const Halvern::InternalPlugin& owner) {
    return {0.0f, static_cast<const CompressorBase&>(owner).getCompressorSettings().maxKneeDb};
}

// Only "Knee Width" differs from the compressor's table: its text carries the unit.
constexpr ParameterSpec kSidechainCompressorSpecs[] = {
    ParameterSpec::custom("Knee Width", 0.0f, &kneeWithUnit).shownRange(&sidechainCompressorKneeRange),
};

} // namespace

const ParameterTable SidechainCompressorEffect::kSidechainParameterTable =
    ParameterTable::of(CompressorBase::kKneeWidth, kSidechainCompressorSpecs, &CompressorBase::kParameterTable);

SidechainCompressorEffect::SidechainCompressorEffect(InstrumentServices* instrument, const std::string& uid)
    : CompressorBase(instrument, uid, std::make_unique<DvkSidechainCompressorSettings>()) {}

SidechainCompressorEffect::~SidechainCompressorEffect() {
    // Unpublishing comes before the wait: later readers find null, and those already inside finish
    // before the members are destroyed.
    published.store(nullptr);
    bufferReaders.waitForReaders();
}

std::unique_ptr<Halvern::IVoiceManager> SidechainCompressorEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, compressorVoiceCount());
}

void SidechainCompressorEffect::start() {
    CompressorBase::start();
    const int32_t size = std::max(getControlBlockSize(), int32_t{1});
    if (owned == nullptr || owned->size != size) {
        auto next = std::make_unique<GainBuffer>();
        next->gains = std::make_unique<float[]>(static_cast<size_t>(size));
        next->size = size;
        std::fill_n(next->gains.get(), size, 1.0f);
        // The buffer is filled before this release store, which pairs with the acquire load in
        // readGains, so a reader that gets the new pointer also sees its 1.0 entries.
        published.store(next.get(), std::memory_order_release);
        bufferReaders.waitForReaders();  // nobody holds the previous buffer past this line
        owned = std::move(next);
        return;
    }
    std::fill_n(owned->gains.get(), size, 1.0f);
}

bool SidechainCompressorEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float lowest = 100000.0f;
    // The whole loop runs inside the reader scope, so start() cannot free the buffer in the middle
    // of it. Without a buffer the size is 0: no gain is stored, but detection and the audio copy
    // still run.
    sidechain->readGains([&](float* gains, int32_t size) {
        for (int32_t k = 0; k < frames; ++k) {
            float gain = 1.0f;
            // Called for frames past the buffer's end too, so the detector sees the complete
            // signal. Both inputs are read before the outputs are written, which lets a channel be
            // processed in place.
            lowest = std::min(lowest, nextGain(inL[k], inR[k], gain));
            if (k < size)
                gains[k] = gain;
            outL[k] = inL[k];
            outR[k] = inR[k];
        }
    });
    endBlock(lowest);
    return true;
}

} // namespace Dvk
