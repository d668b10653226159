/*
 * Turns six option parameters into input indices and copies samples by them, slice by slice.
 * setParameter fills the route table that both processSlice and layoutBits read, so the audio and
 * the status bits follow the same routes. prepare has to run before process, because it readies
 * the channel set for one slice and replays the stored values into the table.
 */
#include "dsp/effects/surround/ChannelRouter.h"

#include <algorithm>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeString& channelRouterOptions() {
    static const xrParameterTypeString type("Off|Left|Right|Ls|Rs|Center|LFE", -1);
    return type;
}

const xrParameterEntry* channelRouterRows() {
    const xrParameterTypeString* t = &channelRouterOptions();
    // Seven options lie one sixth apart, so the default of output k is (k + 1) / 6: OutLs, output
    // 2, has 0.5, which is option 3, Ls.
    static const xrParameterEntry rows[ChannelRouter::kNumParameters] = {
        {"OutL", "Left", t, nullptr, 0, 0, 0.16666667f, 0},
        {"OutR", "Right", t, nullptr, 1, 0, 0.33333334f, 0},
        {"OutLs", "Left Surround", t, nullptr, 2, 0, 0.5f, 0},
        {"OutRs", "Right Surround", t, nullptr, 3, 0, 0.6666667f, 0},
        {"OutC", "Center", t, nullptr, 4, 0, 0.8333333f, 0},
        {"OutLFE", "LFE", t, nullptr, 5, 0, 1.0f, 0},
    };
    return rows;
}

} // namespace

ChannelRouter::ChannelRouter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(channelRouterRows(), kNumParameters, kNumParameters);
}

ChannelRouter::~ChannelRouter() = default;

void ChannelRouter::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    // The clamp keeps r − 1 a valid input channel in processSlice, whatever index the conversion
    // gives.
    route[static_cast<size_t>(index)] =
        std::clamp(channelRouterOptions().normalisedToIndex(value), 0, kSurroundChannels);
}

bool ChannelRouter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    channels.prepare(sliceLength);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    return true;
}

void ChannelRouter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (status != nullptr && (*status & kInputSilent) != 0) {
        *status |= kOutputSilent;
        // Leaves the output buffers as they are and reports silence through the flag alone;
        // without a status word the block is processed in full.
        return;
    }
    // Channels 6 and 7 have no route: they pass as they came.
    SurroundChannelSet::passOutputsFrom(kSurroundChannels, inputs, outputs, frames, offset, stream);
    // Outputs that are off read the zero block, which holds one slice.
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, at); });
    if (status != nullptr)
        *status = layoutBits(*status) & ~kOutputSilent;
}

void ChannelRouter::processSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    if (!channels.bind(inputs, outputs, offset, stream))
        return;
    std::array<const float*, kSurroundChannels> source{};
    std::array<float*, kSurroundChannels> target{};
    for (size_t k = 0; k < source.size(); ++k) {
        const int32_t r = route[k];
        source[k] = r == kRouteOff ? channels.silence() : channels.in(r - 1);
        target[k] = channels.out(static_cast<int>(k));
    }
    for (int j = 0; j < frames; ++j) {
        // The whole frame is gathered before the first write. With OutL on Right and OutR on Left
        // in place, writing L at once would overwrite the sample that R still has to read.
        std::array<float, kSurroundChannels> frame{};
        for (size_t k = 0; k < frame.size(); ++k)
            frame[k] = source[k][j];
        for (size_t k = 0; k < frame.size(); ++k)
            target[k][j] = frame[k];
    }
}

// An input channel is present when the stream has it and it is L or R, or the incoming word marks
// it (the rear pair, the centre, the LFE); an output's bit is set when the stream has the output
// and its route takes a present channel.
uint64_t ChannelRouter::layoutBits(uint64_t incoming) const noexcept {
    const int inputCount = SurroundChannelSet::inputCountOf(stream);
    const int outputCount = SurroundChannelSet::outputCountOf(stream);
    const auto present = [&](int output) noexcept {
        const int32_t r = route[static_cast<size_t>(output)];
        const int c = r - 1;
        // Off gives c = −1, which would reach the default case below and count as present, so it
        // is ruled out here.
        if (output >= outputCount || r == kRouteOff || c >= inputCount)
            return false;
        switch (c) {
        case kSurroundLs:
        case kSurroundRs: return (incoming & kRearPairPresent) != 0;
        case kSurroundC: return (incoming & kCentrePresent) != 0;
        case kSurroundLfe: return (incoming & kLfePresent) != 0;
        default: return true;
        }
    };
    uint64_t bits = incoming & ~(kRearPairPresent | kCentrePresent | kLfePresent | kExtraPairPresent);
    // One live output of the pair is enough. OutLs routed to Left (r = 1, c = 0) sets the bit even
    // for a stereo source, as long as the stream has that output.
    if (present(kSurroundLs) || present(kSurroundRs))
        bits |= kRearPairPresent;
    if (present(kSurroundC))
        bits |= kCentrePresent;
    if (present(kSurroundLfe))
        bits |= kLfePresent;
    return bits;
}

} // namespace Vantor::Q6Z
