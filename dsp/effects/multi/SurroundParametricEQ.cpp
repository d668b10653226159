#include "dsp/effects/multi/SurroundParametricEQ.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

bool isInOutRow(int64_t index) noexcept {
    switch (index) {
    case ParametricEQ::kLowCutIn:
    case ParametricEQ::kLowIn:
    case ParametricEQ::kLowMidIn:
    case ParametricEQ::kHighMidIn:
    case ParametricEQ::kHighIn:
    case ParametricEQ::kHighCutIn: return true;
    default: return false;
    }
}

// The pair equaliser's rows, with this effect's own switch list: its sections are switched
// "Out" or "In" (two options as the pair's, so a value means the same to both).
const xrParameterEntry* surroundEqRows() {
    static const xrParameterTypeString inOut("Out|In", -1);
    static const std::array<xrParameterEntry, ParametricEQ::kNumParameters> rows = [] {
        std::array<xrParameterEntry, ParametricEQ::kNumParameters> r{};
        const xrParameterEntry* pair = ParametricEQ::parameterTable();
        for (size_t i = 0; i < r.size(); ++i) {
            r[i] = pair[i];
            if (isInOutRow(static_cast<int64_t>(i)))
                r[i].type = &inOut;
        }
        return r;
    }();
    return rows.data();
}

} // namespace

SurroundParametricEQ::SurroundParametricEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_),
      pairs{{{parent_, stream_}, {parent_, stream_}, {parent_, stream_}}} {
    setParameterTable(surroundEqRows(), kNumParameters, kNumParameters);
}

SurroundParametricEQ::~SurroundParametricEQ() = default;

bool SurroundParametricEQ::isDependentParameter(int64_t index) const noexcept {
    return pairs[0].isDependentParameter(index);
}

const xrParameterEntry* SurroundParametricEQ::getParameterInfo(int64_t index) const noexcept {
    if (!hasParameter(index))
        return nullptr;
    // The low and high bands' gain and Q rows follow their band type: the pairs' rows show it.
    if (pairs[0].isDependentParameter(index))
        return pairs[0].getParameterInfo(index);
    return xrDSP::getParameterInfo(index);
}

void SurroundParametricEQ::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    for (ParametricEQ& p : pairs)
        p.setParameter(index, value);
}

bool SurroundParametricEQ::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != ParametricEQ::kCurveCountProperty)
        return false;
    return pairs[0].setProperty(id, data, size);
}

const void* SurroundParametricEQ::getProperty(uint64_t id, int64_t& size) {
    if (id == ParametricEQ::kCurveCountProperty || id == ParametricEQ::kCurveProperty)
        return pairs[0].getProperty(id, size);
    size = 0;
    return nullptr;
}

bool SurroundParametricEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    channels.prepare(sliceLength);
    partner.assign(static_cast<size_t>(channels.capacity()), 0.0f);
    for (ParametricEQ& p : pairs) {
        for (int64_t i = 0; i < kNumParameters; ++i)
            p.setParameter(i, values[i]);
        p.prepare(stream_);
    }
    return true;
}

bool SurroundParametricEQ::isIdle() const noexcept {
    for (const ParametricEQ& p : pairs) {
        if (!p.outputStage().isIdle())
            return false;
        for (int s = 0; s < ParametricEQ::kNumSections; ++s)
            if (!p.section(s).isIdle())
                return false;
    }
    return true;
}

void SurroundParametricEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void SurroundParametricEQ::processSlice(float** inputs, float** outputs, int frames, uint64_t* status,
                                        int offset) noexcept {
    if (partner.empty() || !channels.bind(inputs, outputs, offset, stream))
        return;
    uint64_t none = 0;
    uint64_t& flags = status != nullptr ? *status : none;
    if (!continueTail(flags, frames)) {
        // Out of tail: skipped once every crossfade has ended.
        flags |= kOutputSilent;
        if (isIdle())
            return;
        flags |= kRearPairPresent | kCentrePresent;
    } else if ((flags & kInputSilent) != 0) {
        flags |= kRearPairPresent | kCentrePresent;
    }
    flags &= ~kOutputSilent;
    std::fill(partner.begin(), partner.begin() + frames, 0.0f);
    const int pairChannels[kPairs][2] = {{kSurroundL, kSurroundR}, {kSurroundLs, kSurroundRs}, {kSurroundC, -1}};
    for (size_t k = 0; k < pairs.size(); ++k) {
        const int a = pairChannels[k][0], b = pairChannels[k][1];
        // The pair equaliser only reads its inputs.
        float* in[2] = {const_cast<float*>(channels.in(a)),
                        b < 0 ? const_cast<float*>(channels.silence()) : const_cast<float*>(channels.in(b))};
        float* out[2] = {channels.out(a), b < 0 ? partner.data() : channels.out(b)};
        // The pairs keep no tail of their own: this effect's silence rule decides for all.
        pairs[k].process(in, out, frames, nullptr, 0);
    }
    // A section ringing down after its input fell silent decays through the float denormal range
    // on its way out: write those values as 0 (the sections' states are double precision).
    for (int c = 0; c < kSurroundMainChannels; ++c) {
        float* out = channels.out(c);
        for (int i = 0; i < frames; ++i)
            if (std::fabs(out[i]) < 1e-30f)
                out[i] = 0.0f;
    }
    // The LFE and channels 6 and 7 have no bands: they pass as they came (with separate output
    // buffers they were left holding whatever was there). Unbound channels read zeros and write
    // to the discard block.
    for (int c = kSurroundLfe; c < kSurroundMaxChannels; ++c) {
        const float* in = channels.in(c);
        float* out = channels.out(c);
        if (out != in)
            std::copy(in, in + frames, out);
    }
}

} // namespace Vantor::Q6Z
