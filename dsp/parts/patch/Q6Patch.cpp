/*
 * Builds and tears down a patch, edits its part list, routes values to single parts and keeps the
 * list of its sounding voices. An edit goes from insertPart, insertSlot, replaceSlot or removePart
 * into a fresh array, which publish leaves for the audio thread and installParts takes up. The
 * getters read newestParts and partCount, so an edit shows in them at once, even while the audio
 * thread still renders the array before it. Values for a part pass through its slot's rows, where
 * a base value is kept apart from the Relative offsets added to it. Voices form a singly linked
 * list, newest first, that registerVoice and unregisterVoice keep in step with activeVoices.
 */
#include "dsp/parts/patch/Q6Patch.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/voice/Q6Voice.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Vantor::Q6Z {

namespace {

// getOwningPatch asks an owner for its patch under the first code; installParts hands each module
// its list entry under the second.
constexpr int32_t kPatchOwnerProperty = fourCharCode("Q6pp");
constexpr int32_t kPatchNodeProperty = fourCharCode("Q6pc");
constexpr int kPatchParameterSetEvent = 1;
// One LFO tick for every 32 samples: at 44100 Hz the constructor passes 44100 / 32 = 1378.125 to
// both LFOs.
constexpr float kPatchLfoTicksPerSample = 1.0f / 32.0f;

const xrParameterTypeOnOff kPatchPartRowOnOff("%d", nullptr, 0, 1, true, 1);
// Mute and Solo are not parameters of the module, so their descriptions live here, shared by the
// parts of every patch. getPartParameterInfo hands out their addresses, which stay valid for the
// whole run.
const xrParameterEntry kPatchPartMuteRow = {
    "Mute/Bypass", "Mute/Bypass", &kPatchPartRowOnOff, nullptr, Q6Assignment::kMuteRow, 0, 0.0f, 2};
const xrParameterEntry kPatchPartSoloRow = {"Solo", "Solo", &kPatchPartRowOnOff, nullptr, Q6Assignment::kSoloRow, 0,
                                            0.0f,   2};

// The copy includes the terminating zero and belongs to the caller, who must free it with
// delete[]. The text must not be null; setPartName checks that beforehand.
char* copyPartName(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

Q6Patch::Q6Patch(xrDSP_Parent* owner, xrStreamInfo* stream_, content* contentCache_, Q6VoiceManager* voiceManager_,
                 Q6StreamManager* streamManager_)
    : xrDSP(owner, stream_),
      contentCache(contentCache_),
      voiceManager(voiceManager_),
      streamManager(streamManager_),
      sfEnabled(areSfParametersEnabled()) {
    std::fill(std::begin(channelNote), std::end(channelNote), -1);
    debugPrintf(1, "patch %p", static_cast<void*>(this));
    // The table and the slot's module have to be in place before the rows are built, and
    // ownRowsBuilt is raised only after that, because getParameter reads the rows once it is set.
    setParameterTable(patchParameterTable(), Q6PatchParameters::kVisible, Q6PatchParameters::kValues);
    ownSlot.init();
    ownSlot.fade = 0.0f;
    ownSlot.category = kQ6CategoryPatch;
    ownSlot.module = this;
    ownSlot.buildParameterRows();
    ownRowsBuilt = true;
    // Without a stream the LFOs are prepared for 44100 Hz.
    const float rate = stream_ != nullptr ? stream_->sampleRate : 44100.0f;
    lfo1.prepare(stream_, rate * kPatchLfoTicksPerSample);
    lfo2.prepare(stream_, rate * kPatchLfoTicksPerSample);
}

Q6Patch::~Q6Patch() {
    debugPrintf(1, "~patch %p", static_cast<void*>(this));
    // The own slot's module is this very patch, so the pointer is cleared before release() runs on
    // the slot at the end.
    ownSlot.module = nullptr;
    partCount = 0;
    // newestParts is only a second pointer to the installed or the pending array and owns nothing.
    // Clearing it and the count first makes the list look empty to anything that asks while the
    // parts are being destroyed.
    newestParts = nullptr;
    delete parts;
    parts = nullptr;
    delete pendingParts.exchange(nullptr);
    delete retiredParts.exchange(nullptr);
    delete pendingLearn;
    pendingLearn = nullptr;
    for (Q6Assignment*& head : assignments) {
        delete head;
        head = nullptr;
    }
    ownSlot.release();
}

Q6Patch* getOwningPatch(xrDSP_Parent* owner) {
    if (owner == nullptr)
        return nullptr;
    int64_t size = 0;
    const void* data = owner->getProperty(static_cast<uint64_t>(kPatchOwnerProperty), size);
    // Only an answer that comes with a size is taken for a patch: an owner that hands back some
    // pointer of its own without one is not mistaken for a patch.
    if (data == nullptr || size <= 0)
        return nullptr;
    // The property comes back as an untyped pointer, so the answering side must have supplied the
    // address of a Q6Patch, not of some other base or member.
    return const_cast<Q6Patch*>(static_cast<const Q6Patch*>(data));
}

// ---- part arrays across threads ----------------------------------------------------------

void Q6Patch::installParts() noexcept {
    // Only the audio thread fills the retired place; while the idle thread has not emptied it,
    // the pending array waits for the next call rather than exchange the retired array out (it
    // would be lost undestroyed, or destroyed while the idle thread still walks it).
    if (retiredParts.load(std::memory_order_acquire) != nullptr)
        return;
    // Taking the pointer and leaving null is one step, so publish and this call can never both get
    // the same array. The acquire side makes the array's contents, written before publish stored
    // it, visible here.
    Q6PartArray* next = pendingParts.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return;
    Q6PartArray* old = parts;
    parts = next;
    // On the first install there is no old array to retire, and a dropped chain simply stays on
    // the new one until that is retired in turn.
    if (old != nullptr) {
        // Arrays dropped unseen before `next` may share slots with `old`: they go with it.
        if (Q6PartArray* chain = next->dropped) {
            next->dropped = nullptr;
            Q6PartArray* tail = chain;
            while (tail->dropped != nullptr)
                tail = tail->dropped;
            // The old array can carry a chain of its own if it was the first one installed, so
            // that chain is hung behind the new one instead of being overwritten. Example: A plays
            // while B, C and D are published unseen. D arrives with C and then B behind it, and A
            // retires with C and B attached.
            tail->dropped = old->dropped;
            old->dropped = chain;
        }
        retiredParts.store(old, std::memory_order_release);
    }
    // Every module learns its own node (MIDI parts walk their children from it).
    for (int i = 0; i < next->size(); ++i) {
        Q6PartListEntry& entry = (*next)[i];
        // The first entry without a slot or module ends the walk; entries behind it are not told
        // their node.
        if (entry.slot == nullptr || entry.slot->module == nullptr)
            break;
        // The entry's address belongs to this array, so modules that were already playing must be
        // told again after every install.
        entry.slot->module->setProperty(static_cast<uint64_t>(kPatchNodeProperty), &entry, sizeof entry);
    }
}

void Q6Patch::publish(Q6PartArray* array) {
    // The lock keeps the idle thread from walking an array while it is freed here. The audio
    // thread does not take it and meets this method only in the atomic exchanges.
    const std::lock_guard<std::mutex> walking(idleWalkLock);
    delete retiredParts.exchange(nullptr, std::memory_order_acq_rel);
    // An array the audio thread never installed is dropped. The slots it still owns may be in
    // the array the audio thread renders now, so it is kept with the new array until that one
    // is retired.
    if (Q6PartArray* unseen = pendingParts.exchange(nullptr, std::memory_order_acq_rel))
        array->dropped = unseen;
    // Set before the store, since afterwards the audio thread may install the array at any moment.
    newestParts = array;
    pendingParts.store(array, std::memory_order_release);
}

// ---- part list -----------------------------------------------------------------------------

Q6PartSlot* Q6Patch::newestSlot(int index) const noexcept {
    // The bound is partCount, not the array's size, so the count must be right whenever an index
    // is looked up.
    if (newestParts == nullptr || index < 0 || index >= partCount)
        return nullptr;
    return (*newestParts)[index].slot;
}

int Q6Patch::getPartCount() const noexcept {
    return partCount;
}

const char* Q6Patch::getPartType(int index) const noexcept {
    const Q6PartSlot* slot = newestSlot(index);
    return slot != nullptr ? slot->typeName : nullptr;
}

const char* Q6Patch::getPartName(int index) const noexcept {
    const Q6PartSlot* slot = newestSlot(index);
    return slot != nullptr ? slot->name : nullptr;
}

void Q6Patch::setPartName(int index, const char* text) {
    Q6PartSlot* slot = newestSlot(index);
    if (text == nullptr || slot == nullptr)
        return;
    // The old text is deleted only after the observer has been told, so a listener still holding
    // the pointer from getPartName can fetch the new one first. It also lets a part's own name be
    // passed in as the text.
    char* old = slot->name;
    slot->name = copyPartName(text);
    if (observer != nullptr)
        observer->notify(this, kPartNameChanged, index, nullptr, 0, 0.0f);
    delete[] old;
}

int Q6Patch::getPartChildCount(int index) const noexcept {
    if (newestParts == nullptr || index < 0 || index >= partCount)
        return 0;
    return (*newestParts)[index].childCount;
}

void Q6Patch::setPartChildCount(int index, int count) noexcept {
    // The children follow their parent directly in the list, so the last one, index + count, must
    // still be a part. With 5 parts, part 2 can have 2 children (2 + 2 = 4) but not 3; a count
    // that does not fit is ignored.
    if (newestParts == nullptr || index < 0 || count < 0 || index + count >= partCount)
        return;
    (*newestParts)[index].childCount = count;
}

xrDSP* Q6Patch::getPart(int index) const noexcept {
    const Q6PartSlot* slot = newestSlot(index);
    return slot != nullptr ? slot->module : nullptr;
}

int Q6Patch::findPart(const xrDSP* module) const noexcept {
    if (newestParts == nullptr || module == nullptr)
        return -1;
    const int found = newestParts->find(module);
    // A position at or past partCount counts as not found, and a negative answer passes through as
    // it is.
    return found < partCount ? found : -1;
}

float Q6Patch::getPartParameter(int index, int32_t parameter) const noexcept {
    const Q6PartSlot* slot = newestSlot(index);
    if (slot == nullptr || slot->module == nullptr)
        return 0.0f;
    // The two rows behind the module's own hold Mute and Solo: with 10 parameters, Mute is
    // rows[10] and Solo rows[11]. Both answer the base value without Relative offsets, whereas an
    // ordinary parameter is read from the module, which was given the sum.
    if (parameter >= slot->count && slot->rows != nullptr) {
        if (parameter == Q6Assignment::kSoloRow)
            return slot->rows[slot->count + 1].value;
        if (parameter == Q6Assignment::kMuteRow)
            return slot->rows[slot->count].value;
    }
    return slot->module->getParameter(parameter);
}

const xrParameterEntry* Q6Patch::getPartParameterInfo(int index, int32_t parameter) const noexcept {
    const Q6PartSlot* slot = newestSlot(index);
    if (slot == nullptr || slot->module == nullptr)
        return nullptr;
    if (parameter >= slot->count) {
        if (parameter == Q6Assignment::kMuteRow)
            return &kPatchPartMuteRow;
        if (parameter == Q6Assignment::kSoloRow)
            return &kPatchPartSoloRow;
    }
    return slot->module->getParameterInfo(parameter);
}

void Q6Patch::setPartParameterByIndex(int index, int32_t parameter, float value) noexcept {
    if (index >= partCount)
        return;
    if (Q6PartSlot* slot = newestSlot(index))
        setPartParameter(slot, parameter, value);
}

// Stores v as the row's base value, adds the current Relative offsets and applies the sum. Because
// the base is kept unchanged, setting it again after an offset moves does not pile up earlier
// offsets.
void Q6Patch::setPartParameter(Q6PartSlot* slot, int32_t p, float v) noexcept {
    if (slot == nullptr || slot->module == nullptr)
        return;
    xrDSP* module = slot->module;
    int32_t row = p;
    // Mute and Solo are translated to their places behind the module's rows. Any other number
    // outside the rows must not index them and goes straight to the module.
    if (p >= slot->count || p < 0) {
        if (p == Q6Assignment::kMuteRow)
            row = slot->count;
        else if (p == Q6Assignment::kSoloRow)
            row = slot->count + 1;
        else {
            module->setParameter(p, v);
            return;
        }
    }
    // Without rows there is no base to keep and no offset to add, so the module gets the value as
    // it came.
    if (slot->rows == nullptr) {
        module->setParameter(p, v);
        return;
    }
    Q6PartSlot::ParameterRow& target = slot->rows[row];
    target.value = v;
    float effective = v;
    for (const Q6Assignment* a = target.relativeAssignments; a != nullptr; a = a->nextOnDestination)
        effective += a->getBipolarValue();
    if (row < slot->count) {
        // Only the applied value is limited. A base of 0.8 with an offset of 0.3 gives 1.1, so the
        // module gets 1.0 while the row keeps 0.8.
        module->setParameter(p, std::clamp(effective, 0.0f, 1.0f));
        return;
    }
    // Offsets can switch these rows too: a base of 0 with an offset of 0.6 turns Mute on.
    const bool on = effective >= 0.5f;
    if (row == slot->count) {
        slot->mute = on;
        module->setMute(on);
    } else {
        slot->solo = on;
    }
    // Mute and Solo did not pass through the module's setParameter on this path, so its observer
    // is told here, with the effective value.
    if (xrObserver* watcher = module->getObserver())
        watcher->notify(module, kPatchParameterSetEvent, p, nullptr, 0, effective);
}

void Q6Patch::setChildParameter(xrDSP* child, int64_t index, float value) {
    if (child == nullptr)
        return;
    const int found = findPart(child);
    // The slot takes 32-bit numbers, so a larger index is handed to the child directly instead of
    // being cut short, as is any value for a module that is not in the list.
    if (found >= 0 && index >= INT32_MIN && index <= INT32_MAX)
        setPartParameter(newestSlot(found), static_cast<int32_t>(index), value);
    else
        child->setParameter(index, value);
}

bool Q6Patch::roomForPart(const char* typeName) const {
    if (partCount < kMaxParts)
        return true;
    debugPrintf(0, "A patch holds at most %d parts: %s is not added", kMaxParts, typeName != nullptr ? typeName : "");
    return false;
}

bool Q6Patch::insertSlot(int position, Q6PartSlot* slot, const char* name) {
    if (slot == nullptr || position < 0 || position > partCount || !roomForPart(slot->typeName))
        return false;
    std::unique_ptr<Q6PartArray> array = Q6PartArray::inserted(newestParts, position, slot);
    // The count must grow before setPartName runs, and the array must be published by then.
    // Appending to 3 parts gives position 3, which newestSlot would refuse while the count is
    // still 3. A null name leaves the slot's name alone.
    ++partCount;
    publish(array.release());
    setPartName(position, name);
    return true;
}

bool Q6Patch::replaceSlot(int index, Q6PartSlot* slot) {
    if (slot == nullptr || index < 0 || index >= partCount)
        return false;
    // Assignments are found by the part's index, so they go while that index still names the old
    // part. The old slot is not freed here, as the audio thread may still be rendering it.
    removePartAssignments(index);
    publish(Q6PartArray::replaced(newestParts, index, slot).release());
    return true;
}

bool Q6Patch::removePart(int index) {
    if (index < 0 || index >= partCount)
        return false;
    // Must come before the new array and the lower count, after which the index means the
    // following part or none.
    removePartAssignments(index);
    std::unique_ptr<Q6PartArray> array = Q6PartArray::removed(newestParts, index);
    --partCount;
    publish(array.release());
    return true;
}

bool Q6Patch::insertPart(int position, const char* typeName, const char* name) {
    // Checked before the module is created, so a refused part costs no construction.
    if (position < 0 || position > partCount || !roomForPart(typeName))
        return false;
    auto slot = std::make_unique<Q6PartSlot>();
    slot->init();
    slot->fade = 0.0f;
    slot->category = kQ6CategoryEffect;
    ModuleFactory::create(*slot, typeName, this, stream);
    if (slot->module == nullptr)
        return false;
    slot->buildParameterRows();
    if (!insertSlot(position, slot.get(), name)) {
        // On failure the slot never reached the list, so its contents are released here and the
        // unique_ptr then deletes the slot itself.
        slot->release();
        return false;
    }
    slot.release(); // the patch's list owns it now
    buildSfTable();
    return true;
}

// ---- settings and voices -------------------------------------------------------------------

void Q6Patch::setMpeZone(bool upper, int count) noexcept {
    // Setting one zone clears the other, so at most one of them is in use.
    mpeLowerZone = upper ? 0 : count;
    mpeUpperZone = upper ? count : 0;
}

void Q6Patch::setMuteGroupVoices(int group, int count) noexcept {
    if (group >= 1 && group <= kMuteGroups)
        muteGroupVoices[group - 1] = count;
}

int Q6Patch::registerVoice(Q6Voice* voice, int group) noexcept {
    if (voice == nullptr)
        return priority;
    // Mute groups are 1..8; any other number is no group (it would index past the limits).
    if (group < 1 || group > kMuteGroups)
        group = 0;
    if (group != 0) {
        // The limit includes the voice being registered. With a limit of 2 and three settled
        // voices in the group, the newest stays (n goes from 2 to 1) and the two older ones are
        // stopped, leaving room for the new one.
        int n = muteGroupVoices[group - 1];
        for (Q6Voice* v = voices; v != nullptr;) {
            // Fetched before stopVoice, so the walk can go on even if stopping unlinks v.
            Q6Voice* next = v->nextInPatch;
            // Voices just handed out (fresh level) do not count.
            if (v != voice && v->keyGroup == group && v->level < Q6Voice::kFreshLevel) {
                if (n <= 1 && v->owner != nullptr)
                    v->owner->stopVoice(v, nullptr);
                --n;
            }
            v = next;
        }
    }
    voice->keyGroup = group;
    // before is the count without the new voice: with a limit of 128, the 129th voice is the first
    // to cost another one its place. One registration stops at most one voice here.
    const int32_t before = activeVoices++;
    if (maxVoices != 0 && before >= maxVoices && voiceManager != nullptr) {
        Q6Voice* victim = voiceManager->findVoiceToSteal(voices, true);
        if (victim != nullptr && victim->owner != nullptr)
            victim->owner->stopVoice(victim, nullptr);
    }
    // Linked only now, so the search above cannot pick the new voice as its own victim. A voice
    // must not be registered while it is still in the list, or the links would form a loop.
    voice->nextInPatch = voices;
    voices = voice;
    return priority;
}

void Q6Patch::unregisterVoice(Q6Voice* voice) noexcept {
    // Walking the links rather than the voices lets the head be removed like any other. A voice
    // that is not in the list changes nothing.
    for (Q6Voice** link = &voices; *link != nullptr; link = &(*link)->nextInPatch)
        if (*link == voice) {
            *link = voice->nextInPatch;
            voice->nextInPatch = nullptr;
            // Only a registered voice counts down: the count stays the length of the list.
            --activeVoices;
            return;
        }
}

} // namespace Vantor::Q6Z
