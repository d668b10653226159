/*
 * Plays a loaded sample by moving a read position along it as a note's position curve rises and
 * falls, while a second curve shapes the loudness. Properties bring in the sample, the curves and
 * the names; startNote points two cursors at one note's curves, and renderSpan walks both in step
 * with the tempo and mixes the result into the outputs. Events and audio meet in the timeline:
 * processEvent may put an event off, and process hands it back between two rendered spans. There
 * is one voice, so a new scratch takes over the cursors, gate and read position of the one before.
 */
#include "dsp/instruments/scratcher/Scratcher.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ReplayRead.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/instruments/scratcher/ScratcherBuiltIns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace Vantor::Q6Z::Scratcher {

namespace {

const xrParameterTypedB kScratchLevel("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypePercent kScratchPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kScratchSpeed("%", "%.0f", 10.0f, 1000.0f);
const xrParameterTypeFloat kScratchPitch("%+.2f", "semi", 0, 0, true, -24.0f, 24.0f);
// The rows of the text values (the sample, the curves and the names, reached as properties) have
// no type and no display name: documents keep them as text under their ids.
const xrParameterEntry kScratchRows[Scratcher::kEntries + 1] = {
    {"Level", "Level", &kScratchLevel, nullptr, 0, 0, 0.5f, 0},
    {"Start", "Start", &kScratchPercent, nullptr, 1, 0, 0.0f, 0},
    {"Speed", "Speed", &kScratchSpeed, nullptr, 2, 0, 0.5f, 0},
    {"Pitch", "Pitch", &kScratchPitch, nullptr, 3, 0, 0.5f, 0},
    {"VelPitch", "Velocity To Pitch", &kScratchPercent, nullptr, 4, 0, 0.5f, 0},
    {"Content", nullptr, nullptr, nullptr, 5, fourCharCode("text"), 0.0f, 0},
};
// Three text ids per note: 6 + 3 · 128 = 390, so 389 is the name of note 127. The constructor,
// setProperty and getProperty split an id by the same division, so these bounds, kNotes and
// kValues must change together.
constexpr int kScratchFirstCurveId = 6;
constexpr int kScratchLastTextId = 389;

} // namespace

Scratcher::Scratcher(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    // Rows 5..389: "Content", then per note n "Pos_%.3d", "Fade%.3d", "Name%.3d" (ids built once,
    // so a query never writes shared text).
    rows.assign(kValues, xrParameterEntry{});
    // A generated row keeps a pointer into its rowIds entry, and getParameterInfo hands out
    // pointers into rows, so both vectors get their full size here and must not be resized later.
    rowIds.assign(kValues, {});
    std::copy(std::begin(kScratchRows), std::end(kScratchRows), rows.begin());
    static constexpr const char* kPatterns[3] = {"Pos_%.3d", "Fade%.3d", "Name%.3d"};
    for (int index = kScratchFirstCurveId; index <= kScratchLastTextId; ++index) {
        // Index 187 gives 181, so n = 60 and kind = 1: the row Fade060.
        const int n = (index - kScratchFirstCurveId) / 3;
        const int kind = (index - kScratchFirstCurveId) % 3;
        auto& id = rowIds[static_cast<std::size_t>(index)];
        std::snprintf(id.data(), id.size(), kPatterns[kind], n);
        rows[static_cast<std::size_t>(index)] = {id.data(), nullptr, nullptr, nullptr, index, fourCharCode("text"),
                                                 0.0f,      0};
    }
    setParameterTable(rows.data(), kEntries, kValues);
    // The built-ins go in through setProperty and are parsed like any other text. Note 60 starts
    // at id 186: position 186, fade 187, name 188. The lengths leave out the closing zero byte.
    for (int i = 0; i < ScratcherBuiltIn::kCount; ++i) {
        const ScratcherBuiltIn& b = ScratcherBuiltIn::all()[i];
        const int base = kScratchFirstCurveId + 3 * b.note;
        setProperty(static_cast<uint64_t>(base), b.position, static_cast<int64_t>(std::strlen(b.position)));
        setProperty(static_cast<uint64_t>(base + 1), b.fade, static_cast<int64_t>(std::strlen(b.fade)));
        setProperty(static_cast<uint64_t>(base + 2), b.name, static_cast<int64_t>(std::strlen(b.name)));
    }
}

Scratcher::~Scratcher() {
    if (sample != nullptr)
        sample->release();
    delete[] text;
    // This frees curves taken over through property 392 as well, which is why those must be made
    // by ScratchCurve::allocate.
    for (auto& pair : curves)
        for (float*& curve : pair)
            ScratchCurve::release(curve);
}

// Falls back to 44100 without a stream or with a rate that is zero, negative or not finite,
// because prepare divides by the result.
float Scratcher::sampleRate() const noexcept {
    return stream != nullptr && stream->sampleRate > 0.0f && std::isfinite(stream->sampleRate) ? stream->sampleRate
                                                                                               : 44100.0f;
}

const xrParameterEntry* Scratcher::getParameterInfo(int64_t index) const noexcept {
    // Rows exist for 0..389; the properties 391 and 392 have none and answer null.
    if (index < 0 || index >= kValues)
        return nullptr;
    return &rows[static_cast<std::size_t>(index)];
}

bool Scratcher::setCurve(int note, int which, float* curve) noexcept {
    // Null means that parse turned the text down, and the note keeps the curve it had. Emptying a
    // slot goes through property 392, which calls adoptCurve directly.
    if (curve == nullptr)
        return false;
    adoptCurve(note, which, curve);
    return true;
}

void Scratcher::adoptCurve(int note, int which, float* curve) noexcept {
    // The cursor has to leave the old buffer before it is freed, or a playing scratch would read
    // freed memory. A null curve makes the cursor inactive: without a position curve the record
    // stands still, without a fade curve the level falls to 0.
    float*& slot = curves[static_cast<std::size_t>(note)][static_cast<std::size_t>(which)];
    (which == kPosition ? positionCursor : fadeCursor).replace(slot, curve);
    ScratchCurve::release(slot);
    slot = curve;
}

bool Scratcher::loadSample(const void* data, int64_t size) {
    const char* path = static_cast<const char*>(data);
    // The path need not end in a zero byte: the scan stops after size bytes, and the string built
    // from it supplies the terminator for load.
    const std::size_t length = strnlen(path, static_cast<std::size_t>(size));
    if (length == 0)
        return false;
    const std::string name(path, length);
    Q6Patch* patch = getOwningPatch(parent);
    content* cache = patch != nullptr ? patch->getContentCache() : nullptr;
    Q6ContentItem* item = cache != nullptr ? cache->load(name.c_str(), true, false) : nullptr;
    if (item == nullptr)
        return false;
    auto* loaded = item->isSample ? static_cast<Sample*>(item) : nullptr;
    // Only a sample the reader can play (16-bit or float frames) becomes the record.
    if (loaded == nullptr || loaded->data == nullptr || loaded->frames < 2 || loaded->channels < 1 ||
        (loaded->storedBits != 16 && loaded->storedBits != 32) || !(loaded->sampleRate > 0.0f)) {
        // The item came from load, so a refusal has to give it back. The record in use is still
        // untouched here.
        item->release();
        return false;
    }
    if (sample != nullptr)
        sample->release();
    // A scratch that plays goes on over the new record (its positions past the new record's end
    // read silence).
    sample = loaded;
    return true;
}

bool Scratcher::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == static_cast<uint64_t>(kContentProperty)) {
        // A failed load keeps the current record and says so.
        if (data == nullptr || size <= 0)
            return false;
        return loadSample(data, size);
    }
    if (id >= static_cast<uint64_t>(kScratchFirstCurveId) && id <= static_cast<uint64_t>(kScratchLastTextId)) {
        // Id 190 gives 184, hence note 61 and kind 1, its fade curve. Kinds 0 and 1 equal
        // kPosition and kFade, so kind serves directly as the curve index.
        const int index = static_cast<int>(id) - kScratchFirstCurveId;
        const int note = index / 3;
        const int kind = index % 3;
        if (kind == 2) {
            ByteBuffer& name = names[static_cast<std::size_t>(note)];
            name.setSize(0);
            // An empty name is accepted and clears the old one, unlike an empty curve text, which
            // is refused. Names are cut at 1 MiB, which also keeps the 64-bit size within int.
            if (data != nullptr && size > 0)
                name.append(data, static_cast<int>(std::min<int64_t>(size, 1 << 20)));
            return true;
        }
        if (data == nullptr || size <= 0)
            return false;
        return setCurve(note, kind,
                        ScratchCurve::parse(static_cast<const char*>(data), static_cast<std::size_t>(size)));
    }
    if (id == static_cast<uint64_t>(kCurveRecordProperty)) {
        // The record's curve replaces (and frees) the note's curve and is owned from then on; a
        // null curve leaves the note without one. A record that names no note or kind, or whose
        // curve holds a count outside 2..10000 or a value that is not a number, is refused and
        // its curve stays the caller's: it would be read past its points or play NaN for ever.
        if (data == nullptr || size < static_cast<int64_t>(sizeof(CurveRecord)))
            return false;
        CurveRecord record{};
        // Copied out byte by byte, so data need not be aligned for a struct that holds a pointer.
        std::memcpy(&record, data, sizeof record);
        if (record.note < 0 || record.note >= kNotes || (record.which != kPosition && record.which != kFade))
            return false;
        if (record.curve != nullptr && !ScratchCurve::isValid(record.curve))
            return false;
        adoptCurve(record.note, record.which, record.curve);
        return true;
    }
    return false;
}

const void* Scratcher::getProperty(uint64_t id, int64_t& size) {
    size = 0;
    if (id == static_cast<uint64_t>(kContentProperty)) {
        if (sample == nullptr || sample->getPath() == nullptr)
            return nullptr;
        // The path's size counts its closing zero byte; a name's size is just the bytes in its
        // buffer.
        size = static_cast<int64_t>(std::strlen(sample->getPath())) + 1;
        return sample->getPath();
    }
    if (id >= static_cast<uint64_t>(kScratchFirstCurveId) && id <= static_cast<uint64_t>(kScratchLastTextId)) {
        const int index = static_cast<int>(id) - kScratchFirstCurveId;
        const int note = index / 3;
        const int kind = index % 3;
        if (kind == 2) {
            const ByteBuffer& name = names[static_cast<std::size_t>(note)];
            size = name.size();
            return name.getData();
        }
        const float* curve = curves[static_cast<std::size_t>(note)][static_cast<std::size_t>(kind)];
        if (curve == nullptr)
            return nullptr;
        // One buffer serves the texts of all curves, so asking for another curve frees the text
        // returned before.
        delete[] text;
        text = ScratchCurve::print(curve, &size);
        return text;
    }
    if (id == static_cast<uint64_t>(kCurveTableProperty)) {
        // The live table, position then fade for each note: entry 2 · 60 + 1 = 121 is the fade
        // curve of note 60. Its pointers hold only until that curve is replaced.
        size = static_cast<int64_t>(sizeof curves);
        return curves.data();
    }
    return nullptr;
}

void Scratcher::update(int, double) {
    const double tempo = usableTempo(stream != nullptr ? stream->tempo : lastValidTempo, lastValidTempo);
    lastValidTempo = tempo;
    // At 120 bpm these are 2 and 0.5. renderSpan multiplies the curve time by the one and the
    // movement by the other, so they must change together: the tempo then alters how long a
    // scratch takes but not its pitch.
    beatsPerSecond = static_cast<float>(tempo / 60.0);
    secondsPerBeat = 1.0f / beatsPerSecond;
}

bool Scratcher::prepare(xrStreamInfo* stream_) {
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    update(0, 0.0);
    const float rate = sampleRate();
    inverseRate = 1.0f / rate;
    // A one-pole time constant of about 10 ms: 441 samples at 44100 Hz, a coefficient of about
    // 0.00227.
    levelCoefficient = dcCoefficient = 100.0f / rate;
    smoothedLevel = 0.0f;
    std::memset(dc, 0, sizeof dc);
    std::memset(smoothing, 0, sizeof smoothing);
    // With gate and smoothed level at 0, renderSpan returns at once until the next note-on.
    // Cursors, curve time and read position can therefore stay as they are, since startNote sets
    // them.
    gate = 0.0f;
    pitchBend = 1.0f;
    // Done last because curveSpeed contains inverseRate, which has to be set first.
    for (int i = 0; i < kEntries; ++i)
        setParameter(i, values[i]);
    return true;
}

void Scratcher::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    switch (index) {
    // A square law: 0 is silence, 0.5 gives 1 (0 dB) and 1 gives 4 (about +12 dB).
    case kLevel: level = 4.0f * value * value; break;
    case kStart: start = value; break;
    case kSpeed:
    case kPitch: {
        // Either parameter rebuilds both factors from values[]. Speed spans about 0.35 to 2.83,
        // pitch 0.25 to 4 (24 semitones each way). A faster scratch takes larger curve steps per
        // sample; dividing p by s cancels that, so Speed changes the duration and not the pitch.
        const float s = std::exp((values[kSpeed] - 0.5f) * 2.07944f);
        const float p = std::exp((values[kPitch] - 0.5f) * 2.77259f);
        movementScale = p / s;
        curveSpeed = s * inverseRate;
        break;
    }
    // ln 4 / 64 for each velocity step away from 64. At full value, velocity 0 plays at a quarter
    // of the rate and 127 at about 3.9 times; 64 is the neutral point.
    case kVelocityPitch: velocityPitch = value * 1.3862944f * 0.015625f; break;
    default: break;
    }
}

void Scratcher::startNote(int note, int velocity, float semitones, float gain) noexcept {
    // A note that lacks the record or either curve changes nothing, so a scratch already playing
    // goes on.
    if (sample == nullptr || note < 0 || note >= kNotes)
        return;
    const auto& pair = curves[static_cast<std::size_t>(note)];
    if (pair[kPosition] == nullptr || pair[kFade] == nullptr)
        return;
    // Curve values are offsets from the start point: a curve that opens at 0.25 moves the record
    // by 0.25 on the first sample evaluated.
    lastPosition = 0.0f;
    positionCursor.start(pair[kPosition]);
    fadeCursor.start(pair[kFade]);
    // The semitones argument arrives already multiplied by ln 2 / 12, so it adds to the velocity
    // term inside the exponent: 12 semitones come in as 0.693 and double the rate.
    const float rate = std::exp(static_cast<float>(velocity - 64) * velocityPitch + semitones) * sample->sampleRate;
    playbackRate = std::isfinite(rate) ? rate : 0.0f;
    curveTime = 0.0f;
    // A start of 1 lies at the frame count, where readSample gives silence until the curve pulls
    // the record back.
    position = static_cast<double>(sample->frames) * static_cast<double>(start);
    gate = std::isfinite(gain) ? 0.5f * gain : 0.0f;
}

bool Scratcher::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent e = LibraryEvent::decode(event);
    // Taken (answer 1): note-ons 0x10 and 0x90, note-offs 0x80, pitch bends in the library's
    // form 0x30 and controllers 0xB0; every other kind gives 0 and changes nothing, the MIDI
    // form of pitch bend (0xE0) among them. The patch sends its parts note-offs as 0x20 and
    // controllers as 0x40, never as 0x80 or 0xB0: those two are taken as their MIDI forms, or a
    // scratch played in a patch would never hear its note-off nor an all-notes-off.
    if (e.kind == LibraryEvent::PitchBend && e.midiForm)
        return false;
    // A deferred event counts as taken. process later passes it to this method again at its place
    // in the block, and there it takes effect.
    if (e.isTimed() && timeline.defer(event))
        return true;
    const MidiEventRecord& record = e.record;
    switch (e.kind) {
    case LibraryEvent::NoteOn: {
        const float c = e.midiForm ? 0.0f : (static_cast<float>(record.transposition) + record.fine) * 0.057762265f;
        startNote(record.data1, record.data2, c, record.gain);
        return true;
    }
    // With one voice, a note-off closes the gate whichever key it names. The sound fades out
    // through smoothedLevel instead of stopping dead.
    case LibraryEvent::NoteOff: gate = 0.0f; return true;
    case LibraryEvent::PitchBend: {
        // A bend amount of 1 means 12 semitones and so a ratio of 2. It acts on the scratch that
        // is playing and stays for later notes, since startNote leaves it alone.
        const float bend = std::exp((record.bendAmount() * 12.0f + record.fine) * 0.057762265f);
        if (std::isfinite(bend))
            pitchBend = bend;
        return true;
    }
    case LibraryEvent::Controller:
        if (e.endsAllNotes())
            gate = 0.0f;
        return true;
    default: return false;
    }
}

void Scratcher::readSample(double at, float& left, float& right) const noexcept {
    left = right = 0.0f;
    const int frames = sample->frames;
    // Interpolation needs frame i + 1, so with 100 frames 98.5 still reads 98 and 99, while 99 is
    // silent. The negated test also catches NaN.
    if (!(at >= 0.0) || at >= static_cast<double>(frames - 1))
        return;
    const int i = static_cast<int>(at);
    const auto fraction = static_cast<float>(at - i);
    const int channels = sample->channels;
    // Two channels give left and right; any other count plays its first stream on both.
    const int stride = channels;
    const int rightChannel = channels == 2 ? 1 : 0;
    auto value = [&](int frame, int channel) -> float {
        const std::size_t k =
            static_cast<std::size_t>(frame) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(channel);
        if (sample->storedBits == 16) {
            int16_t v = 0;
            std::memcpy(&v, sample->data + 2 * k, sizeof v);
            return static_cast<float>(v) / 32768.0f;
        }
        float v = 0.0f;
        std::memcpy(&v, sample->data + 4 * k, sizeof v);
        return v;
    };
    const float l0 = value(i, 0), l1 = value(i + 1, 0);
    const float r0 = value(i, rightChannel), r1 = value(i + 1, rightChannel);
    left = l0 + (l1 - l0) * fraction;
    right = r0 + (r1 - r0) * fraction;
}

void Scratcher::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // In the span callback renderSpan stands before the ||, so later spans are still rendered once
    // one has sounded.
    bool sounded = false;
    timeline.run(
        frames, [&](int at, int n) { sounded = renderSpan(outputs, n, offset + at) || sounded; },
        [this](const void* event) { processEvent(event); });
    if (status == nullptr)
        return;
    if (sounded)
        *status &= ~kOutputSilent;
    else if ((*status & kInputSilent) == 0)
        *status |= kOutputSilent;
}

bool Scratcher::renderSpan(float** outputs, int frames, int offset) noexcept {
    // After a note-off the loop keeps running until the smoothed level has died away; only then is
    // the span skipped.
    if (gate + smoothedLevel < 1e-6f || sample == nullptr || outputs == nullptr || outputs[0] == nullptr ||
        outputs[1] == nullptr)
        return false;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const float speedScale = sample->sampleRate * inverseRate;
    for (int i = 0; i < frames; ++i) {
        curveTime += curveSpeed * beatsPerSecond;
        float movement = 0.0f;
        float value = 0.0f;
        // Outside the curve's segments valueAt fails, movement stays 0 and the record stands
        // still.
        if (positionCursor.active() && positionCursor.valueAt(curveTime, value)) {
            movement = value - lastPosition;
            lastPosition = value;
        }
        // Starts from the last y because valueAt leaves fade untouched on failure, so the closing
        // fade value holds once the curve has ended.
        float fade = fadeCursor.active() ? fadeCursor.lastValue() : 0.0f;
        if (fadeCursor.active())
            fadeCursor.valueAt(curveTime, fade);
        const double old = position;
        // Tempo and speed cancel out here: a curve that climbs 1 per beat advances playbackRate
        // frames per second, times pitch and bend, at any tempo.
        position += static_cast<double>(playbackRate * movementScale * pitchBend * movement * secondsPerBeat);
        // Without this, one bad value would stay in the running sum and spoil every later sample.
        if (!std::isfinite(position))
            position = -1.0; // reads silence
        // The record's speed sets the filter coefficient. With equal sample rates, normal speed or
        // faster gives 1 and half speed 0.5; a standing record gives 0.
        const float e = std::min(1.0f, static_cast<float>(std::fabs(position - old)) * speedScale);
        float x[2];
        readSample(position, x[0], x[1]);
        float h[2];
        for (int c = 0; c < 2; ++c) {
            float& s1 = smoothing[c][0];
            float& s2 = smoothing[c][1];
            // At e = 1, s2 becomes the input itself, so nothing is dulled; at e = 0 both states
            // freeze, and the DC blocker then draws the held value down to 0. The 1e-8 keeps s2
            // from sinking into denormals on silent input.
            s1 = s1 + e * (x[c] + 1e-8f - s1 - s2);
            s2 = s2 + e * s1;
            h[c] = s2 - dc[c];
            dc[c] += (s2 - dc[c]) * dcCoefficient;
        }
        smoothedLevel += (level * gate * fade - smoothedLevel) * levelCoefficient;
        // Adds to what the outputs already hold, so clearing them is up to the caller.
        outL[i] += smoothedLevel * h[0];
        outR[i] += smoothedLevel * h[1];
    }
    return true;
}

} // namespace Vantor::Q6Z::Scratcher
