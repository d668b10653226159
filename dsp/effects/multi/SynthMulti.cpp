// SynthMulti: construction, the embedded effects, display types per instance, properties,
// events and idle.
#include "dsp/effects/multi/SynthMulti.h"

#include <algorithm>
#include <cstring>

#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/VintageTremolo.h"
#include "dsp/effects/multi/SynthMultiTypes.h"
#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/utility/FourBandEQ.h"
#include "dsp/parts/midi/LibraryEvent.h"

namespace Vantor::Q6Z {

// Builds the strip's embedded effects and row table, and handles its property, event and idle
// calls. The base gets a per-instance copy of the layout's rows, while rows whose type follows a
// mode also get prebuilt entries, between which a mode change switches by an atomic index. Clear
// requests from the property or an event just raise a flag, and the next rendered slice zeroes the
// lines. This constructor delegates with the first version's layout; a derived version passes its
// own.
SynthMulti::SynthMulti(xrDSP_Parent* parent_, xrStreamInfo* stream_) : SynthMulti(parent_, stream_, firstLayout()) {}

// The layout is kept as a reference, so it must outlive the strip. The initialisers copy all its
// rows, the unpublished ones included, and size the per-row arrays to match.
SynthMulti::SynthMulti(xrDSP_Parent* parent_, xrStreamInfo* stream_, const Layout& layout_)
    : Q6Effect(parent_, stream_),
      layout(layout_),
      rowCopy(layout_.rows, layout_.rows + layout_.values),
      roleOf(static_cast<std::size_t>(layout_.values), -1),
      displayRows(static_cast<std::size_t>(layout_.values)),
      displayChoice(new std::atomic<int8_t>[static_cast<std::size_t>(layout_.values)]) {
    // −1 marks a row that follows no mode; addDisplayVariants later moves the mode rows to 0.
    for (int32_t i = 0; i < layout.values; ++i)
        displayChoice[static_cast<std::size_t>(i)].store(-1, std::memory_order_relaxed);
    // Inverts ownIndex, so that a row of this layout leads back to its first-version role. Rows
    // that no role maps to keep −1.
    for (int32_t p = 0; p < kNumValues; ++p)
        roleOf[static_cast<std::size_t>(layout.ownIndex[static_cast<std::size_t>(p)])] = p;
    // A failing construction unwinds through the owning pointers made so far.
    effects[kDistortionSlot] = std::make_unique<ProfiledDistortion>(parent_, stream_);
    effects[kVibratoSlot] = std::make_unique<DoubleVibrato>(parent_, stream_);
    effects[kTremoloSlot] = std::make_unique<VintageTremolo>(parent_, stream_);
    effects[kChorusSlot] = std::make_unique<Chorus>(parent_, stream_);
    effects[kMultiChorusSlot] = std::make_unique<MultiChorus>(parent_, stream_);
    effects[kPhaserSlot] = std::make_unique<Phaser>(parent_, stream_);
    effects[kFlangerSlot] = std::make_unique<Flanger>(parent_, stream_);
    effects[kProfiledEqSlot] = std::make_unique<ProfiledEQ>(parent_, stream_);
    // The equaliser made here must match the layout's manualEq entries, whose embedded indices
    // address its parameters.
    if (layout.fourBandEq)
        effects[kManualEqSlot] = std::make_unique<FourBandEQ>(parent_, stream_);
    else
        effects[kManualEqSlot] = std::make_unique<ThreeBandEQ>(parent_, stream_);
    // The compressors' owner argument is this strip; they never call it.
    feedbackLimiter = std::make_unique<Compressor>(this, stream_);
    mainCompressor = std::make_unique<Compressor>(this, stream_);
    shifter = std::make_unique<PitchShifter>(parent_, stream_);
    // The slots borrow raw pointers while effects keeps ownership, so replacing an effect later
    // would leave its slot dangling.
    for (std::size_t s = 0; s < slots.size(); ++s)
        slots[s].effect = effects[s].get();
    setParameterTable(rowCopy.data(), layout.entries, layout.values);
    {
        namespace T = SynthMultiTypes;
        const xrParameterType* none = &T::none();
        const xrParameterType* percent = &T::percent();
        // Three entries cover the four modulation 1 modes, because modes 2 and 3 both show the LFO
        // rate.
        addDisplayVariants(row(kMod1Rate), {&T::flutterRate(), &T::wowRate(), &T::lfoRate()});
        for (const Parameter p : {kMod1Drift, kMod1Stereo, kMod2Fdbk})
            addDisplayVariants(row(p), {percent, none});
        addDisplayVariants(row(kTime), {&T::tempoDivisions(), &T::delayTime()});
        // This row uses all four variants. addDisplayVariants would drop a fifth, and showType
        // could then never select it.
        addDisplayVariants(row(kTime2), {&T::spreadTime(), &T::tempoDivisions(), &T::delayTime(), none});
        for (int32_t k = 0; k < layout.manualEqCount; ++k)
            addDisplayVariants(layout.manualEq[k].row, {layout.manualEq[k].type, none});
    }
    // Variant rows start on entry 0, which need not suit the initial modes: with sync off, kTime
    // has to move from entry 0 (tempo divisions) to entry 1 (delay time).
    updateDisplayTypes();
}

// Each variant is a full copy of the table row with just its type replaced. With two types given,
// entries 2 and 3 keep the table's own type.
void SynthMulti::addDisplayVariants(int64_t index, std::initializer_list<const xrParameterType*> types) {
    if (index < 0 || index >= layout.values)
        return;
    auto& variants = displayRows[static_cast<std::size_t>(index)];
    variants.fill(rowCopy[static_cast<std::size_t>(index)]);
    int j = 0;
    for (const xrParameterType* type : types)
        if (j < kDisplayVariants)
            variants[static_cast<std::size_t>(j++)].type = type;
    // Stored last and with release order, so that a thread which loads the index with acquire
    // order in getParameterInfo also sees the finished entries.
    displayChoice[static_cast<std::size_t>(index)].store(0, std::memory_order_release);
}

// Finds the variant by comparing type addresses, so the type must be the same object that was
// registered at construction. Without a match the row goes on showing its present entry.
void SynthMulti::showType(int64_t index, const xrParameterType* type) noexcept {
    if (index < 0 || index >= layout.values)
        return;
    const auto& variants = displayRows[static_cast<std::size_t>(index)];
    for (int j = 0; j < kDisplayVariants; ++j)
        if (variants[static_cast<std::size_t>(j)].type == type) {
            displayChoice[static_cast<std::size_t>(index)].store(static_cast<int8_t>(j), std::memory_order_release);
            return;
        }
}

// The base is asked first, so its null answer is passed on. Otherwise the result may point into
// displayRows, which stays put for the strip's lifetime.
const xrParameterEntry* SynthMulti::getParameterInfo(int64_t index) const noexcept {
    const xrParameterEntry* row = Q6Effect::getParameterInfo(index);
    if (row == nullptr || index < 0 || index >= layout.values)
        return row;
    const int8_t j = displayChoice[static_cast<std::size_t>(index)].load(std::memory_order_acquire);
    return j >= 0 ? &displayRows[static_cast<std::size_t>(index)][static_cast<std::size_t>(j)] : row;
}

SynthMulti::~SynthMulti() = default;

void SynthMulti::applyExtraRow(int64_t, float) noexcept {}

const SynthMulti::ManualEqRow* SynthMulti::findManualEq(int64_t index) const noexcept {
    for (int32_t k = 0; k < layout.manualEqCount; ++k)
        if (layout.manualEq[k].row == index)
            return &layout.manualEq[k];
    return nullptr;
}

// Names the same rows that the constructor gives display variants. A row added there needs adding
// here and in updateDisplayTypes too.
bool SynthMulti::isDependentParameter(int64_t index) const noexcept {
    if (findManualEq(index) != nullptr)
        return true;
    for (const Parameter p : {kMod1Rate, kMod1Drift, kMod1Stereo, kMod2Fdbk, kTime, kTime2})
        if (index == row(p))
            return true;
    return false;
}

// Sets the displayed type of every row that follows a mode, in this instance's table copy.
void SynthMulti::updateDisplayTypes() noexcept {
    namespace T = SynthMultiTypes;
    using Type = const xrParameterType*;
    auto set = [this](Parameter p, Type type) { showType(row(p), type); };
    const Type none = &T::none(), percent = &T::percent();
    // The mask below keeps the index within these four entries whatever mod1Mode holds.
    const Type rates[4] = {&T::flutterRate(), &T::wowRate(), &T::lfoRate(), &T::lfoRate()};
    set(kMod1Rate, rates[mod1Mode & 3]);
    set(kMod1Drift, mod1Mode <= 1 ? percent : none);
    set(kMod1Stereo, mod1Mode <= 1 ? percent : none);
    set(kMod2Fdbk, mod2Mode == 1 ? none : percent);
    const Type time = sync ? static_cast<Type>(&T::tempoDivisions()) : &T::delayTime();
    set(kTime, time);
    set(kTime2, tapMode == kSingle ? &T::spreadTime() : tapMode == kDual ? time : none);
    // The manual equaliser rows show their own types in mode 0 and the empty type as soon as a
    // profile is chosen.
    for (int32_t k = 0; k < layout.manualEqCount; ++k) {
        const ManualEqRow& r = layout.manualEq[k];
        showType(r.row, eqMode == 0 ? r.type : none);
    }
}

// The data is ignored: any write to the clear property, even with a null pointer, requests a
// clear.
bool SynthMulti::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kClearProperty)
        return false;
    raiseClear();
    return true;
}

// The value is loaded before the count is lowered, so the read that finds a count of 1 still
// answers 1.0 while it stores 0 for the next. A count of 5 thus gives five reads of 1.0, and the
// sixth gives 0.
const void* SynthMulti::readTrigger(int64_t& size) noexcept {
    const float v = triggerValue.load(std::memory_order_relaxed);
    const int32_t reads = triggerReads.load(std::memory_order_relaxed);
    if (reads > 0) {
        triggerReads.store(reads - 1, std::memory_order_relaxed);
        if (reads == 1)
            triggerValue.store(0.0f, std::memory_order_relaxed);
    }
    return answerFloat(v, size);
}

// Float answers share propertyValue, so a caller has to use the result before its next query. An
// unknown id gives null and size 0.
const void* SynthMulti::getProperty(uint64_t id, int64_t& size) {
    const auto code = [](const char(&c)[5]) { return static_cast<uint32_t>(fourCharCode(c)); };
    if (const void* meter = answerMeterProperty(id, size, propertyValue,
                                                {{code("imtl"), &meters[kInputLeft]},
                                                 {code("imtr"), &meters[kInputRight]},
                                                 {code("omtl"), &meters[kOutputLeft]},
                                                 {code("omtr"), &meters[kOutputRight]}}))
        return meter;
    if (id == static_cast<uint64_t>(fourCharCode("envF")))
        return answerFloat(envelope(), size);
    // This query has a side effect: each one uses up one of the trigger's remaining reads.
    if (id == static_cast<uint64_t>(fourCharCode("trig")))
        return readTrigger(size);
    size = 0;
    return nullptr;
}

bool SynthMulti::processEvent(const void* event) {
    // The all-sound-off controller on the first channel, as MIDI (0xB0) or as the patch sends it
    // (0x40), clears the delay and pre-delay lines.
    const LibraryEvent e = LibraryEvent::decode(event);
    if (e.isController(LibraryEvent::kAllSoundOff) && e.channel() == 0)
        raiseClear();
    return true;
}

void SynthMulti::idle() {
    shifter->idle();
    effects[kDistortionSlot]->idle();
    Q6Effect::idle();
}

// The beat length is refreshed even with sync off, so it is current when sync is switched on. Only
// synced lengths depend on it, hence the recompute request, which the next slice carries out.
void SynthMulti::update(int, double) {
    if (stream != nullptr)
        samplesPerBeat = stream->samplesPerBeat;
    if (sync)
        recompute = true;
}

} // namespace Vantor::Q6Z
