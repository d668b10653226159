// Q6Patch: controller, smart-knob, keyswitch, drum-pad and lane assignments, their names, and
// learning a controller from the next value that arrives.

#include "dsp/core/base/DebugPrint.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"

#include <cstring>

namespace Vantor::Q6Z {

namespace {

// Every source of modulation owns a chain of assignments, and the chain heads of all five groups
// lie one after another in a single array, reached through the tables below. An incoming value
// runs down its source's chain and is written to each destination through the ordinary parameter
// setters. A Relative assignment is linked a second time, into a list on the row it modulates, and
// has to leave that list before it is deleted. Learning parks one assignment until a controller
// arrives, hooks it into that controller's chain, and leaves naming and notification to a later
// call.
constexpr int kGroupSizes[Q6Patch::kAssignmentGroups] = {132, 6, 32, 16, 12};
// Each entry is the sum of the sizes before it: 132 + 6 = 138, + 32 = 170, + 16 = 186. A size that
// changes moves every later entry here and in the name table.
constexpr int kGroupFirstHead[Q6Patch::kAssignmentGroups] = {0, 132, 138, 170, 186};
// Only the first three groups have names, so the name functions refuse group 3 and above.
constexpr int kGroupFirstName[3] = {0, 132, 138};
// The group number is added to this, giving events 133 to 137.
constexpr int kChangedEvent = 133;
constexpr int kLearnedEvent = 129;
constexpr int kCurrentKeyswitchRow = 80;
const char* const kSmartKnobDefaultNames[6] = {"1", "2", "3", "4", "5", "6"};

// These two destinations are rows of the slot, not parameters of its module, so callers test for
// them before they ask the module for a parameter entry.
bool isOnOffRow(int32_t d) noexcept {
    return d == Q6Assignment::kMuteRow || d == Q6Assignment::kSoloRow;
}

} // namespace

// Returns a pointer into the patch's own array, not a copy: group 2 gives count 32 and the head at
// 138. A bad group gives null with count 0.
Q6Assignment** Q6Patch::getAssignmentLists(int group, int& count) noexcept {
    count = 0;
    if (group < 0 || group >= kAssignmentGroups)
        return nullptr;
    count = kGroupSizes[group];
    return &assignments[kGroupFirstHead[group]];
}

// Null means either a source out of range or a source with an empty chain; the keyswitch checks
// rely on the second meaning.
Q6Assignment* Q6Patch::getAssignment(int group, int index) const noexcept {
    if (group < 0 || group >= kAssignmentGroups || index < 0 || index >= kGroupSizes[group])
        return nullptr;
    return assignments[kGroupFirstHead[group] + index];
}

Q6Assignment* Q6Patch::nextAssignment(const Q6Assignment* a) noexcept {
    return a != nullptr ? a->next : nullptr;
}

// The row a Relative assignment modulates: its parameter row, or the slot's Mute or Solo row;
// null for a destination without a row (a hidden value of the patch or a part).
Q6PartSlot::ParameterRow* Q6Patch::relativeRowOf(const Q6Assignment* a) noexcept {
    Q6PartSlot* slot = a->getDestination();
    if (slot == nullptr || slot->rows == nullptr)
        return nullptr;
    const int32_t d = a->getDestinationIndex();
    // The slot's row array holds its count parameter rows, then Mute at [count] and Solo at [count
    // + 1], so it is two longer than count.
    if (d == Q6Assignment::kMuteRow)
        return &slot->rows[slot->count];
    if (d == Q6Assignment::kSoloRow)
        return &slot->rows[slot->count + 1];
    return d >= 0 && d < slot->count ? &slot->rows[d] : nullptr;
}

// Writes the row's own base value again through the normal setter, which adds up the offsets
// afresh. The base never contains an offset, so repeating this does not accumulate: base 0.4 with
// an offset of 0.2 gives 0.6 each time.
void Q6Patch::reapplyRow(Q6PartSlot* slot, int32_t d) noexcept {
    if (slot == nullptr || slot->rows == nullptr)
        return;
    const Q6PartSlot::ParameterRow* row = nullptr;
    if (d == Q6Assignment::kMuteRow)
        row = &slot->rows[slot->count];
    else if (d == Q6Assignment::kSoloRow)
        row = &slot->rows[slot->count + 1];
    else if (d >= 0 && d < slot->count)
        row = &slot->rows[d];
    if (row == nullptr)
        return;
    if (slot == &ownSlot)
        setParameter(d, row->value);
    else
        setPartParameter(slot, d, row->value);
}

// Pushes the assignment onto the front of its row's list and reapplies the row, so the offset
// counts at once. Order in the list does not matter, as the offsets are summed.
bool Q6Patch::attachRelativeAssignment(Q6Assignment* a) noexcept {
    Q6PartSlot::ParameterRow* row = relativeRowOf(a);
    if (row == nullptr)
        return false;
    a->nextOnDestination = row->relativeAssignments;
    row->relativeAssignments = a;
    reapplyRow(a->getDestination(), a->getDestinationIndex());
    return true;
}

// Gives back the assignment when it was on its row's list and null otherwise; it is not deleted.
// The row is looked up from the destination, which must therefore still be the one it was attached
// under.
Q6Assignment* Q6Patch::detachRelativeAssignment(Q6Assignment* a) noexcept {
    Q6PartSlot::ParameterRow* row = a != nullptr ? relativeRowOf(a) : nullptr;
    if (row == nullptr)
        return nullptr;
    // Walking the address of each link lets the first entry be removed in the same way as a later
    // one.
    for (Q6Assignment** link = &row->relativeAssignments; *link != nullptr; link = &(*link)->nextOnDestination) {
        if (*link == a) {
            *link = a->nextOnDestination;
            a->nextOnDestination = nullptr;
            // Runs after the unlinking, so that the new sum no longer includes this offset.
            reapplyRow(a->getDestination(), a->getDestinationIndex());
            return a;
        }
    }
    return nullptr;
}

// Takes over ownership in both outcomes: on true the chain holds the assignment, on false it has
// already been deleted and the caller must not touch it.
bool Q6Patch::insertAssignment(Q6Assignment*& head, Q6Assignment* a) noexcept {
    // A Relative assignment needs a row to add its offset to; one aimed at a value without a
    // row (a hidden value) would be linked past the slot's rows, so it is refused.
    if (a->getMode() == Q6Assignment::Relative && relativeRowOf(a) == nullptr) {
        delete a;
        return false;
    }
    if (head == nullptr)
        head = a;
    else
        head->append(a);
    if (a->getMode() == Q6Assignment::Relative)
        attachRelativeAssignment(a);
    return true;
}

// The old mode decides whether to detach, so that step precedes setMode. Setting Relative on a
// Relative assignment unlinks it and links it again; linked twice, it would point to itself and
// the walk over the row's list would not end.
void Q6Patch::setAssignmentMode(Q6Assignment* a, int32_t mode) noexcept {
    if (a == nullptr)
        return;
    if (a->getMode() == Q6Assignment::Relative)
        detachRelativeAssignment(a);
    a->setMode(mode);
    if (mode == Q6Assignment::Relative)
        attachRelativeAssignment(a);
}

void Q6Patch::applyAssignments(Q6Assignment* chain, float x) noexcept {
    for (Q6Assignment* a = chain; a != nullptr; a = a->next) {
        const float y = a->map(x);
        Q6PartSlot* slot = a->getDestination();
        const int32_t d = a->getDestinationIndex();
        // A Relative assignment's mapped value is not written to the destination: the row is
        // reapplied and the setter adds the offset. In the other modes a mapped value of exactly
        // -1 means that nothing is written.
        if (a->getMode() == Q6Assignment::Relative) {
            reapplyRow(slot, d);
        } else if (y != -1.0f) {
            if (slot == &ownSlot)
                setParameter(d, y);
            else
                setPartParameter(slot, d, y);
        }
    }
    // The parent hears once, after the whole chain, with -1 in place of a parameter index.
    if (parent != nullptr)
        parent->setChildParameter(this, -1, 0.0f);
}

// A negative part number stands for the patch itself, which is a destination through its own slot.
Q6PartSlot* Q6Patch::destinationSlot(int part) noexcept {
    return part < 0 ? &ownSlot : newestSlot(part);
}

// The range and mode passed in hold only for a plain addition. A replacement inherits range and
// active flag from the assignment it replaces, and a new keyswitch assignment chooses its own
// range and mode. Null means nothing was added.
Q6Assignment* Q6Patch::addAssignment(int group, int index, int part, int32_t d, int32_t mode, float minimum,
                                     float maximum, Q6Assignment* replaced) {
    if (part < -1 || part >= partCount || group < 0 || group >= kAssignmentGroups || index < 0 ||
        index >= kGroupSizes[group])
        return nullptr;
    Q6PartSlot* slot = destinationSlot(part);
    if (slot == nullptr || slot->module == nullptr)
        return nullptr;
    auto* a = new Q6Assignment();
    a->setDestination(slot);
    a->setDestinationIndex(d);
    a->setMode(mode);
    a->setMinimum(minimum);
    a->setMaximum(maximum);
    if (replaced != nullptr) {
        // These have to be copied first, because removeAssignment deletes the replaced assignment.
        a->setMinimum(replaced->getMinimum());
        a->setMaximum(replaced->getMaximum());
        a->setActive(replaced->isActive());
        removeAssignment(group, index, replaced);
    } else if (group == 2) {
        const xrParameterEntry* row = isOnOffRow(d) ? nullptr : slot->module->getParameterInfo(d);
        if (row != nullptr && row->type != nullptr && row->type->getCount() == 1) {
            a->setMinimum(0.0f);
            a->setMaximum(1.0f);
            a->setMode(Q6Assignment::Current);
        } else {
            // The range shrinks to the value the destination holds now: a parameter at 0.3 gets
            // 0.3 as both minimum and maximum, so the keyswitch recalls that value.
            const float now = partValue(slot, d);
            a->setMinimum(now);
            a->setMaximum(now);
            a->setMode(Q6Assignment::Trigger);
        }
    }
    // Taken after the removal above, so replacing the only assignment of a source finds an empty
    // chain here.
    Q6Assignment*& head = assignments[kGroupFirstHead[group] + index];
    // "No name yet" is the stored name: a smart knob's default text ("1".."6") is no name.
    if (group <= 1 && head == nullptr && getStoredName(group, index) == nullptr) {
        const char* name = nullptr;
        if (isOnOffRow(d)) {
            // Mute and Solo have no parameter name, so the source is named after the part.
            name = slot->name;
        } else if (const xrParameterEntry* row = slot->module->getParameterInfo(d); row != nullptr) {
            name = row->name;
        }
        if (name != nullptr)
            setName(group, index, name);
    }
    if (!insertAssignment(head, a)) {
        debugPrintf(0, " - failed!");
        return nullptr;
    }
    notifyAssignment(group, slot, d, 1, true);
    return a;
}

// The module does not hold Mute and Solo, so these come from the slot's extra rows. Slot and
// module must not be null.
float Q6Patch::partValue(const Q6PartSlot* slot, int32_t d) const noexcept {
    if (slot->rows != nullptr && d == Q6Assignment::kMuteRow)
        return slot->rows[slot->count].value;
    if (slot->rows != nullptr && d == Q6Assignment::kSoloRow)
        return slot->rows[slot->count + 1].value;
    return slot->module->getParameter(d);
}

// The event's value is 1 for an addition and 0 for a removal. The part's observer is told
// separately only if the part is not the patch itself, so such an assignment is announced once.
void Q6Patch::notifyAssignment(int group, const Q6PartSlot* slot, int32_t d, int added, bool patchFirst) noexcept {
    const auto tellPatch = [&] {
        if (observer != nullptr)
            observer->notify(this, kChangedEvent + group, d, nullptr, 0, static_cast<float>(added));
    };
    if (patchFirst)
        tellPatch();
    if (slot != nullptr && slot->module != nullptr && slot->module != this)
        if (xrObserver* watcher = slot->module->getObserver())
            watcher->notify(slot->module, kChangedEvent + group, d, nullptr, 0, static_cast<float>(added));
    if (!patchFirst)
        tellPatch();
}

// The keyswitch stays current as long as it has either a name or an assignment; a current number
// outside 0..31 is left alone.
void Q6Patch::clearCurrentKeyswitchWhenUnused() noexcept {
    const int current = settings.currentKeyswitch;
    if (current < 0 || current >= kGroupSizes[2])
        return;
    if (getName(2, current) == nullptr && getAssignment(2, current) == nullptr)
        setParameter(kCurrentKeyswitchRow, 0.0f);
}

// An assignment that is not in the given source's chain is left untouched, neither unlinked nor
// deleted.
void Q6Patch::removeAssignment(int group, int index, Q6Assignment* a) {
    if (a == nullptr || group < 0 || group >= kAssignmentGroups || index < 0 || index >= kGroupSizes[group])
        return;
    Q6Assignment*& head = assignments[kGroupFirstHead[group] + index];
    Q6Assignment** link = &head;
    while (*link != nullptr && *link != a)
        link = &(*link)->next;
    if (*link == nullptr)
        return;
    *link = a->next;
    // Cut off from its successors, so that deleting it cannot reach the assignments that stay.
    a->next = nullptr;
    // Without this the row's list would keep a pointer to deleted memory.
    if (a->getMode() == Q6Assignment::Relative)
        detachRelativeAssignment(a);
    // Read before the delete, because the notification below still needs them.
    Q6PartSlot* slot = a->getDestination();
    const int32_t d = a->getDestinationIndex();
    delete a;
    if (group == 2)
        clearCurrentKeyswitchWhenUnused();
    else if (head == nullptr && group <= 1)
        setName(group, index, "");
    notifyAssignment(group, slot, d, 0, false);
}

void Q6Patch::removePartAssignments(int index) {
    Q6PartSlot* slot = newestSlot(index);
    if (slot == nullptr)
        return;
    // The lists are dropped whole, Mute and Solo rows included, since the assignments on them are
    // deleted below. Detaching one by one would reapply values to a part that is going away.
    if (slot->rows != nullptr)
        for (int r = 0; r < slot->count + 2; ++r)
            slot->rows[r].relativeAssignments = nullptr;
    for (Q6Assignment*& head : assignments) {
        Q6Assignment** link = &head;
        while (*link != nullptr) {
            Q6Assignment* a = *link;
            const Q6PartSlot* target = a->getDestination();
            // Compares modules, not slots, so an assignment made through another slot record of
            // the same module goes too.
            if (target != nullptr && target->module == slot->module) {
                *link = a->next;
                a->next = nullptr;
                a->nextOnDestination = nullptr;
                delete a;
            } else {
                // Advances only past an assignment that stays; after a removal the link already
                // holds the next one.
                link = &a->next;
            }
        }
    }
    // A learn waiting to be completed on this part would be completed on a slot that is about
    // to be destroyed: it goes with the part's other assignments.
    if (pendingLearn != nullptr && pendingLearn->getDestination() != nullptr &&
        pendingLearn->getDestination()->module == slot->module) {
        delete pendingLearn;
        pendingLearn = nullptr;
    }
    // These rows may still carry the macro knob display type, whose target can be the module being
    // removed. Percent stands in until getParameterInfo chooses again.
    for (int row = 41; row <= 46; ++row)
        patchParameterTable()[row].type = &patchPercentType();
    clearCurrentKeyswitchWhenUnused();
}

// A waiting learn is completed before the value is applied, so the value that teaches the
// controller already drives the new assignment. True tells the caller that the value was used here
// and is not meant for the parts as well.
bool Q6Patch::controllerChanged(int c, float x) {
    // Sources are 0..131; any other number has no chain to read (nor a learn to complete).
    if (c < 0 || c >= kGroupSizes[0])
        return false;
    if (Q6Assignment* learned = pendingLearn) {
        // Cleared first, so one learn is completed by one value; the local pointer now carries the
        // ownership.
        pendingLearn = nullptr;
        // Searches all 132 controller chains for the same destination, but not the smart knobs,
        // keyswitches or other groups.
        if (learnRemovesDuplicates) {
            for (int cc = 0; cc < kGroupSizes[0]; ++cc) {
                for (Q6Assignment* a = assignments[cc]; a != nullptr;) {
                    // Read before the removal, which deletes the current assignment.
                    Q6Assignment* following = a->next;
                    if (a->getDestination() == learned->getDestination() &&
                        a->getDestinationIndex() == learned->getDestinationIndex())
                        removeAssignment(0, cc, a);
                    a = following;
                }
            }
        }
        if (learnReplaces) {
            // Relative assignments leave their rows' lists before the chain is deleted.
            for (Q6Assignment* a = assignments[c]; a != nullptr; a = a->next)
                if (a->getMode() == Q6Assignment::Relative)
                    detachRelativeAssignment(a);
            delete assignments[c];
            assignments[c] = nullptr;
        }
        // The controller is stored plus one, so that 0 can mean that nothing was learned:
        // controller 0 is kept as 1.
        if (insertAssignment(assignments[c], learned))
            learnedController = c + 1;
        else
            debugPrintf(0, " - failed!");
    }
    bool consumed = false;
    if (assignments[c] != nullptr) {
        applyAssignments(assignments[c], x);
        consumed = !play.sendAssignedControllersToParts;
    }
    // Recorded for unassigned controllers as well, but not for numbers refused above.
    play.lastControllerValue = x;
    play.lastController = c;
    ++play.controllerCount;
    return consumed;
}

// One learn can wait at a time, so starting another discards the first. The part and duplicate
// rules are kept until controllerChanged uses them.
void Q6Patch::startLearn(int part, int32_t d, bool replace, bool removeDuplicates, float minimum, float maximum) {
    delete pendingLearn;
    pendingLearn = nullptr;
    learnReplaces = replace;
    auto* a = new Q6Assignment();
    a->setDestination(destinationSlot(part));
    a->setDestinationIndex(d);
    a->setMinimum(minimum);
    a->setMaximum(maximum);
    learnRemovesDuplicates = removeDuplicates;
    pendingLearn = a;
}

// Asking with keep false also cancels the learn, so the answer is then false.
bool Q6Patch::isLearnPending(bool keep) {
    if (pendingLearn != nullptr && !keep) {
        delete pendingLearn;
        pendingLearn = nullptr;
    }
    return pendingLearn != nullptr;
}

// Second half of a learn, run after controllerChanged has left a number behind. The name comes
// from the first assignment in the chain; Mute and Solo set none.
void Q6Patch::nameLearnedController() {
    if (learnedController == 0)
        return;
    const int c = learnedController - 1;
    // Reset at once, so a second call does nothing until another controller is learned.
    learnedController = 0;
    const Q6Assignment* first = assignments[c];
    const Q6PartSlot* slot = first != nullptr ? first->getDestination() : nullptr;
    if (slot != nullptr && slot->module != nullptr && !isOnOffRow(first->getDestinationIndex()))
        if (const xrParameterEntry* row = slot->module->getParameterInfo(first->getDestinationIndex());
            row != nullptr && row->name != nullptr)
            setName(0, c, row->name);
    if (observer != nullptr) {
        // Here the index sent is the controller number, where notifyAssignment sends the
        // destination's index.
        observer->notify(this, kChangedEvent, c, nullptr, 0, 0.0f);
        observer->notify(this, kLearnedEvent, c, nullptr, 0, 0.0f);
    }
    if (slot != nullptr && slot->module != nullptr && slot->module != this)
        if (xrObserver* watcher = slot->module->getObserver())
            watcher->notify(slot->module, kChangedEvent, c, nullptr, 0, 0.0f);
}

// Empty text counts as no name, so callers need to test only for null.
const char* Q6Patch::getStoredName(int group, int index) const noexcept {
    if (group < 0 || group > 2 || index < 0 || index >= kGroupSizes[group])
        return nullptr;
    const char* text = names[kGroupFirstName[group] + index].get();
    return text == nullptr || text[0] == '\0' ? nullptr : text;
}

// Only smart knobs have a fallback: index 2 without a stored name gives "3".
const char* Q6Patch::getName(int group, int index) const noexcept {
    const char* text = getStoredName(group, index);
    if (group == 1 && text == nullptr && index >= 0 && index < kGroupSizes[1])
        return kSmartKnobDefaultNames[index];
    return text;
}

void Q6Patch::setName(int group, int index, const char* text) {
    if (group < 0 || group > 2 || index < 0 || index >= kGroupSizes[group])
        return;
    // Decided from the incoming text, because the old name is still stored at this point. Null
    // text can clear the current keyswitch too, yet leaves the stored name as it is.
    if (group == 2 && (text == nullptr || text[0] == '\0') && getAssignment(2, index) == nullptr &&
        settings.currentKeyswitch >= 0 && settings.currentKeyswitch == index)
        setParameter(kCurrentKeyswitchRow, 0.0f);
    if (text != nullptr)
        names[kGroupFirstName[group] + index].set(text, 0);
}

// The module's own ids are searched first, so a parameter whose id is "Mute" wins over the slot's
// row. Returns -1 when nothing matches.
int32_t Q6Patch::findPartParameter(const xrDSP* module, const char* text) const noexcept {
    if (module == nullptr || text == nullptr)
        return -1;
    const int64_t count = module->getCount(1);
    for (int64_t i = 0; i < count; ++i) {
        const xrParameterEntry* row = module->getParameterInfo(i);
        if (row != nullptr && row->id != nullptr && std::strcmp(row->id, text) == 0)
            return static_cast<int32_t>(i);
    }
    if (std::strcmp(text, "Mute") == 0)
        return Q6Assignment::kMuteRow;
    if (std::strcmp(text, "Solo") == 0)
        return Q6Assignment::kSoloRow;
    return -1;
}

// The match is exact, including case, and the first of several parts with the same name is
// returned.
xrDSP* Q6Patch::findPartByName(const char* text) const noexcept {
    if (text == nullptr)
        return nullptr;
    for (int i = 0; i < partCount; ++i) {
        const Q6PartSlot* slot = newestSlot(i);
        if (slot != nullptr && slot->name != nullptr && std::strcmp(slot->name, text) == 0)
            return slot->module;
    }
    return nullptr;
}

} // namespace Vantor::Q6Z
