/*
 * Connects the module's parameters, saved state and display to the loader that builds wavetable
 * sets. A "WavetableSelect" change goes from setParameter to onWavetableSelectChanged, which loads
 * at once or triggers the changer, whose later run ends in loadSelectedWavetable. Changes made off
 * the main thread wait in atomic flags until pollSelectRequests collects them. setProgramState
 * takes the changer away and sets applyingState while it restores parameters, then loads the named
 * set itself, so the restored selection starts no second load. FileContext answers the loader from
 * the module, and RowProvider reads the current set for the waveform.
 */
#include "engine/modules/oscillators/WavetableOsc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/modules/oscillators/WavetableOscVoice.h"
#include "engine/project/ProjectServices.h"
#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/MainThread.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Osc {

namespace {

// Marks a name as an entry of the system list. loadSelectedWavetable and getProgramState put it in
// front of the list's name, and setProgramState strips it again before searching the list.
constexpr const char* kSystemPrefix = "wavetables/";

// A parameter value taken into 0 .. 1 (NaN as 0).
float wavetableOscUnit(float v) noexcept {
    // NaN fails the comparison and so takes the 0 branch; testing for v <= 0 instead would let it
    // through.
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// The row rint((rows - 1) x v) of the loaded set.
std::string indexText(const Halvern::InternalPlugin& owner, float v) {
    const auto& module = static_cast<const WavetableOsc&>(owner);
    // With 5 wavetables the last row is 4, so a value of 0.6 gives 2.4 and shows "2".
    const float rows = static_cast<float>(module.getWavetableSettings().numWavetables - 1);
    return fmt::format("{}", static_cast<int64_t>(std::nearbyint(rows * wavetableOscUnit(v))));
}

// The square gives short times finer control: the default 0.31622776 squares to about 0.1, which
// is 10 ms, while 1 gives 100 ms.
float crossfadeSeconds(float v) noexcept {
    return v * v * 100.0f * 0.001f;
}

// The display name of the selected system wavetable ("---" without any).
std::string selectText(const Halvern::InternalPlugin& owner, float v) {
    const auto& module = static_cast<const WavetableOsc&>(owner);
    if (module.getSystemWavetables().empty())
        return WavetableOsc::kNoWavetable;
    return module.nameFromPath(module.getSystemWavetableName(v));
}

// Entries take consecutive parameter numbers from kIndex, so their order must match the Parameter
// enum. The assertion further down checks only the count (11 + 19 = 30); two swapped entries would
// still compile.
constexpr ParameterSpec kWavetableOscSpecs[] = {
    ParameterSpec::custom("Index", 0.0f, &indexText),
    ParameterSpec::percent("Detune1", 0.5f).bipolarValue(),
    ParameterSpec::percent("Detune2", 0.25f).bipolarValue(),
    ParameterSpec::percent("Detune3", 0.4f).bipolarValue(),
    ParameterSpec::percent("Detune4", 0.75f).bipolarValue(),
    ParameterSpec::percent("Pan1", 0.5f).bipolarValue(),
    ParameterSpec::percent("Pan2", 0.5f).bipolarValue(),
    ParameterSpec::percent("Pan3", 0.5f).bipolarValue(),
    ParameterSpec::percent("Pan4", 0.5f).bipolarValue(),
    ParameterSpec::percent("Volume1", 1.0f),
    ParameterSpec::percent("Volume2", 0.0f),
    ParameterSpec::percent("Volume3", 0.0f),
    ParameterSpec::percent("Volume4", 0.0f),
    ParameterSpec::time("XFade", 0.31622776f, &crossfadeSeconds),
    ParameterSpec::custom("WavetableSelect", 0.0f, &selectText),
    ParameterSpec::percent("Phase1", 0.0f),
    ParameterSpec::percent("Phase2", 0.0f),
    ParameterSpec::percent("Phase3", 0.0f),
    ParameterSpec::percent("Phase4", 0.0f),
};

// The first full-length table of the row "Index" selects, for the waveform display.
class RowProvider : public Halvern::SampleProvider {
public:
    explicit RowProvider(WavetableOsc& module) : module(module) {}
    uint64_t getLength() override { return static_cast<uint64_t>(module.getWavetableSettings().wavetableLength); }
    float getSample(uint64_t index) override {
        const WavetableSet::Ptr& set = module.getLoader().getWavetableSet();
        if (!set || set->empty())
            return 0.0f;
        const float rows = static_cast<float>(module.getWavetableSettings().numWavetables - 1);
        const auto row =
            static_cast<size_t>(std::floor(rows * wavetableOscUnit(module.getParameter(WavetableOsc::kIndex)) + 0.5f));
        // The row is computed from the settings' count, but the set has its own size, so the index
        // is limited to the set's last row.
        const WavetableDefinition* definition = set->getRow(std::min(row, set->size() - 1));
        const WavetableDefinition::Table* table = definition != nullptr ? definition->getTable(0) : nullptr;
        if (table == nullptr)
            return 0.0f;
        const uint64_t last = std::min<uint64_t>(getLength(), table->size) - 1;
        return table->samples()[std::min(index, last)];
    }

private:
    // Settings, set and "Index" are read through this reference at each call, so a provider
    // follows later changes and must not outlive the module.
    WavetableOsc& module;
};

} // namespace

// What loading needs of the project and instrument, answered from the module's.
class WavetableOsc::FileContext : public WavetableFileContext {
public:
    explicit FileContext(WavetableOsc& module) : module(module) {}

    std::vector<SampleFileContent*> getContents() const override {
        const ProjectServices* project = module.getProject();
        return project != nullptr ? project->getSampleContents() : std::vector<SampleFileContent*>{};
    }
    // The content of the engine's data folder; WAV and FLAC names are read through it.
    const SampleFileContent* getDataFolderContent() const override {
        const ProjectServices* project = module.getProject();
        return project != nullptr ? project->getDataFolderContent() : nullptr;
    }
    bool hasInstrument() const override { return module.getInstrument() != nullptr; }
    SampleFileContent* getPresetContent() const override {
        const InstrumentServices* instrument = module.getInstrument();
        return instrument != nullptr ? instrument->getPresetContent() : nullptr;
    }
    WavetableSetOptions getSetOptions() const override { return module.getWavetableSettings().getSetOptions(); }
    // Uses the same counter as an "Index" change, since a new set alters the waveform just as a
    // new row does.
    void onWavetableSetPublished() override { ++module.waveformVersion; }

private:
    WavetableOsc& module;
};

// ---- construction ---------------------------------------------------------------------------

WavetableOsc::WavetableOsc(InstrumentServices* instrument, const std::string& uid)
    : DvkOsc(instrument, uid),
      wavetableSettings(std::make_unique<WavetableOscSettings>()),
      fileContext(std::make_unique<FileContext>(*this)),
      loader(std::make_unique<WavetableFileLoader>(*fileContext)) {
    // The loader holds a reference to fileContext, so the member order matters: fileContext is
    // declared before loader, is built first and is destroyed after it.
    setNumParameters(kNumParameters);
    scratch.setBlockSize(std::max<int32_t>(1, getControlBlockSize()));
    // A borrowed pointer: the module keeps ownership, and the destructor clears it before the
    // settings go.
    getOscSettings().extraSettings = wavetableSettings.get();
    createChanger();
    if (Halvern::MainTimer* timer = mainTimer())
        selectPoll = timer->scheduleCall(this, &WavetableOsc::pollSelectRequests, 0, "WavetableSelect");
    reloadSystemWavetables();
}

// The timer call and the changer both call back into the module, so they end before any member is
// destroyed. The settings pointer is cleared because wavetableSettings is destroyed before the
// base class's destructor runs.
WavetableOsc::~WavetableOsc() {
    selectPoll.cancel();
    changer.reset();
    getOscSettings().extraSettings = nullptr;
}

Halvern::MainTimer* WavetableOsc::mainTimer() const noexcept {
    return getEvents() != nullptr ? getEvents()->getMainTimer() : nullptr;
}

// Without a main timer changer stays null, which onWavetableSelectChanged takes as the sign to
// load directly.
void WavetableOsc::createChanger() {
    if (Halvern::MainTimer* timer = mainTimer())
        changer = std::make_unique<WavetableChanger>(timer, *this);
}

// ---- parameters -----------------------------------------------------------------------------

static_assert(WavetableOsc::kIndex + std::size(kWavetableOscSpecs) == WavetableOsc::kNumParameters);
const ParameterTable WavetableOsc::kParameterTable =
    ParameterTable::of(WavetableOsc::kIndex, kWavetableOscSpecs, &DvkOsc::kParameterTable);

// A list with one entry reports 0, the same as an empty one; five entries report 5.
int32_t WavetableOsc::getParameterValueCount(int32_t index) const {
    if (index != kWavetableSelect)
        return DvkOsc::getParameterValueCount(index);
    const size_t count = getSystemWavetables().size();
    return count > 1 ? static_cast<int32_t>(count) : 0;
}

void WavetableOsc::setParameter(int32_t index, float value) noexcept {
    // The base call comes first because the reactions below read the new value back through
    // getParameter.
    DvkOsc::setParameter(index, value);
    if (index != kIndex && index != kWavetableSelect)
        return;
    if (!Halvern::isMainThread()) {
        // Host automation on the audio thread: the main timer takes it from here.
        (index == kIndex ? indexChanged : selectRequested).store(true);
        return;
    }
    if (index == kIndex)
        ++waveformVersion;
    else
        onWavetableSelectChanged();
}

void WavetableOsc::onWavetableSelectChanged() {
    // While a state is applied, setProgramState sets this parameter only to match the restored
    // name and loads the set itself afterwards.
    if (applyingState)
        return;
    const InstrumentServices* instrument = getInstrument();
    const bool loading = (instrument != nullptr && instrument->isLoadingState()) || isLoadingState();
    try {
        // Without a main timer (a module outside a plug-in instance) the load happens at once.
        if (loading || changer == nullptr) {
            loadSelectedWavetable();
            return;
        }
        // Raised before the trigger, so that a state saved during the delay already holds the new
        // choice.
        choiceWaiting.store(true);
        changer->trigger(kSelectDelayMs);
    } catch (...) {
        // A load that fails (no memory) keeps the current set; setParameter never throws.
    }
}

// Each flag is cleared before its change is handled, so a request arriving meanwhile stays set for
// the next call. Several changes between two calls merge into one, which uses the latest parameter
// value.
bool WavetableOsc::pollSelectRequests(void*& /*userData*/) {
    if (indexChanged.exchange(false))
        ++waveformVersion;
    if (selectRequested.exchange(false))
        onWavetableSelectChanged();
    return true;
}

// Covers only the changer's delay; a request from another thread that pollSelectRequests has not
// yet collected does not count.
bool WavetableOsc::isSelectPending() const noexcept {
    return changer != nullptr && changer->isPending();
}

// ---- system wavetables ----------------------------------------------------------------------

float WavetableOsc::getSystemWavetablePosition(const std::string& name) const {
    const std::vector<std::string>& list = getSystemWavetables();
    const auto found = std::find(list.begin(), list.end(), name);
    if (found == list.end())
        return -1.0f;
    // A single entry would otherwise divide 0 by 0.
    if (list.size() == 1)
        return 0.0f;
    // The third of five entries gives 2 / 4 = 0.5, which getSystemWavetableName turns back into
    // index 2.
    return static_cast<float>(found - list.begin()) / static_cast<float>(list.size() - 1);
}

std::string WavetableOsc::getSystemWavetableName(float value) const {
    const std::vector<std::string>& list = getSystemWavetables();
    if (list.empty())
        return kNoWavetable;
    const float last = static_cast<float>(list.size() - 1);
    // With five entries, 0.3 gives 1.2 and selects index 1.
    const auto at = static_cast<size_t>(std::nearbyint(wavetableOscUnit(value) * last));
    return list[std::min(at, list.size() - 1)];
}

void WavetableOsc::loadWavetable(const std::string& name) {
    loader->loadWavetable(name);
}

void WavetableOsc::loadSelectedWavetable() {
    // Cleared before the load, so the flag does not stay raised if loading throws.
    choiceWaiting.store(false);
    // With an empty list the loader is asked for the prefix followed by "---".
    loadWavetable(kSystemPrefix + getSystemWavetableName(getParameter(kWavetableSelect)));
}

// ---- state ----------------------------------------------------------------------------------

void WavetableOsc::getProgramState(picojson::value& object, bool forState) {
    DvkOsc::getProgramState(object, forState);
    // A choice still on its way to the set (a host's or the editor's "WavetableSelect", loaded by
    // the throttled changer a moment later) is what the state holds: a state saved right after
    // the choice plays the chosen table when read, and its "WavetableSelect" reads back as set.
    const bool choicePending = selectRequested.load() || choiceWaiting.load();
    // Written after the base has filled the object. Two flags cover the two waits of a choice:
    // selectRequested until the timer call, choiceWaiting until the changer's load. Without a
    // pending choice the loader's last requested name is stored, prefix included.
    object.get<picojson::object>()["sample"] = picojson::value(
        choicePending ? kSystemPrefix + getSystemWavetableName(getParameter(kWavetableSelect)) : getWavetableName());
}

bool WavetableOsc::setProgramState(const picojson::value& value, bool fullState) {
    // No throttled load may start from the "WavetableSelect" value the state sets.
    changer.reset();
    choiceWaiting.store(false);
    applyingState = true;
    // Its destructor runs on every way out, the early return and an exception included, so
    // selection changes work again afterwards. The new changer starts with nothing pending, as the
    // old one took its waiting load with it.
    struct Resume {
        WavetableOsc& module;
        ~Resume() {
            module.applyingState = false;
            module.createChanger();
        }
    } resume{*this};

    // When the base rejects the state, no set is loaded here and the current one stays.
    if (!DvkOsc::setProgramState(value, fullState))
        return false;
    const picojson::value* sample = Halvern::jsonMember(value, "sample");
    // A missing or non-string "sample" gives an empty name, which still goes to loadWavetable
    // below.
    const std::string name = sample != nullptr && sample->is<std::string>() ? sample->get<std::string>() : std::string();
    const std::string prefix = kSystemPrefix;
    // A name shorter than the prefix simply compares unequal, so the substr below never starts
    // past its end.
    if (name.compare(0, prefix.size(), prefix) == 0) {
        const float position = getSystemWavetablePosition(name.substr(prefix.size()));
        // A name absent from the list gives -1; the parameter then keeps the value the base
        // restored, while the load is still attempted by name.
        if (position >= 0.0f)
            setParameter(kWavetableSelect, position);
    }
    // Built here, on the thread that reads the state, for every state the initial preset
    // included: the first block after the read returns plays the set, whenever it comes.
    loadWavetable(name);
    return true;
}

// ---- processing -----------------------------------------------------------------------------

void WavetableOsc::start() {
    // Sized again here because the control block size may differ from the one seen at
    // construction; at least 1 is kept.
    scratch.setBlockSize(std::max<int32_t>(1, getControlBlockSize()));
    DvkOsc::start();
}

std::unique_ptr<Halvern::IVoiceManager> WavetableOsc::createVoiceManager() {
    // Only processing level 0 gets the full voice count; other levels run a single voice. The
    // limit below keeps at least one voice even if the count is 0.
    const int32_t voices = getProcessingLevel() == 0 ? getNumVoices() : 1;
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), std::max<int32_t>(1, voices));
}

bool WavetableOsc::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

std::unique_ptr<Halvern::SampleProvider> WavetableOsc::getWaveformProvider(int32_t /*index*/, int32_t /*width*/,
                                                                           int32_t /*cycles*/) {
    // The arguments are ignored: there is one waveform, and its length comes from the settings
    // rather than from the requested width.
    return std::make_unique<RowProvider>(*this);
}

} // namespace Dvk::Osc
