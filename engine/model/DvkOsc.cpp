/*
 * Turns a sound source's normalised parameters and its settings into display text, saved state and
 * the figures a voice renders with. A note start or note change sets up the glide and then both
 * pitch ratios, whose product is `totalRatio`; control ticks then move the glide towards zero
 * offset. The settings supply the ranges that text, snapping and pitch share, so these must use
 * the same formulas. `lastNote` links the voices of one module: each glide setup reads it before
 * storing the new note.
 */
#include "engine/model/DvkOsc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/model/ModuleValueHelpers.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/TuningScale.h"

namespace Dvk {

namespace {

// Callers load `out` with a default first, so a missing key or a value that is no number leaves
// that default in force.
bool readInt(const picojson::value& object, const char* key, int64_t& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, out);
}

// `out` is written only on success, so a failed read keeps the caller's value.
bool readFloat(const picojson::value& object, const char* key, float& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double number = 0.0;
    if (member == nullptr || !Halvern::jsonReadDouble(*member, number))
        return false;
    // A number beyond the float range would become infinite: it could neither sound nor be
    // written back (a state never holds a non-finite number), so it is not read.
    if (!std::isfinite(static_cast<float>(number)))
        return false;
    out = static_cast<float>(number);
    return true;
}

// The cast is unchecked: the owner must be a DvkOsc, which holds as long as these callbacks are
// used from DvkOsc's own parameter table.
const DvkOsc::OscSettings& settingsOf(const Halvern::InternalPlugin& owner) {
    return static_cast<const DvkOsc&>(owner).getOscSettings();
}

// The cube gives fine control over short fades: 0.5 gives 0.0125 s and 1 gives 0.1 s.
// OscVoice::noteOn repeats this curve in samples, so change both together.
float fadeInSeconds(float v) noexcept {
    return v * v * v * 0.1f;
}

// The upper bound of "Level" is the boost in dB: the display at v = 1.
std::pair<float, float> levelRange(const Halvern::InternalPlugin& owner) {
    return {-100.0f, settingsOf(owner).gainBoost};
}

// Inverse of levelText: decibels become a linear gain, and the boost is divided out. With a 12 dB
// boost (factor about 3.98), 0 dB gives v of about 0.25. Requests above the boost end at 1.
float levelFromDecibels(const Halvern::InternalPlugin& owner, float x) {
    const float v = std::pow(10.0f, x / 20.0f) / settingsOf(owner).gainBoostFactor;
    return std::clamp(v, 0.0f, 1.0f);
}

std::string levelText(const Halvern::InternalPlugin& owner, float v) {
    if (v == 0.0f)
        return "-oo";
    const float g = v * settingsOf(owner).gainBoostFactor;
    // 8.685889 is 20 / ln 10, which turns a natural logarithm into decibels: a gain of 0.5 shows
    // about -6.0 dB. Gains under -150 dB are shown as -150.
    return Halvern::formatDecibels(g < 3.1622776e-8f ? -150.0f : std::log(g) * 8.685889f);
}

std::pair<float, float> pitchRange(const Halvern::InternalPlugin& owner) {
    const DvkOsc::OscSettings& s = settingsOf(owner);
    return {static_cast<float>(s.transposeMin), static_cast<float>(s.transposeMax)};
}

std::string pitchText(const Halvern::InternalPlugin& owner, float v) {
    const DvkOsc::OscSettings& s = settingsOf(owner);
    // Adding 0.5 and truncating rounds to the nearest step before the minimum is added. For -12 to
    // 12 and v = 0.75 that is 18.5, then 18, then 6. updatePitch rounds the same way, so the text
    // matches the transposition heard.
    return fmt::format("{}", static_cast<int64_t>(std::trunc(static_cast<float>(s.transposeMax - s.transposeMin) * v + 0.5f)) +
                                 s.transposeMin);
}

std::string tuneText(const Halvern::InternalPlugin& /*owner*/, float v) {
    const int c = static_cast<int>(std::nearbyint(v * 100.0f));
    // The centre is handled apart because the signed format would print it as "+0"; v = 0.75 gives
    // 75 and shows "+25".
    return c == 50 ? std::string("0") : fmt::format("{:+}", c - 50);
}

std::pair<float, float> pitchShiftRange(const Halvern::InternalPlugin& owner) {
    const DvkOsc::OscSettings& s = settingsOf(owner);
    return {static_cast<float>(s.pitchMin), static_cast<float>(s.pitchMax)};
}

std::string pitchShiftText(const Halvern::InternalPlugin& owner, float v) {
    const DvkOsc::OscSettings& s = settingsOf(owner);
    // Rounded for display only: without quantizePitch the voice plays the fraction that this text
    // hides.
    return fmt::format("{}", std::lround(static_cast<float>(s.pitchMin) + static_cast<float>(s.pitchMax - s.pitchMin) * v));
}

std::pair<float, float> portamentoRange(const Halvern::InternalPlugin& owner) {
    return {0.0f, std::trunc(settingsOf(owner).maxPortaTime)};
}

std::string portamentoText(const Halvern::InternalPlugin& owner, float v) {
    if (v == 0.0f)
        return "Off";
    // The 0.01 offset keeps the shortest glide at 1% of the maximum, since 0 itself means off.
    // With 400 ms, v = 0.5 shows 202 ms. glideTicksFor uses the same mapping.
    return fmt::format("{} ms", static_cast<int64_t>(std::trunc((v * 0.99f + 0.01f) * settingsOf(owner).maxPortaTime)));
}

std::string keytrackText(const Halvern::InternalPlugin& owner, float v) {
    std::string text;
    static_cast<const DvkOsc&>(owner).formatMidiNote(static_cast<int32_t>(std::trunc(v * 127.0f + 0.5f)), text);
    return text;
}

// Sources show "Bypass" and "Tempo sync" as the generic percentage, not the module base's
// "ON"/"OFF", so the table redefines them; "Fadein" takes the place of "Contextual".
constexpr ParameterSpec kOscSpecs[] = {
    ParameterSpec::percent("Bypass", 1.0f).toggle(),
    ParameterSpec::percent("Tempo sync", 0.0f).toggle(),
    ParameterSpec::time("Fadein", 0.0f, &fadeInSeconds),
    ParameterSpec::custom("Level", 0.5f, &levelText).shownRange(&levelRange).parsedBy(&levelFromDecibels),
    ParameterSpec::balance("Pan", 0.5f).shownRange(-100.0f, 100.0f),
    ParameterSpec::custom("Pitch", 0.5f, &pitchText).bipolarValue().shownRange(&pitchRange),
    ParameterSpec::custom("Tune", 0.5f, &tuneText).bipolarValue().shownRange(-50.0f, 50.0f),
    ParameterSpec::custom("Pitch Shift", 0.5f, &pitchShiftText).bipolarValue().shownRange(&pitchShiftRange),
    ParameterSpec::custom("Portamento", 0.0f, &portamentoText).shownRange(&portamentoRange),
    ParameterSpec::custom("Keytrack low", 0.0f, &keytrackText).shownRange(0.0f, 127.0f),
    ParameterSpec::custom("Keytrack hi", 1.0f, &keytrackText).shownRange(0.0f, 127.0f),
};

// The number of oscillator parameters a state was saved with ("ncop", 8 when missing).
int64_t savedOscParameters(const picojson::value& state) {
    // Preloading today's count means that a state without the key is not converted on account of
    // its count.
    int64_t count = DvkOsc::kNumOwnParameters;
    readInt(state, "ncop", count);
    return count;
}

} // namespace

// Rows are matched to the Parameter enum by position. This check catches a missing or extra row,
// but not two rows that have changed places.
static_assert(std::size(kOscSpecs) == DvkOsc::kNumOscParameters);
const ParameterTable DvkOsc::kParameterTable = ParameterTable::of(0, kOscSpecs, &DvkPlugin::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

void DvkOsc::OscSettings::reset() {
    transposeMin = -12;
    transposeMax = 12;
    pitchMin = -48;
    pitchMax = 48;
    maxPortaTime = 400.0f;
    fixedRatePortamento = false;
    gainBoost = 0.0f;
    gainBoostFactor = 1.0f;
    skipRenderingIfZeroLevel = false;
    quantizeKeyTrack = true;
    quantizePitch = false;
    if (extraSettings != nullptr)
        extraSettings->reset();
    // The hook comes last, so a derived class can replace any default set above.
    onReset();
}

bool DvkOsc::OscSettings::setState(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;
    Settings* extra = extraSettings;
    extraSettings = nullptr;  // reset below must not reset the extra settings twice
    reset();
    extraSettings = extra;
    int64_t range = 0;
    // A symmetric range takes precedence over separate limits: 24 gives -24 to 24, and the min and
    // max keys are then not read. getState writes the separate limits, so the short form does not
    // survive a save.
    if (readInt(value, "transposeRange", range)) {
        transposeMax = range;
        transposeMin = -range;
    } else {
        // A limit that is missing keeps the default that reset has just set.
        readInt(value, "transposeMin", transposeMin);
        readInt(value, "transposeMax", transposeMax);
    }
    if (readInt(value, "pitchRange", range)) {
        pitchMax = range;
        pitchMin = -range;
    } else {
        readInt(value, "pitchMin", pitchMin);
        readInt(value, "pitchMax", pitchMax);
    }
    readFloat(value, "maxPortaTime", maxPortaTime);
    Halvern::jsonGetBool(value, "fixedRatePortamento", fixedRatePortamento);
    if (readFloat(value, "gainBoost", gainBoost)) {
        // The boost is held within kMaxGainBoostDb either way: a damaged or hostile preset
        // cannot drive the output to a level no output allows (or, past 750 dB, to infinity).
        gainBoost = std::clamp(gainBoost, -kMaxGainBoostDb, kMaxGainBoostDb);
        // 0.115129255 is ln 10 / 20, so a boost of 6 dB gives a factor of about 2.0. Without the
        // key, both boost and factor stay at the values from reset, 0 dB and 1.
        gainBoostFactor = std::exp(gainBoost * 0.115129255f);
    }
    Halvern::jsonGetBool(value, "skipRenderingIfZeroLevel", skipRenderingIfZeroLevel);
    // States written before these keys read as unquantized.
    quantizeKeyTrack = false;
    quantizePitch = false;
    Halvern::jsonGetBool(value, "quantizeKeyTrack", quantizeKeyTrack);
    Halvern::jsonGetBool(value, "quantizePitch", quantizePitch);
    if (extraSettings != nullptr)
        extraSettings->setState(value);
    return true;
}

// Members already in the object are kept unless a key below replaces them; a value that is no
// object is replaced by an empty one first.
void DvkOsc::OscSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["transposeMin"] = picojson::value(transposeMin);
    members["transposeMax"] = picojson::value(transposeMax);
    members["pitchMin"] = picojson::value(pitchMin);
    members["pitchMax"] = picojson::value(pitchMax);
    members["maxPortaTime"] = picojson::value(static_cast<double>(maxPortaTime));
    members["fixedRatePortamento"] = picojson::value(fixedRatePortamento);
    // The factor is not saved, because setState derives it from the boost.
    members["gainBoost"] = picojson::value(static_cast<double>(gainBoost));
    members["skipRenderingIfZeroLevel"] = picojson::value(skipRenderingIfZeroLevel);
    members["quantizeKeyTrack"] = picojson::value(quantizeKeyTrack);
    members["quantizePitch"] = picojson::value(quantizePitch);
    if (extraSettings != nullptr)
        extraSettings->getState(value);
}

// ---- module ---------------------------------------------------------------------------------

DvkOsc::DvkOsc(InstrumentServices* instrument, const std::string& uid)
    : DvkPlugin(instrument, uid), oscSettings(std::make_unique<OscSettings>()) {
    // The base is handed a plain pointer, while `oscSettings` keeps ownership.
    setSettings(oscSettings.get());
}

DvkOsc::~DvkOsc() = default;

void DvkOsc::start() {
    DvkPlugin::start();
    // 255 lies outside the note range and means that there is no previous note, which startGlide
    // treats as an interval of 0.
    lastNote = 255;
}

// Pitch and a quantised pitch shift round to the nearest step, whereas the key-track limits
// truncate: 0.999 becomes 126/127, and only 1 reaches the top. The conditions must stay in line
// with getParameterValueCount.
void DvkOsc::filterParameterValue(int32_t index, float& value) noexcept {
    DvkPlugin::filterParameterValue(index, value);
    const OscSettings& s = *oscSettings;
    auto snap = [&value](int64_t steps) {
        // An empty range has no steps to snap to, and dividing by 0 steps would spoil the value.
        // With 24 steps, 0.51 becomes 12.74, then 12, then 0.5.
        if (steps > 0) {
            const float d = static_cast<float>(steps);
            value = std::trunc(value * d + 0.5f) / d;
        }
    };
    if (index == kPitch)
        snap(s.transposeMax - s.transposeMin);
    else if (index == kPitchShift && s.quantizePitch)
        snap(s.pitchMax - s.pitchMin);
    else if ((index == kKeytrackLow || index == kKeytrackHigh) && s.quantizeKeyTrack)
        value = std::trunc(value * 127.0f) / 127.0f;
}

void DvkOsc::getProgramState(picojson::value& object, bool forState) {
    DvkPlugin::getProgramState(object, forState);
    picojson::object& members = object.get<picojson::object>();
    // setProgramState looks for the presence of this key and does not read its value.
    members["keyTrackValid"] = picojson::value(true);
    // Lets a later load see how many parameters the state holds and fill in those added since.
    members["ncop"] = picojson::value(kNumOwnParameters);
}

bool DvkOsc::setProgramState(const picojson::value& value, bool fullState) {
    if (!DvkPlugin::setProgramState(value, fullState))
        return false;
    // Checked after the base has restored the state, so the defaults below are not overwritten by
    // it. With low 0 and high 1, computeKeytrack returns the note unchanged.
    if (Halvern::jsonMember(value, "keyTrackValid") == nullptr) {
        // States written before the key-tracking parameters track fully.
        setParameter(kKeytrackLow, 0.0f);
        setParameter(kKeytrackHigh, 1.0f);
    }
    return true;
}

bool DvkOsc::needsParameterConversion(const picojson::value& state) const {
    return savedOscParameters(state) != kNumOwnParameters || DvkPlugin::needsParameterConversion(state);
}

// Parameters added since the save are inserted where the saved oscillator block ends, not at the
// end of the array, so that values of a concrete source behind them move to their present indexes.
// A state saved with 6 gets 2 "-" entries.
void DvkOsc::convertParameterValues(picojson::value& values, const picojson::value& state) const {
    DvkPlugin::convertParameterValues(values, state);
    const int64_t n = savedOscParameters(state);
    // Only fewer parameters than today can be filled in; other counts are left as they are.
    if (n == kNumOwnParameters || n < 0 || n > kNumOwnParameters || !values.is<picojson::array>())
        return;
    picojson::array& elements = values.get<picojson::array>();
    // The position is held within the array, so a short one is extended at its end instead of
    // being indexed past it. The checks above have already ruled out a negative n.
    const size_t at = std::min(static_cast<size_t>(n + kNumBaseParameters), elements.size());
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at),
                    static_cast<size_t>(kNumOwnParameters - n), picojson::value("-"));
}

// ---- voice ----------------------------------------------------------------------------------

using OscVoice = DvkOsc::OscVoice;

OscVoice::OscVoice(DvkOsc* owner) : DvkVoice(owner), osc(owner) {}

// True implies that the layer exists; startGlide, controlTick and handleParameterChange rely on
// this when they use the layer without another null check.
bool OscVoice::layerIsMonophonic() const noexcept {
    const LayerServices* layer = osc->getLayer();
    return layer != nullptr && layer->getPolyphony() == 1;
}

std::string DvkOsc::getParameterDisplay(int32_t index, float value) const {
    // The table's texts of a module's own display drop a minus zero; this one keeps the
    // "{:.1f} dB" pattern whole.
    if (index == kLevel)
        return levelText(*this, value);
    return DvkPlugin::getParameterDisplay(index, value);
}

int32_t DvkOsc::getParameterValueCount(int32_t index) const {
    const OscSettings& s = *oscSettings;
    int64_t steps = 0;
    if (index == kPitch)
        steps = s.transposeMax - s.transposeMin;
    else if (index == kPitchShift && s.quantizePitch)
        steps = s.pitchMax - s.pitchMin;
    else if ((index == kKeytrackLow || index == kKeytrackHigh) && s.quantizeKeyTrack)
        steps = 127;
    else
        return DvkPlugin::getParameterValueCount(index);
    // A range of n steps has n + 1 values: -12 to 12 gives 25. An empty range, or one whose count
    // would not fit in 32 bits, gives 0.
    return steps > 0 && steps < 0x7fffffff ? static_cast<int32_t>(steps + 1) : 0;
}

const LayerVoiceServices* OscVoice::layerVoice() const noexcept {
    // A failed cast is remembered too, so a container that is no layer voice costs one lookup, not
    // one per call.
    if (container != layerVoiceContainer) {
        layerVoiceContainer = container;
        layerVoiceOfContainer = dynamic_cast<const LayerVoiceServices*>(container);
    }
    return layerVoiceOfContainer;
}

bool OscVoice::containerFadingOut() const noexcept {
    return container != nullptr && container->isFadingOut();
}

// Recomputes the ratio for transposition and tuning. It must run again whenever one of its inputs
// changes, since the results are stored and not derived at render time.
void OscVoice::updatePitch() noexcept {
    const DvkOsc::OscSettings& s = osc->getOscSettings();
    const float p = value(DvkOsc::kPitch);
    // Tune spans half a semitone either way: 0.75 gives 0.25, or 25 cents up.
    float t = value(DvkOsc::kTune) - 0.5f;
    // Rounding here makes a value between two steps still sound as a whole semitone.
    float semis = std::trunc(static_cast<float>(s.transposeMax - s.transposeMin) * p + 0.5f) +
                  static_cast<float>(s.transposeMin);
    if (const InstrumentServices* instrument = osc->getInstrument())
        semis += static_cast<float>(instrument->getGlobalTranspose()) + instrument->getMasterFineTune();
    if (const LayerVoiceServices* layer = layerVoice()) {
        semis += layer->getGlobalTransposeOffset();
        t += layer->getGlobalFineTuneOffset();
    }
    pitchRatio = Halvern::TuningScale::getDefault().getPitchRatio(semis + t);
    // updatePitch and updatePitchShift each renew their own ratio and then the whole product, so
    // they can run in either order.
    totalRatio = pitchRatio * pitchShiftRatio * frequencyFactor;
    pitchDirty = true;
}

void OscVoice::updatePitchShift() noexcept {
    const DvkOsc::OscSettings& s = osc->getOscSettings();
    // Not rounded, so that the shift can move smoothly: with -48 to 48, a value of 0.505 gives
    // 0.48 semitones.
    float semis = static_cast<float>(s.pitchMin) +
                  static_cast<float>(s.pitchMax - s.pitchMin) * value(DvkOsc::kPitchShift);
    if (const LayerVoiceServices* layer = layerVoice())
        semis += layer->getGlobalPitchShift();
    pitchShiftRatio = Halvern::TuningScale::getDefault().getPitchRatio(semis);
    totalRatio = pitchRatio * pitchShiftRatio * frequencyFactor;
    pitchDirty = true;
}

int32_t OscVoice::glideTicksFor(float interval) const noexcept {
    const DvkOsc::OscSettings& s = osc->getOscSettings();
    const float v = value(DvkOsc::kPortamento);
    if (v == 0.0f)
        return 0;
    float ms = (v * 0.99f + 0.01f) * s.maxPortaTime;
    // With 202 ms set, an interval of 7 semitones takes about 117 ms. An interval of 0 gives no
    // glide at all in this mode.
    if (s.fixedRatePortamento)
        ms = ms * std::fabs(interval) / 12.0f;  // the time then applies to an octave
    // Control ticks per millisecond, with the control rate taken as ticks per sample: 1/64 at
    // 48000 Hz gives 0.75, so 117 ms become 87 ticks.
    const float ticksPerMs = osc->getControlRate() * osc->getSampleRate() * 0.001f;
    return static_cast<int32_t>(std::trunc(std::trunc(ms) * ticksPerMs));
}

// Sets the offset in semitones from which the new note slides to its own pitch. When legato
// portamento meets a first held note and the call is not forced, no glide is set up and the glide
// fields stay as they are, but the note is still recorded.
void OscVoice::startGlide(int32_t newNote, bool forced) noexcept {
    LayerServices* layer = osc->getLayer();
    const bool legatoStart = layer != nullptr && layer->getHeldNotes() <= 1 && !forced && layer->isPortamentoLegato();
    if (!legatoStart) {
        const uint8_t last = osc->lastNote;
        // The offset points back to the old note: going from 60 to 67 gives -7, which then rises
        // to 0.
        const float interval = (last == 255 || last == newNote) ? 0.0f : static_cast<float>(last - newNote);
        // The time depends on the interval between the notes alone; a leftover offset changes the
        // distance covered, not the number of ticks.
        glideTicks = glideRemaining = glideTicksFor(interval);
        // A glide starts from a pitch inside the key range. A voice struck again while it still
        // glides adds what is left of that glide to the interval; under dense playing with long
        // glides these leftovers would otherwise add up without end, carrying the voices' pitch
        // ever further from their notes for as long as the session lasts.
        const float leftover = layerIsMonophonic() ? layer->getCurrentGlideOffset() : glideOffset;
        const float start = std::clamp(interval + leftover, -static_cast<float>(newNote),
                                       127.0f - static_cast<float>(newNote));
        glideOffset = start;
        glideTarget = 0.0f;
        if (glideTicks != 0) {
            // From -7 over 100 ticks the step is 0.07 per tick.
            glideStep = -start / static_cast<float>(glideTicks);
        } else {
            glideOffset = 0.0f;
            glideStep = 0.0f;
        }
    }
    // Stored after the interval has been taken, as an earlier write would make every interval 0.
    osc->lastNote = static_cast<uint8_t>(newNote);
}

void OscVoice::onFreed() noexcept {
    DvkVoice::onFreed();
    // The cached lookup goes with the voice's use: a later container could sit at the same address
    // and be mistaken for the old one.
    layerVoiceContainer = nullptr;
    layerVoiceOfContainer = nullptr;
    glideTicks = glideRemaining = 0;
    glideTarget = glideStep = glideOffset = 0.0f;
}

void OscVoice::controlTick() noexcept {
    DvkVoice::controlTick();
    if (glideRemaining == 0)
        return;
    --glideRemaining;
    // Worked out from the ticks left instead of summed up, so rounding errors do not build up and
    // the last tick lands exactly on the target. From -7 with a step of 0.07 over 100 ticks, the
    // first tick gives -6.93.
    glideOffset = glideTarget - static_cast<float>(glideRemaining) * glideStep;
    pitchDirty = true;
    // Shares the offset with the layer, where startGlide picks it up for the next note. A voice
    // whose container is fading out must not overwrite the value of the one that replaces it.
    if (layerIsMonophonic() && !containerFadingOut())
        osc->getLayer()->setCurrentGlideOffset(glideOffset);
}

void OscVoice::handleParameterChange(int32_t index, float v) noexcept {
    (void)v;
    switch (index) {
    case DvkOsc::kPitch:
    case DvkOsc::kTune: updatePitch(); break;
    case DvkOsc::kPitchShift: updatePitchShift(); break;
    case DvkOsc::kPortamento: {
        // Equal counts mean that the glide is still untouched, or that both are 0. A finished
        // glide keeps its nonzero glideTicks and so is left alone as well.
        if (glideTicks != glideRemaining)
            break;  // a glide tick has run: the running glide keeps its time
        // Timed from the present offset, which may include a leftover from an earlier glide, and
        // not from the interval between the notes.
        const int32_t ticks = glideTicksFor(glideOffset);
        if (ticks != 0) {
            glideTicks = glideRemaining = ticks;
            glideTarget = 0.0f;
            glideStep = -glideOffset / static_cast<float>(ticks);
        } else {
            glideTicks = glideRemaining = 0;
            glideTarget = glideStep = glideOffset = 0.0f;
        }
        pitchDirty = true;
        if (osc->getLayer() != nullptr && container != nullptr && !container->isFadingOut() && layerIsMonophonic())
            osc->getLayer()->setCurrentGlideOffset(glideOffset);
        break;
    }
    default: break;
    }
}

void OscVoice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    startGlide(note_, false);
    updatePitch();
    updatePitchShift();
    const float f = value(DvkOsc::kFadeIn);
    // The fadeInSeconds curve in samples: 0.5 at 48000 Hz gives 600 samples and a step of 1/600. A
    // length under one sample truncates to 0, and the note then starts at full gain.
    fadeInRemaining = static_cast<int32_t>(std::trunc(osc->getSampleRate() * f * f * f * 0.1f));
    fadeInTarget = 1.0f;
    fadeInGain = 0.0f;
    if (fadeInRemaining != 0) {
        fadeInStep = 1.0f / static_cast<float>(fadeInRemaining);
    } else {
        fadeInGain = 1.0f;
        fadeInStep = 0.0f;
    }
    DvkVoice::noteOn(channel_, note_, velocity_);
}

void OscVoice::setNote(int32_t note_, int32_t velocity_, bool restored) noexcept {
    const LayerServices* layer = osc->getLayer();
    // An ordinary note change forces the glide past the legato test. A return to a held note is
    // forced only if the layer glides restored voices; otherwise startGlide applies its usual
    // legato test.
    const bool forced = restored ? (layer != nullptr && layer->isPortamentoRestoredVoices()) : true;
    startGlide(note_, forced);
    updatePitch();
    updatePitchShift();
    DvkVoice::setNote(note_, velocity_);
}

void OscVoice::resetFade() noexcept {
    DvkVoice::resetFade();
    const LayerServices* layer = osc->getLayer();
    // The voice glides back to its own note from the module's last note, and that note becomes the
    // last one again.
    if (layer != nullptr && layer->isPortamentoRestoredVoices())
        startGlide(note, true);
}

void OscVoice::computeLevelAndPan(float& left, float& right) const noexcept {
    // The compensation DvkPlugin::computePanGains applies.
    const ProjectServices* project = osc->getProject();
    const float compensation = project != nullptr ? project->getPanCenterGainCompensation() : 1.0f;
    const std::pair<float, float>& gains = panGains.gains(value(DvkOsc::kPan), compensation);
    // Uses the same product as levelText, so the displayed decibels describe this gain before
    // panning: level 0.5 with a 6 dB boost gives about 1.0.
    const float level = value(DvkOsc::kLevel) * osc->getOscSettings().gainBoostFactor;
    left = gains.first * level;
    right = gains.second * level;
}

float OscVoice::getChannelControllerValue() const noexcept {
    const LayerVoiceServices* layer = layerVoice();
    return layer != nullptr ? layer->getChannelControllerValue(channel) : 0.0f;
}

float OscVoice::computeKeytrack(float note_) const noexcept {
    const float low = value(DvkOsc::kKeytrackLow);
    const float high = value(DvkOsc::kKeytrackHigh);
    return 127.0f * low + note_ * (high - low);
}

} // namespace Dvk
