// Link management of Dvk::DvkModulator: creation, removal, re-creation and the reactions to
// renames, removals and voice rebuilds of link targets.

#include <algorithm>
#include <set>

#include "engine/model/DvkModulator.h"
#include "framework/core/EventHub.h"
#include "framework/core/ModulationTarget.h"

namespace Dvk {

namespace {

// Has the plain function form that postToMainThread takes. `a` is the address of the modulator's
// links member, so the modulator must still exist when the call is delivered.
void raiseLinksChanged(void* a, void* /*b*/) {
    static_cast<Halvern::ModulationLinksModel*>(a)->raiseCountChanged();
}

// Whether `parameter` may address the target: 0 <= p < min(128, target's parameter count).
bool isLinkableParameter(const DvkPlugin& target, int64_t parameter) {
    // A target with 10 parameters accepts 0 to 9, while one with 200 accepts only 0 to 127.
    return Halvern::ModulationLinkModel::isValidParameterIndex(parameter, target.getNumParameters());
}

} // namespace

// Null covers three cases: no registry, an unknown uid, and a registered object that is not a
// DvkPlugin. Callers treat them alike and pass over the link.
DvkPlugin* DvkModulator::resolveModule(const std::string& uid) const {
    Halvern::UidRegistry* registry = getRegistry();
    if (registry == nullptr)
        return nullptr;
    return dynamic_cast<DvkPlugin*>(registry->find(uid));
}

void DvkModulator::postLinksChanged() {
    if (!links.countChanged.hasSubscribers())
        return;
    // Delivered at once on the main thread, queued towards it otherwise (link management runs
    // on the main thread, so the queued form is only a safety net).
    if (getEvents() != nullptr)
        getEvents()->postToMainThread(&raiseLinksChanged, &links);
    else
        links.raiseCountChanged();
}

// The lambda may dereference the target because createLink returns on a null one before it runs
// configure. The mapping is chosen once, from what the target reports at creation.
void DvkModulator::addModulationLink(DvkPlugin* target, int32_t parameter, int32_t output) {
    createLink(target, parameter, output, [this, target, parameter](int64_t index) {
        const bool bipolar = target->isParameterBipolar(parameter);
        links.setLinkMappingMode(index, bipolar ? Halvern::ModulationLinkModel::Bipolar
                                                : Halvern::ModulationLinkModel::Scaled);
    });
}

void DvkModulator::addModulationLinkFromModel(Halvern::ModulationLinkModel* model) {
    if (model == nullptr)
        return;
    DvkPlugin* target = resolveModule(model->uid);
    // Checked before the casts below, since an output of 4294967297 would otherwise narrow to 1
    // and look valid. The target's real parameter count is checked later in createLink, which also
    // ignores a target that was not found.
    if (model->parameter < 0 || model->parameter >= Halvern::ModulationLinkModel::kMaxParameters ||
        model->sourceOutput < 0 || model->sourceOutput > INT32_MAX)
        return;
    // Local copy, so the settings stay fixed while createLink changes the links. The lambda can
    // hold it by reference because configure runs before createLink returns.
    const Halvern::ModulationLinkModel copy = *model;
    createLink(target, static_cast<int32_t>(copy.parameter), static_cast<int32_t>(copy.sourceOutput),
               [this, &copy](int64_t index) {
                   links.setLinkMappingMode(index, copy.mappingMode);
                   links.setLinkAmount(index, copy.amount);
                   links.setLinkMax(index, copy.max);
                   links.setLinkMin(index, copy.min);
                   links.setLinkOneShot(index, copy.oneShot);
                   links.setLinkEnabled(index, copy.enabled);
                   // Replaces the true that createLink stored just before calling configure.
                   links.setLinkX(index, copy.x);
                   links.setLinkShape(index, copy.shape);
                   links.setLinkShapeAmount(index, copy.shapeAmount);
               });
}

// The order matters: the entry is added and filled, configure applies its settings, subscribers
// are told, and wiring comes last. Subscribers and connect therefore find a complete entry. When
// wiring is not possible, the entry still stays in the model.
void DvkModulator::createLink(DvkPlugin* target, int32_t parameter, int32_t output,
                              const std::function<void(int64_t)>& configure) {
    if (target == nullptr)
        return;
    // Indices from states and scripts are checked against the real target: a link past the
    // target's parameters would index outside its modulation arrays.
    if (!isLinkableParameter(*target, parameter) || output < 0)
        return;
    const int64_t index = static_cast<int64_t>(links.addLink());
    links.setLinkUid(index, target->getUid());
    links.setLinkTarget(index, static_cast<uint64_t>(target->getSerial()));
    links.setLinkParameter(index, parameter);
    links.setLinkSourceOutput(index, output);
    links.setLinkX(index, true);
    if (configure)
        configure(index);
    postLinksChanged();
    wireLink(*target, parameter, index);
}

// Joins pooled voice 0 of this modulator to the target, so the source needs no active voice. Each
// early return leaves the model entry in place without a run-time link.
void DvkModulator::wireLink(DvkPlugin& target, int32_t parameter, int64_t index) {
    // A modulator without a voice manager leaves the link unwired (a layer voice or a later
    // re-creation wires it).
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr || manager->getCapacity() < 1)
        return;
    auto* source = dynamic_cast<ModulatorVoice*>(manager->getPooledVoice(0));
    if (source == nullptr)
        return;
    Halvern::ModulationTarget* end = nullptr;
    // Declared outside the branch so that it is still held when connect uses the voice found
    // through it.
    Halvern::ScopedVoiceReader targetReader(target);
    // Parameter 0 is reached through the target's bypass and needs no active voice there; other
    // parameters need the target's voice.
    if (parameter == 0) {
        end = target.getBypassModulationTarget(0);
    } else {
        Halvern::IVoiceManager* targetManager = targetReader.manager();
        // Only a manager with capacity for exactly one voice is wired here; a target with eight
        // voices is left alone, whatever number is active.
        if (targetManager == nullptr || targetManager->getCapacity() != 1 || targetManager->getNumActiveVoices() < 1)
            return;
        end = dynamic_cast<DvkVoice*>(targetManager->getActiveVoice(0));
    }
    if (end == nullptr)
        return;
    Halvern::ModulationLink* link = source->acquireLink();
    if (link == nullptr)
        return;
    // A link that failed to connect goes back to the pool it was taken from, or it would stay
    // taken without serving anything.
    if (!link->connect(source, end, links, index)) {
        if (Halvern::ModulationLinkPool* pool = source->getLinkPool())
            pool->giveBack(link);
    }
}

// Run-time links are disconnected first, then linkRemoved is raised while the index still names
// the entry, and only then does the entry go. Handlers can thus still read the link's fields.
void DvkModulator::removeLink(int32_t index) {
    if (!links.isValidIndex(index))
        return;
    const int64_t serial = links.getLinkSerial(index);
    forEachActiveVoice([serial](DvkVoice& voice) {
        if (auto* source = dynamic_cast<ModulatorVoice*>(&voice)) {
            // A voice may hold several run-time links with this serial, so the search repeats
            // until none is found. It ends because a disconnected link is no longer found by its
            // source.
            while (Halvern::ModulationLink* link = source->Halvern::ModulationSource::findLinkBySerial(serial))
                link->disconnect();
        }
    });
    if (ModulatorEvents* events = modulatorEvents())
        events->linkRemoved.raise(this, index);
    links.removeLink(index);
    postLinksChanged();
}

void DvkModulator::removeAllLinks() {
    // Every link is offered to the hub's answerer (the primary instrument) from the last to the
    // first. A request that nobody honours (no primary instrument) would leave the count as it
    // was and the loop would never end: such a link is removed here directly.
    ModulatorEvents* events = modulatorEvents();
    // With three links, the first pass asks for index 2. If the size is then 2, the next pass asks
    // for index 1; if it is still 3, the link is removed below. Going from the end keeps the lower
    // indices valid.
    while (links.size() > 0) {
        const size_t count = links.size();
        if (events != nullptr)
            events->linkRemovalRequested.raise(this, static_cast<int32_t>(count - 1));
        if (links.size() >= count)
            removeLink(static_cast<int32_t>(links.size() - 1));
    }
}

void DvkModulator::recreateLinks(const Halvern::ModulationLinksModel& from) {
    ModulatorEvents* events = modulatorEvents();
    // Returning before removeAllLinks leaves the existing links in place when there is no hub to
    // ask for new ones.
    if (events == nullptr)
        return;
    // `from` may be this modulator's own model: work from a copy that shares the link models.
    const Halvern::ModulationLinksModel source(from);
    removeAllLinks();
    for (size_t j = 0; j < source.size(); ++j) {
        const int64_t k = static_cast<int64_t>(j);
        DvkPlugin* target = resolveModule(source.getLinkUid(k));
        if (target == nullptr)
            continue;  // dropped without notice
        const size_t before = links.size();
        events->linkRequested.raise(this, target, static_cast<int32_t>(source.getLinkParameter(k)),
                                    static_cast<int32_t>(source.getLinkSourceOutput(k)));
        // The request returns nothing, so growth of the list is the sign of success: with 2 links
        // before and 3 after, the new one is at index 2.
        if (links.size() == before)
            continue;  // unanswered, or refused by createLink: the link is left out
        const int64_t last = static_cast<int64_t>(links.size()) - 1;
        // The request carries only target, parameter and output, so the other settings are copied
        // here, replacing the defaults and the mapping chosen by addModulationLink. A setting
        // added to links later must be copied here too, or it is lost at each voice rebuild.
        links.setLinkAmount(last, source.getLinkAmount(k));
        links.setLinkMappingMode(last, source.getLinkMappingMode(k));
        links.setLinkEnabled(last, source.isLinkEnabled(k));
        links.setLinkOneShot(last, source.isLinkOneShot(k));
        links.setLinkMax(last, source.getLinkMax(k));
        links.setLinkMin(last, source.getLinkMin(k));
        links.setLinkX(last, source.getLinkX(k));
        links.setLinkShape(last, source.getLinkShape(k));
        links.setLinkShapeAmount(last, source.getLinkShapeAmount(k));
    }
}

// Run-time links hang on the voices being replaced, so the links are copied, taken down, and made
// again on the new voices.
void DvkModulator::rebuildVoices(bool notify, bool updateContext) {
    // During a load the old links are already gone and the saved ones wait in pendingLinks, so
    // only the voices are rebuilt.
    if (loadingOwnState || isLoadingState()) {
        DvkPlugin::rebuildVoices(notify, updateContext);
        return;
    }
    Halvern::ModulationLinksModel copy(links);
    if (getProcessingLevel() == 0) {
        // Uids are gathered first and removed after the loop, because removing during it would
        // shift the indices still to be visited. Targets that cannot be resolved are passed over
        // here and dropped by recreateLinks.
        std::set<std::string> offending;
        for (size_t i = 0; i < copy.size(); ++i) {
            const int64_t k = static_cast<int64_t>(i);
            DvkPlugin* target = resolveModule(copy.getLinkUid(k));
            if (target == nullptr)
                continue;
            // The layer itself is a module of the instrument registry under its layer uid.
            const bool ownLayer = getLayer() != nullptr && target->getUid() == getLayer()->getLayerUid();
            const bool otherLayer = getLayer() != nullptr && target->getLayer() != getLayer();
            // At level 0 a link survives only if its target is also at level 0, is in the same
            // layer, is not the layer itself, and the link does not address parameter 0. Removal
            // goes by uid, so one link to parameter 0 also takes out a link to parameter 5 of the
            // same module.
            if (ownLayer || copy.getLinkParameter(k) == 0 || otherLayer || target->getProcessingLevel() != 0)
                offending.insert(copy.getLinkUid(k));
        }
        for (const std::string& uid : offending)
            copy.removeLinksByUid(uid);
    }
    removeAllLinks();
    DvkPlugin::rebuildVoices(notify, updateContext);
    recreateLinks(copy);
}

void DvkModulator::refreshLinksToModule(DvkPlugin* module) {
    if (module == nullptr || !links.hasLink(module->getUid()))
        return;
    // A modulator at level 0 cannot keep links to a module that is now at another level, so they
    // are removed instead of refreshed. The reverse case, with the modulator at 1 and the module
    // at 0, goes on to the refresh.
    if (getProcessingLevel() == 0 && module->getProcessingLevel() != 0) {
        if (links.removeLinksByUid(module->getUid()) > 0)
            postLinksChanged();
        return;
    }
    // Passing through the saved form gives link models separate from the live ones, where a plain
    // copy would share them. The refresh then re-creates all links of this modulator, not just
    // those to the module; if the snapshot is refused, nothing changes.
    picojson::value state;
    links.getState(state);
    Halvern::ModulationLinksModel snapshot;
    if (snapshot.setState(state))
        recreateLinks(snapshot);
}

// Appends to the list without clearing it, since several modulators may answer the same query. A
// parameter of -1 matches every link to the uid, and each match gets a new model, so edits to the
// list do not reach the links.
void DvkModulator::collectLinksTo(const std::string& uid, int32_t parameter,
                                  ModulatorEvents::LinkModelList& list) const {
    for (size_t i = 0; i < links.size(); ++i) {
        const int64_t k = static_cast<int64_t>(i);
        if (links.getLinkUid(k) != uid || (parameter != -1 && links.getLinkParameter(k) != parameter))
            continue;
        auto model = std::make_shared<Halvern::ModulationLinkModel>();
        model->sourceUid = getUid();
        model->uid = uid;
        model->parameter = links.getLinkParameter(k);
        model->sourceOutput = links.getLinkSourceOutput(k);
        model->enabled = links.isLinkEnabled(k);
        model->amount = links.getLinkAmount(k);
        model->min = links.getLinkMin(k);
        model->max = links.getLinkMax(k);
        model->mappingMode = links.getLinkMappingMode(k);
        model->oneShot = links.isLinkOneShot(k);
        model->x = true;
        model->shape = 0;
        model->shapeAmount = 1.0f;
        list.push_back(std::move(model));
    }
}

void DvkModulator::setLinkShape(int32_t index, int32_t shape) {
    links.setLinkShape(index, shape);
}

void DvkModulator::setLinkMode(int32_t index, int32_t mode) {
    // Negative modes are ignored because the cast would turn -1 into 4294967295.
    if (mode >= 0)
        links.setLinkMappingMode(index, static_cast<uint32_t>(mode));
}

// Tries the links in order and moves on whenever one is disabled, has no resolvable target or has
// no run-time link on active voice 0, so the first usable one supplies the text.
std::string DvkModulator::getLinkTargetDisplay(int32_t output, float sourceValue) {
    for (size_t i = 0; i < links.size(); ++i) {
        const int64_t k = static_cast<int64_t>(i);
        if (links.getLinkSourceOutput(k) != output || !links.isLinkEnabled(k))
            continue;
        DvkPlugin* target = resolveModule(links.getLinkUid(k));
        if (target == nullptr)
            continue;
        Halvern::ModulationLink* link = nullptr;
        {
            // Held until the text is built, because the run-time link belongs to a voice of this
            // manager; `continue` releases it before the next link is tried.
            Halvern::ScopedVoiceReader reader(*this);
            Halvern::IVoiceManager* manager = reader.manager();
            if (manager == nullptr || manager->getNumActiveVoices() < 1)
                continue;
            auto* voice = dynamic_cast<ModulatorVoice*>(manager->getActiveVoice(0));
            if (voice == nullptr)
                continue;
            link = voice->Halvern::ModulationSource::findLinkBySerial(links.getLinkSerial(k));
            if (link == nullptr)
                continue;
            const int32_t parameter = static_cast<int32_t>(links.getLinkParameter(k));
            // 1 and 0 are neutral, so an untouched pair shows the parameter's own value. A
            // parameter at 0.5 with multiplier 0.8 and offset 0.3 shows 0.7; one at 0.9 with
            // multiplier 1 and offset 0.3 reaches 1.2 and is clamped to 1.
            float multiplier = 1.0f;
            float offset = 0.0f;
            Halvern::ModulationTarget::applyLink(*link, multiplier, offset, sourceValue);
            const float v = std::clamp(target->getParameter(parameter) * multiplier + offset, 0.0f, 1.0f);
            return target->getParameterDisplay(parameter, v);
        }
    }
    return {};
}

} // namespace Dvk
