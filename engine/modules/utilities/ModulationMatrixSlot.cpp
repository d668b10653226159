/*
 * Turns two selector values into a modulation link between a modulator's output and a module's
 * parameter, and tracks that link by its index. The choices are resolved through the configuration
 * and the uid registry; rebuildLink compares them with the current ones and raises removal and
 * creation requests for listeners to carry out. Changes of the other parameters go straight into
 * the link. While state is restored, `restoring` holds all these changes back and
 * syncModulatedValues adopts the existing link instead.
 */
#include "engine/modules/utilities/ModulationMatrixSlot.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/model/DvkModulatorEvents.h"
#include "engine/project/FileSystem.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/ModulationLinkModel.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Util {

namespace {

using Slot = DvkModulationMatrixSlot;
using Link = Halvern::ModulationLinkModel;

const Slot& slotOf(const Halvern::InternalPlugin& owner) { return static_cast<const Slot&>(owner); }

// The finite test comes first because std::clamp passes NaN through, and converting NaN to an
// integer is undefined. Infinity also becomes 0, not 1.
float modulationMatrixSlotUnit(float v) noexcept { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// int(v x (n - 1) + 0.5) over a list of n, with v taken into 0 .. 1.
int32_t listIndex(float v, int32_t n) noexcept {
    // With n = 4, 0.5 gives int(1.5 + 0.5) = 2 and 1.0 gives int(3.5) = 3, so the result stays
    // within 0 .. n - 1.
    return static_cast<int32_t>(modulationMatrixSlotUnit(v) * static_cast<float>(n - 1) + 0.5f);
}

uint32_t modeOf(float v) noexcept { return static_cast<uint32_t>(listIndex(v, static_cast<int32_t>(Link::kNumMappingModes))); }
int32_t shapeOf(float v) noexcept { return listIndex(v, Link::kNumShapes); }

std::string sourceText(const Halvern::InternalPlugin& owner, float v) { return slotOf(owner).sourceDisplay(v); }
std::string targetText(const Halvern::InternalPlugin& owner, float v) { return slotOf(owner).targetDisplay(v); }
std::string modulationMatrixSlotModeText(const Halvern::InternalPlugin&, float v) {
    return Link::getMappingModeName(modeOf(v));
}
std::string modulationMatrixSlotShapeText(const Halvern::InternalPlugin&, float v) {
    return Link::getShapeName(shapeOf(v));
}

// The order must follow the Parameter enum from kSource on; the assertion below checks only the
// count.
constexpr ParameterSpec kModulationMatrixSlotSpecs[] = {
    ParameterSpec::custom("Source", 0.0f, &sourceText),
    ParameterSpec::custom("Target", 0.0f, &targetText),
    ParameterSpec::custom("Mode", 0.0f, &modulationMatrixSlotModeText),
    ParameterSpec::percent("Min", 0.0f),
    ParameterSpec::percent("Max", 1.0f),
    ParameterSpec::percent("Amount", 1.0f),
    ParameterSpec::onOff("Enabled", 1.0f),
    ParameterSpec::custom("Shape", 0.0f, &modulationMatrixSlotShapeText),
    ParameterSpec::percent("Shaper Amount", 1.0f),
};

// An entry's integer member ("output", "param"): 0 when missing, none when of another kind.
bool entryIndex(const picojson::value& entry, const char* key, int64_t& out) {
    const picojson::value* member = Halvern::jsonMember(entry, key);
    if (member == nullptr) {
        out = 0;
        return true;
    }
    return Halvern::jsonKind(*member) == Halvern::JsonKind::Integer && Halvern::jsonReadInt64(*member, out);
}

} // namespace

static_assert(DvkPlugin::kNumBaseParameters + std::size(kModulationMatrixSlotSpecs) == Slot::kNumParameters);
const ParameterTable Slot::kParameterTable =
    ParameterTable::of(DvkPlugin::kNumBaseParameters, kModulationMatrixSlotSpecs, &DvkPlugin::kParameterTable);

Slot::DvkModulationMatrixSlot(InstrumentServices* instrument, const std::string& uid)
    : DvkUtility(instrument, uid), handOver(this, &Slot::onMainThread) {
    ProjectServices* project = getProject();
    FileSystem* pack = project != nullptr ? project->getMainPackFileSystem() : nullptr;
    // The configuration is read once, here. Empty, unparsable or non-object text leaves the empty
    // object, with which every choice resolves to none.
    const std::string text = pack != nullptr ? pack->readTextFile(kConfigFile, false) : std::string();
    picojson::value parsed;
    std::string error;
    if (!text.empty() && Halvern::parseJson(text, parsed, error) && parsed.is<picojson::object>())
        configuration = std::move(parsed);
}

Slot::~DvkModulationMatrixSlot() = default;

void Slot::start() {
    DvkUtility::start();
    ModulatorEvents* events = getInstrument() != nullptr ? getInstrument()->getModulatorEvents() : nullptr;
    if (events == nullptr)
        return;
    addCallback(events->linkRemoved, [this](DvkModulator* modulator, int32_t index) {
        const int64_t link = getLinkIndex();
        if (modulator != getSource() || link == -1)
            return;
        // Removing a link shifts those behind it. With the slot at 4, removing 2 moves it to 3,
        // removing 6 leaves it alone and removing 4 clears the slot.
        if (index == link)
            clearLink();
        else if (index < link)
            linkIndex.store(link - 1, std::memory_order_release);
    });
}

void Slot::getState(picojson::value& value) {
    DvkUtility::getState(value);
    if (value.is<picojson::object>())
        value.get<picojson::object>()["linkNumber"] = picojson::value(getLinkIndex());
}

bool Slot::setState(const picojson::value& value) {
    // Values being loaded must not edit or rebuild links, so handleSlotParameterChange ignores
    // them while this is set. The catch resets it too, or the slot would go on ignoring changes
    // after a failed load.
    restoring = true;
    try {
        int64_t link = -1;
        if (const picojson::value* m = Halvern::jsonMember(value, "linkNumber");
            m == nullptr || !Halvern::jsonReadInt64(*m, link))
            link = -1;
        // Stored unchecked, because the modulator it refers to is resolved in syncModulatedValues,
        // which drops an index that is out of range.
        linkIndex.store(link, std::memory_order_release);
        const bool result = DvkUtility::setState(value);
        restoring = false;
        return result;
    } catch (...) {
        restoring = false;
        throw;
    }
}

bool Slot::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept {
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> Slot::createVoiceManager() {
    // The voices render nothing; they pass parameter changes on to the slot. Any non-zero
    // processing level gets a single voice.
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 0, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

void Slot::syncModulatedValues(bool keepVoices) {
    restoring = true;
    try {
        DvkUtility::syncModulatedValues(keepVoices);
        // Resolves the choices without raising a request: the link is restored with its modulator,
        // and rebuildLink could ask for a second one.
        const SourceChoice s = chooseSource(getParameter(kSource));
        const TargetChoice t = chooseTarget(getParameter(kTarget));
        source.store(s.modulator, std::memory_order_release);
        sourceOutput = s.output;
        target = t.module;
        targetParameter = t.parameter;
        // The restored link: only an index inside the modulator's links counts.
        const int64_t link = getLinkIndex();
        if (link != -1 && (s.modulator == nullptr || !s.modulator->getLinks().isValidIndex(link)))
            linkIndex.store(-1, std::memory_order_release);
        restoring = false;
    } catch (...) {
        restoring = false;
        throw;
    }
}

void Slot::handleSlotParameterChange(int32_t index, float v) noexcept {
    if (restoring || index < kSource || index >= kNumParameters)
        return;
    if (index == kSource || index == kTarget) {
        InstrumentServices* instrument = getInstrument();
        if (instrument != nullptr && instrument->isLoadingState()) {
            // This method is noexcept, so an exception escaping from rebuildLink would terminate
            // the program.
            try {
                rebuildLink();
            } catch (...) {
                // A listener of the link requests failed; the slot keeps what it had.
            }
        } else {
            // The message carries nothing, as rebuildLink reads the current values itself when it
            // runs.
            handOver.post(getEvents(), 0);  // at once on the main thread, queued otherwise
        }
        return;
    }
    DvkModulator* modulator = getSource();
    const int64_t link = getLinkIndex();
    // Without a link there is nothing to edit; rebuildLink reads the parameters when it makes the
    // next one. The upper bound is there because the index is kept in 64 bits while the link
    // setters are given 32.
    if (modulator == nullptr || link == -1 || link > INT32_MAX)
        return;
    const auto i = static_cast<int32_t>(link);
    Halvern::ModulationLinksModel& links = modulator->getLinks();
    switch (index) {
    case kMode: links.setLinkMappingMode(i, modeOf(v)); break;
    case kMin: links.setLinkMin(i, v); break;
    case kMax: links.setLinkMax(i, v); break;
    case kAmount: links.setLinkAmount(i, v); break;
    case kEnabled: links.setLinkEnabled(i, v > 0.5f); break;
    case kShape: links.setLinkShape(i, shapeOf(v)); break;
    case kShaperAmount: links.setLinkShapeAmount(i, v); break;
    default: break;
    }
}

void Slot::onMainThread(void* owner, uint64_t /*message*/) { static_cast<Slot*>(owner)->rebuildLink(); }

const picojson::value* Slot::chooseEntry(const char* list, float value) const {
    const picojson::value* entries = Halvern::jsonMember(configuration, list);
    if (entries == nullptr || !entries->is<picojson::array>())
        return nullptr;
    const picojson::array& array = entries->get<picojson::array>();
    // N entries need N + 1 positions, since none takes one. With 4 entries, 0.1 gives int(0.9) = 0
    // for none, 0.5 gives int(2.5) = 2 for the second entry and 1.0 gives 4 for the last. An empty
    // list gives 0.
    const auto i = static_cast<size_t>(modulationMatrixSlotUnit(value) * static_cast<float>(array.size()) + 0.5f);
    if (i == 0 || i > array.size())
        return nullptr;
    const picojson::value& entry = array[i - 1];
    // chooseSource and chooseTarget read the uid without testing it again, so an entry lacking a
    // string uid has to be turned away here.
    return Halvern::jsonHasString(entry, "uid") ? &entry : nullptr;
}

Slot::SourceChoice Slot::chooseSource(float value) const {
    const picojson::value* entry = chooseEntry("sources", value);
    Halvern::UidRegistry* registry = getRegistry();
    int64_t output = 0;
    if (entry == nullptr || registry == nullptr || !entryIndex(*entry, "output", output))
        return {};
    // dynamic_cast yields null both for a uid that was not found and for a module that is no
    // modulator, so one test covers the two cases.
    auto* modulator = dynamic_cast<DvkModulator*>(registry->find(Halvern::jsonMember(*entry, "uid")->get<std::string>()));
    if (modulator == nullptr || !Link::isValidOutputIndex(output, modulator->getNumModulationOutputs()))
        return {};
    return {modulator, static_cast<int32_t>(output)};
}

Slot::TargetChoice Slot::chooseTarget(float value) const {
    const picojson::value* entry = chooseEntry("targets", value);
    Halvern::UidRegistry* registry = getRegistry();
    int64_t parameter = 0;
    if (entry == nullptr || registry == nullptr || !entryIndex(*entry, "param", parameter))
        return {};
    auto* module = dynamic_cast<DvkPlugin*>(registry->find(Halvern::jsonMember(*entry, "uid")->get<std::string>()));
    if (module == nullptr || parameter < 0 || parameter >= module->getNumParameters())
        return {};
    return {module, static_cast<int32_t>(parameter)};
}

std::string Slot::sourceDisplay(float value) const {
    const SourceChoice s = chooseSource(value);
    if (s.modulator == nullptr)
        return "None";
    if (s.modulator->getNumModulationOutputs() == 1)
        return s.modulator->getInstanceName();
    return s.modulator->getInstanceName() + ":" + s.modulator->getDefaultOutputName(s.output);
}

std::string Slot::targetDisplay(float value) const {
    const TargetChoice t = chooseTarget(value);
    if (t.module == nullptr)
        return "None";
    return t.module->getInstanceName() + ":" + t.module->getParameterName(t.parameter);
}

// Only forgets the choice and the index. It does not ask for the link's removal, which is why
// rebuildLink raises that request first.
void Slot::clearLink() noexcept {
    source.store(nullptr, std::memory_order_release);
    sourceOutput = 0;
    target = nullptr;
    targetParameter = 0;
    linkIndex.store(-1, std::memory_order_release);
}

void Slot::rebuildLink() {
    const SourceChoice s = chooseSource(getModulatedValue(kSource));
    const TargetChoice t = chooseTarget(getModulatedValue(kTarget));
    ModulatorEvents* events = getInstrument() != nullptr ? getInstrument()->getModulatorEvents() : nullptr;
    const bool same = s.modulator == getSource() && s.output == sourceOutput && t.module == target &&
                      t.parameter == targetParameter;
    if (!same) {
        // Both are copied before the request, because a listener may answer it by raising
        // linkRemoved, whose callback clears the same fields. clearLink still runs afterwards for
        // the case where nobody answers.
        DvkModulator* old = getSource();
        const int64_t link = getLinkIndex();
        if (link != -1 && old != nullptr && events != nullptr && link <= INT32_MAX)
            events->linkRemovalRequested.raise(old, static_cast<int32_t>(link));
        clearLink();
    }
    // With only one side chosen there is nothing to link yet, but the choice is kept so that the
    // next call can compare against it.
    if (s.modulator == nullptr || t.module == nullptr) {
        source.store(s.modulator, std::memory_order_release);
        sourceOutput = s.output;
        target = t.module;
        targetParameter = t.parameter;
        return;
    }
    // An unchanged choice that has no link goes on and asks again, for instance when an earlier
    // request went unanswered.
    if (same && getLinkIndex() != -1)
        return;
    Link model;
    // The new link starts from the slot's current settings, because later changes each edit just
    // the one field that moved.
    model.enabled = getParameter(kEnabled) > 0.5f;
    model.x = false;
    model.amount = getParameter(kAmount);
    model.min = getParameter(kMin);
    model.max = getParameter(kMax);
    model.mappingMode = modeOf(getParameter(kMode));
    model.oneShot = false;
    model.shape = shapeOf(getParameter(kShape));
    model.shapeAmount = getParameter(kShaperAmount);
    model.parameter = t.parameter;
    model.sourceOutput = s.output;
    model.sourceUid = s.modulator->getUid();
    model.uid = t.module->getUid();
    model.serial = Link::takeNextSerial();
    // The outcome is read from the link count: 3 before and 4 after means the new link has index
    // 3, while equal counts store -1.
    const int32_t before = s.modulator->getNumLinks();
    if (events != nullptr)
        events->linkFromModelRequested.raise(&model);
    // Until the index is stored below it is -1, so parameter changes arriving in between do not
    // touch any link.
    source.store(s.modulator, std::memory_order_release);
    sourceOutput = s.output;
    target = t.module;
    targetParameter = t.parameter;
    // The instrument adds the link at the end; when nobody answered there is none.
    const int32_t after = s.modulator->getNumLinks();
    linkIndex.store(after > before ? after - 1 : -1, std::memory_order_release);
}

} // namespace Dvk::Util
