/*
 * Keeps the voices that belong to one container note: it starts them from the container's racks,
 * renders them, wires their modulation and gives them back. Starting fills the three child lists,
 * then connects modulator links to targets found in those lists, then computes the initial
 * modulation, so each stage depends on the one before. Rendering zeroes a mix, lets the sources
 * sum into it and runs the effects over it in place. A voice leaves the lists when its source
 * rendering ends, when its container releases it, or when it is removed by pointer. The lists are
 * fixed-size arrays between calls to reserve, so starting a note allocates no list memory.
 */
#include "engine/model/MacroVoice.h"

#include <algorithm>

#include "engine/model/DvkEffectsStack.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkOscillatorsStack.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/IVoiceManager.h"
#include "framework/core/IVoiceOwner.h"

namespace Dvk {

namespace {

// A negative n would put the end before the start, so the count has to be clamped by the caller,
// as renderChildVoices does.
void macroVoiceZero(float* const* pair, int32_t n) noexcept {
    std::fill(pair[0], pair[0] + n, 0.0f);
    std::fill(pair[1], pair[1] + n, 0.0f);
}

// to[c][i] += from[c][i] for both channels, four samples at a time.
void addInto(float* const* to, float* const* from, int32_t n) noexcept {
    for (int32_t c = 0; c < 2; ++c) {
        // __restrict promises that the two buffers do not overlap. The caller here passes the mix
        // and the scratch pair, which must therefore be separate channels.
        float* __restrict out = to[c];
        const float* __restrict in = from[c];
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            out[i] += in[i];
            out[i + 1] += in[i + 1];
            out[i + 2] += in[i + 2];
            out[i + 3] += in[i + 3];
        }
        // Takes the remainder after the groups of four: with n = 10 the loop above handles 0 to 7
        // and this one 8 and 9.
        for (; i < n; ++i)
            out[i] += in[i];
    }
}

// A module of a container's rack gets a voice unless it is bypassed; a module that belongs to a
// parent module (an effect chain's child) is asked even when bypassed.
bool wantsVoice(const DvkPlugin& module) noexcept {
    return !module.isBypassed() || module.getParent() != nullptr;
}

// The module's most recently started active voice (its one shared voice), or none.
Halvern::IVoice* sharedVoiceOf(DvkPlugin& module) noexcept {
    Halvern::ScopedVoiceReader reader(module);
    Halvern::IVoiceManager* manager = reader.manager();
    return manager != nullptr ? manager->getLastActiveVoice() : nullptr;
}

} // namespace

// ---- child lists ------------------------------------------------------------------------------

void MacroVoiceBase::ChildList::reserve(int32_t n) {
    // Capacity only grows, so a smaller request leaves the list as it is.
    if (n <= capacity)
        return;
    // The new array is allocated before the old one is replaced, so a failed allocation leaves the
    // list intact. On the first call there is no old array, and count 0 makes the copy empty.
    auto grown = std::make_unique<Voice*[]>(static_cast<size_t>(n));
    std::copy(items.get(), items.get() + count, grown.get());
    items = std::move(grown);
    capacity = n;
}

bool MacroVoiceBase::ChildList::append(Voice* voice) noexcept {
    // Refusing null keeps the rule that each entry below count can be dereferenced, which the
    // loops over the lists rely on without checking.
    if (voice == nullptr || full())
        return false;
    items[count++] = voice;
    return true;
}

// Gives the lists room before any call to reserveChildLists, so a container can start children
// straight after construction.
MacroVoiceBase::MacroVoiceBase() {
    for (ChildList& list : lists)
        list.reserve(kInitialCapacity);
}

MacroVoiceBase::~MacroVoiceBase() = default;

void MacroVoiceBase::reserveChildLists(int32_t sources, int32_t effects, int32_t modulators) {
    lists[kSources].reserve(sources);
    lists[kEffects].reserve(effects);
    lists[kModulators].reserve(modulators);
}

// ---- racks of the layer and the instrument ----------------------------------------------------

ModulatorsStack* MacroVoiceBase::getLayerModulatorRack() const noexcept {
    // A cross-cast: the layer need not implement the shared rack interface, and a null layer casts
    // to null, so both cases end in no rack.
    auto* shared = dynamic_cast<SharedModulatorRack*>(getLayer());
    return shared != nullptr ? shared->getSharedModulatorRack() : nullptr;
}

ModulatorsStack* MacroVoiceBase::getGlobalModulatorRack() const noexcept {
    LayerServices* layer = getLayer();
    InstrumentServices* instrument = layer != nullptr ? layer->getLayerInstrument() : nullptr;
    auto* shared = dynamic_cast<SharedModulatorRack*>(instrument);
    return shared != nullptr ? shared->getSharedModulatorRack() : nullptr;
}

// ---- start --------------------------------------------------------------------------------------

template <typename Rack>
void MacroVoiceBase::startFromRack(Rack* rack, List list, int32_t channel, int32_t note, int32_t velocity,
                                   Halvern::IVoice* parent) noexcept {
    ChildList& children = lists[list];
    // Only forgets the entries without releasing them; startChildVoices has already released a
    // previous note's children by now.
    children.count = 0;
    if (rack == nullptr)
        return;
    rack->forEachChild([&](auto* module) {
        if (module == nullptr || !wantsVoice(*module) || children.full())
            return;
        // The voice manager sets the container of a voice it starts and tells the parent.
        Halvern::IVoice* voice = module->startVoice(note, velocity, channel, parent);
        // No voice was started in this branch, so the container and the parent's notification,
        // normally handled by the voice manager, are set by hand below.
        if (voice == nullptr && module->getProcessingLevel() != 0) {
            // A module with one shared voice contributes that voice.
            voice = sharedVoiceOf(*module);
            if (voice != nullptr) {
                voice->container = parent;
                if (parent != nullptr)
                    parent->onChildStarted(voice);
            }
        }
        if (voice == nullptr)
            return;
        if (parent == nullptr)
            voice->container = nullptr;
        // Fullness was tested before the voice was started, so a started voice is not left outside
        // the list, where nothing would release it.
        children.append(static_cast<Voice*>(voice));
    });
}

void MacroVoiceBase::startSources(int32_t channel, int32_t note, int32_t velocity, Halvern::IVoice* parent) noexcept {
    ChildList& children = lists[kSources];
    children.count = 0;
    OscsStack* rack = getSourceRack();
    if (rack == nullptr)
        return;
    rack->forEachChild([&](DvkOsc* module) {
        if (module == nullptr || !wantsVoice(*module) || children.full())
            return;
        Halvern::IVoice* voice = module->startVoice(note, velocity, channel, parent);
        if (voice == nullptr)
            return;
        // Rendering relies on the oscillator voice base; any other voice goes straight back.
        if (dynamic_cast<DvkOsc::OscVoice*>(voice) == nullptr) {
            // The voice was never listed, and with its container cleared the release does not
            // report back to the parent.
            voice->container = nullptr;
            voice->release();
            return;
        }
        children.append(static_cast<Voice*>(voice));
    });
}

void MacroVoiceBase::startChildVoices(int32_t channel, int32_t note, int32_t velocity,
                                      Halvern::IVoice* parent) noexcept {
    // A container restarted without being freed (a reused or stolen voice) would otherwise lose
    // track of the children of its previous note, which would then play on for ever: they go
    // back to their pools first.
    if (lists[kSources].count + lists[kEffects].count + lists[kModulators].count != 0)
        releaseChildVoices();
    // All three lists must be filled before the links are wired, because a link's target is looked
    // up among the listed children. Values are computed only after that, since they come through
    // the links.
    startFromRack(getModulatorRack(), kModulators, channel, note, velocity, parent);
    startSources(channel, note, velocity, parent);
    startFromRack(getEffectRack(), kEffects, channel, note, velocity, parent);
    connectModulationLinks();
    applyChildModulation();
    // Every child has started and its initial modulation values are in place: each takes the
    // start values it derives from them (children without a container, when no parent was
    // given, first update their own modulation there).
    forEachChild({kModulators, kSources, kEffects}, [](Voice& child) { child.applyInitialModulation(); });
}

// ---- note-off, release ------------------------------------------------------------------------

void MacroVoiceBase::noteOffChildVoices(int32_t channel, int32_t note, int32_t velocity) noexcept {
    // The children stay listed after note-off so that they can play their release: a source leaves
    // once its render reports the end, while the others stay until they are freed or the container
    // releases them.
    forEachChild({kSources, kModulators}, [&](Voice& child) { child.noteOff(channel, note, velocity); });
}

void MacroVoiceBase::releaseChildVoices() noexcept {
    // Links are removed while the children are still listed; once released, a voice may be started
    // for another note and must not carry links from this one.
    disconnectChildModulation();
    for (List list : {kSources, kEffects, kModulators}) {
        ChildList& children = lists[list];
        // The container is cleared first, so the release does not call back into the lists.
        for (int32_t i = 0; i < children.count; ++i) {
            Voice* child = children.items[i];
            child->container = nullptr;
            child->release();
        }
        children.count = 0;
    }
}

void MacroVoiceBase::removeChildVoice(const Halvern::IVoice* child) noexcept {
    for (ChildList& children : lists) {
        int32_t kept = 0;
        // Compacts in place, keeping the order: removing A from A, B, A, C leaves B, C with a
        // count of 2. The child is only compared by address.
        for (int32_t i = 0; i < children.count; ++i)
            if (children.items[i] != child)
                children.items[kept++] = children.items[i];
        children.count = kept;
    }
}

// ---- modulation ---------------------------------------------------------------------------------

void MacroVoiceBase::disconnectChildModulation() noexcept {
    forEachChild({kModulators, kSources, kEffects}, [](Voice& child) { child.removeAllLinks(); });
}

void MacroVoiceBase::applyChildModulation() noexcept {
    forEachChild({kModulators, kSources, kEffects}, [](Voice& child) { child.computeModulations(); });
}

void MacroVoiceBase::applyChildModulationOfTick() noexcept {
    // Modulators come first so that the sources and effects computed below read their updated
    // state. At note start applyChildModulation is used instead, which computes each child
    // unconditionally.
    forEachChild({kModulators}, [](Voice& child) { child.computeModulations(); });
    forEachChild({kSources, kEffects}, [](Voice& child) {
        if (!child.takeTickedModulation())
            child.computeModulations();
    });
}

void MacroVoiceBase::connectModulationLinks() noexcept {
    for (int32_t i = 0; i < lists[kModulators].count; ++i)
        connectVoiceLinks(*lists[kModulators].items[i]);
    // The container's own modulators are connected by now. Without a layer, the shared racks are
    // not even asked for, including by containers that override the rack getters.
    if (getLayer() == nullptr)
        return;
    connectSharedRack(getLayerModulatorRack());
    connectSharedRack(getGlobalModulatorRack());
}

void MacroVoiceBase::connectSharedRack(ModulatorsStack* rack) noexcept {
    if (rack == nullptr)
        return;
    rack->forEachChild([this](DvkModulator* module) {
        if (module != nullptr)
            connectModulatorLinks(*module);
    });
}

void MacroVoiceBase::connectModulatorLinks(DvkModulator& modulator) noexcept {
    Halvern::ScopedVoiceReader reader(modulator);
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr)
        return;
    // The cast also covers a modulator with no active voice, since a null pointer casts to null
    // and nothing is connected.
    if (auto* voice = dynamic_cast<Voice*>(manager->getLastActiveVoice()))
        connectVoiceLinks(*voice);
}

void MacroVoiceBase::connectVoiceLinks(DvkPlugin::DvkVoice& modulatorVoice) noexcept {
    auto* source = dynamic_cast<DvkModulator::ModulatorVoice*>(&modulatorVoice);
    if (source == nullptr)
        return;
    const Halvern::ModulationLinksModel& links = source->getModulator().getLinks();
    const int64_t count = static_cast<int64_t>(links.size());
    for (int64_t i = 0; i < count; ++i) {
        const auto serial = static_cast<int64_t>(links.getLinkTarget(i));
        // Children are searched before the container itself, so a modulator in a container can
        // also drive that container's own parameters.
        Voice* target = findChildVoice(serial);
        if (target == nullptr)
            target = findSelf(serial);
        if (target == nullptr)
            continue;
        const int64_t parameter = links.getLinkParameter(i);
        Halvern::ModulationTarget* end = nullptr;
        // The range is checked before narrowing to 32 bits: 5 is passed on, while -1 or 2147483648
        // skips the lookup and the link ends at the voice itself.
        if (parameter >= 0 && parameter <= INT32_MAX)
            end = target->getModule().getBypassModulationTarget(static_cast<int32_t>(parameter));
        if (end == nullptr)
            end = target;
        Halvern::ModulationLink* link = source->acquireLink();
        // With no link available this connection is left out for the note, and the remaining links
        // are still tried.
        if (link == nullptr)
            continue;
        // A link that did not connect goes back to its pool, otherwise each failed attempt would
        // leave one fewer for later notes.
        if (!link->connect(source, end, links, i))
            if (Halvern::ModulationLinkPool* pool = source->getLinkPool())
                pool->giveBack(link);
    }
}

// ---- search -------------------------------------------------------------------------------------

MacroVoiceBase::Voice* MacroVoiceBase::findChildVoice(int64_t serial) noexcept {
    // The search goes deep: a child that is itself a container looks through its own children
    // first, so modules nested in inner containers are found too.
    for (List list : {kModulators, kSources, kEffects})
        for (int32_t i = 0; i < lists[list].count; ++i)
            if (Voice* found = lists[list].items[i]->findVoiceOfModule(serial))
                return found;
    return nullptr;
}

MacroVoiceBase::Voice* MacroVoiceBase::findSelf(int64_t serial) noexcept {
    Voice* self = asVoice();
    return self != nullptr && self->getModule().getSerial() == serial ? self : nullptr;
}

void MacroVoiceBase::pitchBendSources(float /*semitones*/) noexcept {
    // The downcast holds because startSources lists nothing but oscillator voices.
    forEachChild({kSources}, [](Voice& child) { static_cast<DvkOsc::OscVoice&>(child).onPitchBendChanged(); });
}

// ---- rendering ----------------------------------------------------------------------------------

int32_t MacroVoiceBase::renderChildVoices(int32_t frames, Halvern::IBlockSizeBuffers& buffers) noexcept {
    if (buffers.getNumChannels() < 4)
        return 0;
    // For a block size of 512, 700 frames become 512 and -3 becomes 0; the caller learns the real
    // number from the return value.
    const int32_t n = std::clamp(frames, 0, buffers.getBlockSize());
    float** channels = buffers.getChannelPointers();
    float* mix[2] = {channels[0], channels[1]};
    float* scratch[2] = {channels[2], channels[3]};
    renderSourceVoices(mix, scratch, n);
    // Effects run in list order, each on the output of the one before. Their render result is not
    // used, so an effect stays listed even when its sound has ended.
    for (int32_t i = 0; i < lists[kEffects].count; ++i)
        lists[kEffects].items[i]->render(mix, mix, 0, n);
    return n;
}

void MacroVoiceBase::renderSourceVoices(float* const* mix, float* const* scratch, int32_t n) noexcept {
    macroVoiceZero(mix, n);

    ChildList& sources = lists[kSources];
    // The index is advanced inside the body, because after a removal the same position holds
    // another voice.
    for (int32_t k = 0; k < sources.count;) {
        auto* voice = static_cast<DvkOsc::OscVoice*>(sources.items[k]);
        // A skipped voice stays listed and is asked again in the next block.
        if (voice->canSkipRendering()) {
            ++k;
            continue;
        }
        // The tracked note is refreshed here, just before rendering, so several pitch changes
        // between two blocks cost a single computation.
        if (voice->pitchDirty) {
            voice->pitchDirty = false;
            voice->setTrackedNote(voice->computeKeytrack(static_cast<float>(voice->note)));
        }
        bool alive;
        Voice* feedback = voice->feedbackVoice;
        if (feedback == nullptr || feedback->getModule().isBypassed()) {
            float* io[2] = {mix[0], mix[1]};
            alive = voice->render(io, io, 0, n);
        } else {
            // The feedback voice works in place, so the source needs a buffer of its own; in the
            // shared mix it would also process the sources rendered earlier.
            macroVoiceZero(scratch, n);
            float* room[2] = {scratch[0], scratch[1]};
            alive = voice->render(room, room, 0, n);
            // Runs even when the source has just ended, so its last block still passes through the
            // feedback voice.
            feedback->render(room, room, 0, n);
            addInto(mix, scratch, n);
        }
        if (alive) {
            ++k;
            continue;
        }
        // Constant-time removal: the last source fills the hole and is rendered next.
        sources.items[k] = sources.items[sources.count - 1];
        // With A, B, C and A ending at k = 0, the list becomes C, B and k stays 0, so C is
        // rendered next. If the last source ends, the loop simply stops.
        --sources.count;
        voice->container = nullptr;
        voice->release();
    }
}

} // namespace Dvk
