/*
 * Maps normalised parameters onto an early-reflection stage and a feedback tank, then mixes their
 * sound with the dry signal. Audio goes slice by slice through mixInput, the reflections, the tank
 * and mixOutput, and the ten scratch buffers carry it between these steps. The glides, width
 * weights and low-pass coefficients are members that setParameter writes and rendering reads, so
 * both belong on one thread. prepare has to run before the first block: it sizes the buffers, and
 * it sends the stored values again once the kernels have their new rate.
 */
#include "dsp/effects/surround/SurroundReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ReverbPrepare.h"

namespace Vantor::Q6Z {

namespace {

// The position in this list is the room model number handed to the reflections: entry 0 turns them
// off and entries 1 to 15 pick a layout. Reordering the names would therefore change which room is
// heard.
constexpr const char* kSurroundReverbRooms = "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|"
                                             "Small Studio|Large Studio|Scoring Stage|Philharmonic|Concert Hall|"
                                             "Large Church|Opera|Stage|Small Church";

const xrParameterTypeSquared kSurroundReverbDelayType("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
const xrParameterTypePercent kSurroundReverbPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kSurroundReverbBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeExp kSurroundReverbFreqHighType("Hz", nullptr, 2000.0f, 20000.0f);
const xrParameterTypeExp kSurroundReverbFreqLowType("Hz", nullptr, 20.0f, 2000.0f);
const SurroundReverb::xrParameterTypeW5RevT kSurroundReverbTimeType;

// Built on first use, so the table below gets a finished object whatever the order in which static
// objects are set up.
const xrParameterTypeString& surroundReverbRoomType() {
    static const xrParameterTypeString type(kSurroundReverbRooms, -1);
    return type;
}

// Rows stand in the order of the Parameter enum, because the same index reaches both table and
// values. The first kVisibleEntries rows are the visible ones, so a new row among them shifts what
// is shown.
const xrParameterEntry* surroundReverbTable() {
    static const xrParameterEntry rows[SurroundReverb::kNumValues] = {
        {"PreDelay", "Pre-Delay", &kSurroundReverbDelayType, nullptr, 0, 0, 0.0f, 0},
        {"ERGain", "ER/Tail Mix", &kSurroundReverbPercent, nullptr, 0, 0, 0.5f, 0},
        {"RoomSize", "Room Size", &kSurroundReverbPercent, nullptr, 0, 0, 1.0f, 0},
        {"RTimeMain", "Rev Time", &kSurroundReverbTimeType, nullptr, 0, 0, 0.5f, 0},
        {"RTimeHigh", "Rev Time High", &kSurroundReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"RTFreqHigh", "Rev Freq High", &kSurroundReverbFreqHighType, nullptr, 0, 0, 0.5f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 0.75f, 0},
        {"Mix", "Mix", &kSurroundReverbPercent, nullptr, 0, 0, 0.5f, 0},
        // Reachable by index only.
        {"InWidth", "Input Width", &kSurroundReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"ERType", "ER Type", &surroundReverbRoomType(), nullptr, 0, 0, 0.0f, 0},
        {"ERSpread", "ER Length", &kSurroundReverbPercent, nullptr, 0, 0, 1.0f, 0},
        {"ReverbDelay", "Reverb Delay", &kSurroundReverbDelayType, nullptr, 0, 0, 0.0f, 0},
        {"Density", "Density", &kSurroundReverbPercent, nullptr, 0, 0, 1.0f, 0},
        {"Ambience", "Ambience", &kSurroundReverbPercent, nullptr, 0, 0, 0.0f, 0},
        {"RTimeLow", "Rev Time Low", &kSurroundReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"RTFreqLow", "Rev Freq Low", &kSurroundReverbFreqLowType, nullptr, 0, 0, 0.5f, 0},
        {"OutWidth", "Output Width", &kSurroundReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// 1 − 1.35 v² + 0.35 v³: 1 at 0, 0.70625 at one half, 0 at 1.
float surroundReverbBlend(float v) noexcept {
    // Used in pairs, as blend(x) and blend(1 − x), this gives a crossfade of nearly constant
    // power. At x = 0.25 the gains are about 0.921 and 0.388, whose squares add up to 0.999; at
    // one half the sum is 0.998.
    return 0.35f * v * v * v + (1.0f - 1.35f * v * v);
}

// Input channels of the stream (L, R, Ls, Rs, C) in the sends' order (L, R, C, Ls, Rs).
constexpr int kSurroundReverbSendSource[SurroundReverb::kChannels] = {0, 1, 4, 2, 3};

} // namespace

// Below one half the own signal gives way to a share of all five channels, above it to the two
// neighbours. The weights add up to one throughout: x = 0.25 gives 0.5 own plus five times 0.1,
// and x = 0.75 gives 0.5 own plus two times 0.25. Both branches meet at {1, 0, 0} for x = 0.5, so
// the control has no jump there.
SurroundReverb::InputWidth SurroundReverb::inputWidth(float x) noexcept {
    if (x < 0.5f)
        return {2.0f * x, 0.0f, (1.0f - 2.0f * x) * 0.2f};
    return {2.0f - 2.0f * x, (2.0f * x - 1.0f) * 0.5f, 0.0f};
}

SurroundReverb::SurroundReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(surroundReverbTable(), kVisibleEntries, kNumValues);
}

SurroundReverb::~SurroundReverb() = default;

// Only the tank's working decays are lowered; values keeps what was set. The limit therefore lasts
// until the parameter is next applied. A decay already at or below its limit is left alone, and an
// unknown id returns false.
bool SurroundReverb::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("Q6zz")))
        return false;
    if (values[kTime] > 0.7f)
        tank.setDecayTime(0.7f);
    if (values[kTimeLow] > 0.5f)
        tank.setDecayLow(0.5f);
    if (values[kTimeHigh] > 0.5f)
        tank.setDecayHigh(0.5f);
    return true;
}

// Reads the stored value, so setParameter may call it only after storeParameter has taken the new
// one.
float SurroundReverb::plain(int64_t index) const noexcept {
    return table[index].type->normalisedToPlain(values[index]);
}

void SurroundReverb::setParameter(int64_t index, float x) noexcept {
    if (!storeParameter(index, x))
        return;
    // Stands in for a rate not yet known, so the divisions below never meet zero.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    // Squared to follow the squared display type of the delays: a control at one half asks for a
    // quarter of the range.
    case kPreDelay: reflections.setPreDelay(x * x); break;
    case kReverbDelay: reflections.setDirectDelay(x * x); break;
    case kERGain:
        // At x = 0 only the reflections are heard and at x = 1 only the tail. These are targets;
        // render glides the values towards them.
        er.target = surroundReverbBlend(x);
        tail.target = surroundReverbBlend(1.0f - x);
        break;
    case kRoomSize: tank.setRoomSize(x); break;
    case kTime: tank.setDecayTime(x); break;
    case kTimeHigh: tank.setDecayHigh(x); break;
    case kTimeLow: tank.setDecayLow(x); break;
    // Twice the frequency over the rate is the fraction of Nyquist the filters expect: 12 kHz at
    // 48 kHz gives 0.5.
    case kFreqHigh: tank.setHighCrossover(2.0f * plain(kFreqHigh) / rate); break;
    case kFreqLow: tank.setLowCrossover(2.0f * plain(kFreqLow) / rate); break;
    case kHighCut:
        lowPassCoefficient = static_cast<float>(allpassWarp(static_cast<double>(2.0f * plain(kHighCut) / rate)));
        // Gives the low-pass unity gain at DC: a steady input r settles at 2 · gain · r / (1 −
        // coefficient), which is r.
        lowPassGain = (1.0f - lowPassCoefficient) * 0.5f;
        break;
    case kMix:
        dry.target = surroundReverbBlend(x);
        wet.target = surroundReverbBlend(1.0f - x);
        break;
    case kInWidth: widthIn = inputWidth(x); break;
    case kERType: reflections.setRoomModel(table[kERType].type->normalisedToIndex(x)); break;
    case kERSpread: reflections.setSize(x); break;
    case kDensity: tank.setDensity(x); break;
    case kAmbience: tank.setAmbience(x); break;
    case kOutWidth:
        widthOut = reverbWidthGains(x);
        // Runs from 1.4125 at 0 through 1.0602 at one half to 0.7079 at 1, about +3 dB to −3 dB.
        // mixOutput applies it to the front and rear pairs but not to the centre.
        widthGain = 1.4125f - 0.7046f * x;
        break;
    default: break;
    }
}

bool SurroundReverb::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    growScratchBuffers(buffers, capacity, stream_);
    reflections.setSampleRate(rate);
    tank.setSampleRate(rate);
    // The reflection lines delay the tank's feed by up to their length, with nothing out
    // meanwhile: the tail spans it before the 200 ms the tank's ring-out needs.
    tailLength = static_cast<int64_t>(0.2f * rate) + reflections.channel(0).getLength();
    // Setting the rate has put the tank back to its defaults, so the stored parameters are sent
    // again. They go in without fades, as nothing is sounding yet.
    applyWithoutFades(reflections, tank, [this] {
        for (int64_t i = 0; i < kNumValues; ++i)
            setParameter(i, values[i]);
    });
    // Starts at the targets, or the first block would glide in from the gains of an earlier run.
    for (Glide* glide : {&dry, &wet, &er, &tail})
        glide->value = glide->target;
    lowPassInput.fill(0.0f);
    lowPassOutput.fill(0.0f);
    return true;
}

void SurroundReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The reverb writes L, R, Ls, Rs and C: the LFE and channels 6 and 7 pass as they came.
    SurroundChannelSet::passOutputsFrom(kSurroundLfe, inputs, outputs, frames, offset, stream);
    // Each slice receives the same status word, so the flags one slice leaves are what the next
    // one reads.
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

// Without a status word the tail logic is skipped and the slice always renders.
void SurroundReverb::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    const SurroundStreamChannels io = SurroundStreamChannels::of(stream);
    if (status != nullptr) {
        if (!continueTail(*status, frames)) {
            *status |= kOutputSilent;
            // The tank's fade cycle advances only inside its process call. Rendering goes on
            // through silence while a change is pending, so that a new density or room size is in
            // place before the next sound arrives.
            if (!reflections.hasPendingChange() && !tank.hasPendingChange())
                return;
        }
        *status &= ~kOutputSilent;
        // Only channels the stream carries are announced.
        if (io.outputs > 3)
            *status |= kRearPresent;
        // The centre is stream channel 4, behind the rear pair at 2 and 3: a four-channel stream
        // announces the rear pair alone.
        if (io.outputs > 4)
            *status |= kCentrePresent;
    }
    if (frames > capacity) {
        // Never prepared for this size: silence on the main outputs.
        for (int c = 0; c < kChannels; ++c)
            if (float* out = io.output(outputs, c, offset))
                std::fill(out, out + frames, 0.0f);
        return;
    }
    render(inputs, outputs, std::max(0, frames), offset, io);
    if (status != nullptr && io.outputs >= 2)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

void SurroundReverb::mixInput(float** inputs, int frames, int offset, SurroundStreamChannels io) noexcept {
    std::array<const float*, kChannels> in{};
    for (int c = 0; c < kChannels; ++c)
        in[static_cast<size_t>(c)] = io.input(inputs, kSurroundReverbSendSource[c], offset);
    const float o = widthIn.own, n = widthIn.neighbour, w = widthIn.common;
    for (int i = 0; i < frames; ++i) {
        // Sends order: L, R, C, Ls, Rs.
        std::array<float, kChannels> x{};
        for (size_t c = 0; c < kChannels; ++c)
            x[c] = in[c] != nullptr ? in[c][i] : 0.0f;
        const float k = w * (x[0] + x[1] + x[2] + x[3] + x[4]);
        // Each channel takes its two neighbours on the speaker circle L–C–R–Rs–Ls.
        const std::array<float, kChannels> mixed{
            o * x[0] + n * (x[2] + x[3]) + k, o * x[1] + n * (x[2] + x[4]) + k, o * x[2] + n * (x[0] + x[1]) + k,
            o * x[3] + n * (x[0] + x[4]) + k, o * x[4] + n * (x[1] + x[3]) + k,
        };
        // Each send becomes its own signal plus half the sum of the other four. With mixed = {1,
        // 0, 0, 0, 0}, half is 0.5 and the sends are 1, 0.5, 0.5, 0.5, 0.5, so even a stereo input
        // feeds all five tank channels.
        const float half = 0.5f * (mixed[0] + mixed[1] + mixed[2] + mixed[3] + mixed[4]);
        for (size_t c = 0; c < kChannels; ++c)
            buffers[c][static_cast<size_t>(i)] = 0.5f * mixed[c] + half;
    }
}

void SurroundReverb::render(float** inputs, float** outputs, int frames, int offset,
                            SurroundStreamChannels io) noexcept {
    mixInput(inputs, frames, offset, io);
    std::array<float*, kChannels> sends{}, echoes{};
    for (size_t c = 0; c < kChannels; ++c) {
        sends[c] = buffers[c].data();
        echoes[c] = buffers[c + kChannels].data();
    }
    // Runs ahead of the tank, which overwrites the sends in place. The echoes sit in their own
    // five buffers until the balance below adds them back.
    reflections.process(sends.data(), echoes.data(), frames);
    tank.process(sends.data(), frames);

    // ER / tail balance.
    const float tailStep = blockGlideStep(tail.value, tail.target, smoothingCoefficient);
    if (reflections.reflectionsOn()) {
        const float erStep = blockGlideStep(er.value, er.target, smoothingCoefficient);
        for (int i = 0; i < frames; ++i) {
            tail.value += tailStep;
            er.value += erStep;
            for (size_t c = 0; c < kChannels; ++c)
                sends[c][i] = tail.value * sends[c][i] + er.value * echoes[c][i];
        }
    } else {
        for (int i = 0; i < frames; ++i) {
            tail.value += tailStep;
            for (size_t c = 0; c < kChannels; ++c)
                sends[c][i] *= tail.value;
        }
        // With no reflections to hear, the gain jumps to its target, so switching a room on later
        // does not start from a stale value.
        er.value = er.target;
    }
    mixOutput(inputs, outputs, frames, offset, io);
}

void SurroundReverb::mixOutput(float** inputs, float** outputs, int frames, int offset,
                               SurroundStreamChannels io) noexcept {
    // Stream channels: 0 L, 1 R, 2 Ls, 3 Rs, 4 C.
    std::array<const float*, kChannels> in{};
    std::array<float*, kChannels> out{};
    for (int c = 0; c < kChannels; ++c) {
        in[static_cast<size_t>(c)] = io.input(inputs, c, offset);
        out[static_cast<size_t>(c)] = io.output(outputs, c, offset);
    }
    const float dryStep = blockGlideStep(dry.value, dry.target, smoothingCoefficient);
    const float wetStep = blockGlideStep(wet.value, wet.target, smoothingCoefficient);
    const float p = widthOut.diagonal, q = widthOut.cross;
    for (int i = 0; i < frames; ++i) {
        // The output low-pass of each send (L, R, C, Ls, Rs).
        std::array<float, kChannels> y{};
        for (size_t c = 0; c < kChannels; ++c) {
            const float r = buffers[c][static_cast<size_t>(i)];
            // The state lives in members and carries on across slices. The filter also runs for
            // sends whose output is absent.
            lowPassOutput[c] = lowPassCoefficient * lowPassOutput[c] + lowPassGain * (r + lowPassInput[c]);
            lowPassInput[c] = r;
            y[c] = lowPassOutput[c];
        }
        // The width is a symmetric 2 × 2 mix applied twice: left against right within each pair
        // here, then front against rear below. Left thus gets p² of L, p·q each of R and Ls, and
        // q² of Rs. With p = 1 and q = 0 every channel passes unchanged.
        const float z = p * y[0] + q * y[1], back = p * y[3] + q * y[4];
        const float pr = q * y[0] + p * y[1], mr = q * y[3] + p * y[4];
        const float g = wet.value * widthGain;
        // Here the order changes from that of the sends (L, R, C, Ls, Rs) to that of the stream,
        // with the centre last.
        const std::array<float, kChannels> reverb{g * (q * back + p * z), g * (q * mr + p * pr), g * (p * back + q * z),
                                                  g * (p * mr + q * pr), wet.value * y[2]};
        // Each dry sample is read before its output is written: in place is allowed.
        for (size_t c = 0; c < kChannels; ++c)
            if (out[c] != nullptr)
                out[c][i] = dry.value * (in[c] != nullptr ? in[c][i] : 0.0f) + reverb[c];
        dry.value += dryStep;
        wet.value += wetStep;
    }
}

} // namespace Vantor::Q6Z
