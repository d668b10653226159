/*
 * Runs the main-thread side of the oscillator: it declares the parameters, saves and restores the
 * options, and turns a loaded state, an imported sample or a deformer drag into a new wavetable
 * definition. Each of these routes ends by filling a fresh definition from makeDefinition and
 * handing it to publishDefinition, which replaces the one the voices read. Afterwards
 * copyRichestTable brings baseWaveform in line, except after a drag preview, which leaves it alone
 * so that the next preview starts from the undeformed cycle again. A raw pointer to the published
 * definition is therefore good only until the next publication.
 */
#include "engine/modules/oscillators/SingleCycleOsc.h"

#include <algorithm>
#include <cmath>

#include "engine/modules/oscillators/SingleCycleInterpolation.h"
#include "engine/modules/oscillators/SingleCycleVoice.h"
#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Osc {

namespace {


// Used in the constructor's initializer list, where the DvkOsc base is already built and
// getEvents() can be called; without events the throttled action gets a null timer.
Halvern::MainTimer* timerOf(const Halvern::LocalEvents* events) {
    return events != nullptr ? events->getMainTimer() : nullptr;
}

float clampUnit(float v, float low) noexcept {
    // Written as a negated comparison because every comparison with NaN is false: `v < low` would
    // let NaN through to the return below.
    if (!(v >= low))  // NaN takes the lower bound
        return low;
    return v >= 1.0f ? 1.0f : v;
}

// Sub: the octave below, rounded over the four entries. Unison mode: the lane split, floored.
constexpr std::string_view kSingleCycleOscSubTexts[] = {"0", "-1", "-2", "-3"};
constexpr std::string_view kUnisonTexts[] = {"-.-.4", "-.1.3", "-.2.2", "1.1.2"};

// Maps the knob's 0..1 onto 0..3, so flooring it always gives a valid index into the four texts:
// 0.5 becomes 1.5 and selects "-.1.3", and only a full 1.0 reaches "1.1.2".
float unisonIndex(float v) noexcept {
    return 3.0f * clampUnit(v, 0.0f);
}

// The order is the parameter numbering: the first entry is kSub (11) and the last kRandomPhase
// (16). An entry added or moved here needs the same change in the Parameter enum; the
// static_assert below catches a wrong count, but not a wrong order.
constexpr ParameterSpec kSingleCycleOscSpecs[] = {
    ParameterSpec::choice("Sub", 0.0f, kSingleCycleOscSubTexts),
    ParameterSpec::percent("Phase", 0.0f),
    ParameterSpec::percent("Feedback", 0.0f),
    ParameterSpec::choice("Unison mode", 0.0f, kUnisonTexts, &unisonIndex),
    ParameterSpec::percent("Unison detune", 0.0f),
    ParameterSpec::onOff("Random Phase"),
};

} // namespace

// ---- extra settings -------------------------------------------------------------------------

using ExtraSettings = SingleCycleOsc::SingleCycleOscExtraSettings;

void ExtraSettings::reset() {
    phaseDezipperTime.store(kDefaultPhaseDezipperTime, std::memory_order_relaxed);
    interpolationMode.store(static_cast<int32_t>(kDefaultInterpolationMode), std::memory_order_relaxed);
    tablesPerOctave = kDefaultTablesPerOctave;
    fixedTableSize = true;
    antiAliased = false;
    unison.store(false, std::memory_order_relaxed);
    rr = false;
    dc = true;
}

// Adds the options to the object it is given, so members already there under other keys survive;
// only a value that is not an object is replaced by an empty one.
void ExtraSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    // Written in the settings' own order; the JSON object keeps its keys sorted, so the saved
    // text lists them alphabetically (readers look keys up by name).
    members["phaseDezipperTime"] = picojson::value(static_cast<double>(phaseDezipperTime.load(std::memory_order_relaxed)));
    members["interpolationMode"] = picojson::value(static_cast<int64_t>(interpolationMode.load(std::memory_order_relaxed)));
    // Saves the index 0..5, not the number of tables it stands for: the default is written as 5,
    // not 12.
    members["tablesPerOctave"] = picojson::value(tablesPerOctave);
    members["fixedTableSize"] = picojson::value(fixedTableSize);
    members["aa"] = picojson::value(antiAliased);
    members["hu"] = picojson::value(unison.load(std::memory_order_relaxed));
    members["rr"] = picojson::value(rr);
    members["dc"] = picojson::value(dc);
}

bool ExtraSettings::setState(const picojson::value& value) {
    // Resetting first means a key missing from the state falls back to its default instead of
    // keeping the previous value. This also holds for a value that is not an object, although the
    // call then returns false.
    reset();
    if (!value.is<picojson::object>())
        return false;
    int64_t number = 0;
    // A stored index outside the table of tables-per-octave values, or a mode without a kernel,
    // is brought to the nearest valid one: states from elsewhere never index past the tables.
    if (Halvern::jsonGetInteger(value, "tablesPerOctave", number))
        tablesPerOctave = std::clamp<int64_t>(number, 0, 5);
    Halvern::jsonGetBool(value, "fixedTableSize", fixedTableSize);
    Halvern::jsonGetBool(value, "rr", rr);
    Halvern::jsonGetBool(value, "dc", dc);
    if (const picojson::value* time = Halvern::jsonMember(value, "phaseDezipperTime")) {
        double ms = 0.0;
        // A negative or non-finite time would make the smoothing coefficient grow or NaN.
        if (Halvern::jsonReadDouble(*time, ms) && std::isfinite(static_cast<float>(ms)) && ms >= 0.0)
            phaseDezipperTime.store(static_cast<float>(ms), std::memory_order_relaxed);
    }
    if (Halvern::jsonGetInteger(value, "interpolationMode", number)) {
        interpolationMode.store(static_cast<int32_t>(std::clamp<int64_t>(number, 0, 3)), std::memory_order_relaxed);
    } else {
        // "highQuality" counts only when "interpolationMode" is absent: true selects the six-point
        // mode (3), false the linear one (1). With neither key the default from reset() stays.
        bool highQuality = false;
        if (Halvern::jsonGetBool(value, "highQuality", highQuality))
            interpolationMode.store(highQuality ? 3 : 1, std::memory_order_relaxed);
    }
    Halvern::jsonGetBool(value, "aa", antiAliased);
    bool hu = false;
    if (Halvern::jsonGetBool(value, "hu", hu))
        unison.store(hu, std::memory_order_relaxed);
    return true;
}

int32_t ExtraSettings::tablesPerOctaveValue() const noexcept {
    // The index is a public field that can be set without going through setState, so it is clamped
    // again before the lookup; index 3 gives 4 tables per octave, index 5 gives 12.
    return kTablesPerOctave[std::clamp<int64_t>(tablesPerOctave, 0, 5)];
}

// ---- module ---------------------------------------------------------------------------------

static_assert(SingleCycleOsc::kSub + std::size(kSingleCycleOscSpecs) == SingleCycleOsc::kNumParameters);
const ParameterTable SingleCycleOsc::kParameterTable =
    ParameterTable::of(SingleCycleOsc::kSub, kSingleCycleOscSpecs, &DvkOsc::kParameterTable);

SingleCycleOsc::SingleCycleOsc(InstrumentServices* instrument, const std::string& uid)
    : DvkOsc(instrument, uid),
      Halvern::ThrottledAction(timerOf(getEvents())),
      extraSettings(std::make_unique<SingleCycleOscExtraSettings>()) {
    // The settings object gets a plain pointer while this module keeps ownership, so the
    // destructor has to clear it again.
    getOscSettings().extraSettings = extraSettings.get();
    // Publishes a first definition so that the slot is filled from the start. It goes straight to
    // the slot and is not counted in numPublished.
    definition.publish(makeDefinition());
}

SingleCycleOsc::~SingleCycleOsc() {
    // No voice may read the definition any more; the voices themselves go with the module base.
    definition.release();
    // The extraSettings member is destroyed before the DvkOsc base, which would otherwise be left
    // with a dangling pointer during its own destruction.
    getOscSettings().extraSettings = nullptr;
    deformer.reset();
}

bool SingleCycleOsc::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

std::unique_ptr<Halvern::IVoiceManager> SingleCycleOsc::createVoiceManager() {
    // At any processing level other than 0 a single voice does the work; level 0 gets the full
    // voice count.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

// ---- settings accessors ---------------------------------------------------------------------

int32_t SingleCycleOsc::getTablesPerOctaveValue() const noexcept { return extraSettings->tablesPerOctaveValue(); }
bool SingleCycleOsc::isUnisonEnabled() const noexcept { return extraSettings->unison.load(std::memory_order_relaxed); }
float SingleCycleOsc::getPhaseDezipperTime() const noexcept {
    return extraSettings->phaseDezipperTime.load(std::memory_order_relaxed);
}
int32_t SingleCycleOsc::getInterpolationMode() const noexcept {
    return extraSettings->interpolationMode.load(std::memory_order_relaxed);
}

// ---- definitions ----------------------------------------------------------------------------

std::unique_ptr<WavetableDefinition> SingleCycleOsc::makeDefinition() {
    return std::make_unique<WavetableDefinition>(kTableSize, kNumBins, this);
}

// Call this once the spectrum is in `next` and before publishing it, since voices may read a
// definition as soon as it is in the slot. The options are read at this moment, so a later change
// to them shows only in the next definition built.
void SingleCycleOsc::buildWithOptions(WavetableDefinition& next) const {
    next.setOptions(extraSettings->tablesPerOctaveValue(), extraSettings->fixedTableSize, false, true);
    next.setAntiAliased(extraSettings->antiAliased, true);
}

void SingleCycleOsc::publishDefinition(std::unique_ptr<WavetableDefinition> next) {
    definition.publish(std::move(next));
    ++numPublished;
}

void SingleCycleOsc::copyRichestTable(const WavetableDefinition& from) {
    // The table for note 0, the lowest, serves as the full cycle. The copy runs over the table's
    // own size, so a size other than baseWaveform's is treated like a missing table and leaves
    // silence.
    const WavetableDefinition::Table* table = from.getTableForNote(0);
    if (table == nullptr || table->size != baseWaveform.size) {
        std::fill_n(baseWaveform.samples(), baseWaveform.size, 0.0f);
        return;
    }
    std::copy_n(table->samples(), table->size, baseWaveform.samples());
}

void SingleCycleOsc::getProgramState(picojson::value& object, bool forState) {
    DvkOsc::getProgramState(object, forState);
    // The definition adds its members to the same object the base has just filled, so the base has
    // to write first.
    if (const WavetableDefinition* published = definition.get())
        published->getState(object);
}

bool SingleCycleOsc::setProgramState(const picojson::value& value, bool fullState) {
    // The base runs first because buildWithOptions below reads extraSettings, which are part of
    // the state being loaded.
    const bool result = DvkOsc::setProgramState(value, fullState);
    // A state the base rejects (not an object) keeps the current sound instead of publishing
    // an empty spectrum.
    if (!result)
        return false;
    std::unique_ptr<WavetableDefinition> next = makeDefinition();
    next->setState(value, false);
    buildWithOptions(*next);
    // Taken before the move, which leaves `next` null; the object itself lives on in the slot, so
    // the reference stays good for copyRichestTable.
    const WavetableDefinition& built = *next;
    publishDefinition(std::move(next));
    copyRichestTable(built);
    return result;
}

void SingleCycleOsc::importSample(const std::string& path) {
    WavetableDefinition* published = getEditableWavetableDefinition();
    if (published == nullptr)
        return;
    published->importSample(path);
    // The observer (this module) publishes a rebuilt copy; `published` is deleted by then.
    published->notifyChanged();
}

void SingleCycleOsc::onWavetableChanged(WavetableDefinition* changed) {
    if (changed == nullptr || changed != definition.get())
        return;
    std::unique_ptr<WavetableDefinition> next = makeDefinition();
    // The copy must be complete before publishing, because publishing deletes `changed`; nothing
    // below may touch it.
    next->assign(*changed);
    const WavetableDefinition& built = *next;
    publishDefinition(std::move(next));
    copyRichestTable(built);
    ++waveformVersion;
}

// ---- waveform display -----------------------------------------------------------------------

std::unique_ptr<Halvern::SampleProvider> SingleCycleOsc::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                             int32_t cycles) {
    // Draws baseWaveform rather than the published definition, so a drag preview can be heard but
    // does not alter this display until the drag is committed.
    return WavetableDefinition::getWavetableWaveformProvider(baseWaveform, width, cycles);
}

std::string SingleCycleOsc::getWaveformName(int32_t /*index*/) { return getPresetName(); }

// ---- deformers ------------------------------------------------------------------------------

std::string SingleCycleOsc::getDeformerName(int32_t kind) {
    switch (kind) {
    case kSync: return "Sync";
    case kClip: return "Clip";
    default: return "Pwm";
    }
}

void SingleCycleOsc::selectDeformer(int32_t kind) {
    // Negative kinds are ignored as well as those of 3 and above: the editor looks the selected
    // kind up in its list of deformer names.
    if (kind >= 0 && kind < kNumDeformerKinds)
        selectedDeformer = kind;
}

bool SingleCycleOsc::createDeformer() {
    deformer.reset();
    switch (selectedDeformer) {
    case kSync: deformer = std::make_unique<Halvern::ICurveDisplayer::SyncDeformer>(); break;
    case kClip: deformer = std::make_unique<Halvern::ICurveDisplayer::ClipDeformer>(); break;
    default: deformer = std::make_unique<Halvern::ICurveDisplayer::PwmDeformer>(); break;
    }
    return true;
}

void SingleCycleOsc::releaseDeformer() { deformer.reset(); }

void SingleCycleOsc::applyDeformer() { applyDeformerInternal(true); }

bool SingleCycleOsc::beginDeformDrag(float x, float y) {
    // Each drag starts with a new deformer of the selected kind, so no position from an earlier
    // drag carries over.
    createDeformer();
    if (deformer == nullptr)
        return false;
    deformPreviewActive = true;
    deformer->beginDeform(clampUnit(x, 0.0f), clampUnit(y, -1.0f));
    return true;
}

bool SingleCycleOsc::dragDeformer(float x, float y) {
    if (deformer == nullptr)
        return false;
    deformer->moveDeform(clampUnit(x, 0.0f), clampUnit(y, -1.0f));
    // Throttled: the first move of a burst arms one preview 100 ms later, which reads the
    // deformer's latest position.
    if (!isPending())
        trigger(kPreviewIntervalMs);
    return true;
}

bool SingleCycleOsc::endDeformDrag() {
    if (deformer == nullptr)
        return false;
    // The pending preview is dropped first, since the commit that follows already uses the latest
    // position. The commit has to come before releaseDeformer, as applyDeformerInternal does
    // nothing without a deformer.
    cancel(false);
    applyDeformer();
    deformPreviewActive = false;
    releaseDeformer();
    return true;
}

float SingleCycleOsc::evaluateDeformer(const WaveformFunction& function, float x) {
    return deformer != nullptr ? deformer->apply(function, x) : 0.0f;
}

void SingleCycleOsc::run() {
    // releaseDeformer does not cancel a pending preview, so the timer can still fire when the
    // deformer is already gone.
    if (deformer != nullptr)
        applyDeformerInternal(false);
}

// Samples the deformer over one cycle of baseWaveform and publishes the analysed result. With
// `commit` false baseWaveform keeps the original cycle, so successive previews do not pile up on
// each other.
void SingleCycleOsc::applyDeformerInternal(bool commit) {
    if (deformer == nullptr)
        return;
    const uint64_t n = baseWaveform.size;
    const float* base = baseWaveform.samples();
    const auto mask = static_cast<uint32_t>(baseWaveform.mask);
    const float size = static_cast<float>(n);
    const Halvern::ICurveDisplayer::Function f = [base, mask, size](float t) {
        // With 2048 samples, t = -0.25 gives -512, whose floor term is -1, so the position becomes
        // 1536; t = 1 wraps to 0. Should rounding leave the position at exactly 2048, the mask in
        // the interpolator still brings it back to sample 0.
        float position = t * size;
        // Positions are wrapped into the cycle (the deformers stay inside [0, 1], but a
        // negative position would break the truncation in the interpolator).
        position -= std::floor(position / size) * size;
        return SingleCycleInterpolation::read<SingleCycleInterpolation::kSixPoint>(base, mask, position);
    };
    // A separate buffer is needed because `f` keeps reading baseWaveform during the loop; writing
    // in place would feed deformed samples into later reads.
    Halvern::Dsp::Wavetable<float> deformed(n);
    for (uint64_t i = 0; i < n; ++i)
        deformed.samples()[i] = deformer->apply(f, static_cast<float>(i) / size);

    std::unique_ptr<WavetableDefinition> next = makeDefinition();
    next->setFromWavetable(deformed);
    buildWithOptions(*next);
    const WavetableDefinition& built = *next;
    publishDefinition(std::move(next));
    // Copies back the table rebuilt from the spectrum, not `deformed` itself, so the next drag
    // starts from the cycle as limited to the definition's harmonic bins.
    if (commit)
        copyRichestTable(built);
}

} // namespace Dvk::Osc
