/*
 * Walks a part's stretch of the patch's flat part list, where an entry is followed directly by its
 * descendants. Rendering and event delivery both first ask installedEntry for the part's place and
 * the end of that stretch, then hop from one direct child to the next. Deeper levels are left to
 * the patch or to the child's own module.
 */
#include "dsp/parts/midi/Q6MidiPart.h"

#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6PartArray.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>

namespace Vantor::Q6Z {

namespace {

constexpr uint64_t kMidiPartEntryProperty = static_cast<uint32_t>(fourCharCode("Q6pc"));
constexpr uint64_t kMidiPartSoloFlagProperty = 136;

// Distance to the next sibling: an entry at index 4 with childCount 3 is followed by its sibling
// at 8. A count of zero or below still gives 1, so the loops move on.
int midiPartStepOver(const Q6PartListEntry& entry) noexcept {
    return 1 + (entry.childCount > 0 ? entry.childCount : 0);
}

} // namespace

Q6MidiPart::Q6MidiPart(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    patch = getOwningPatch(parent_);
    if (patch != nullptr) {
        int64_t size = 0;
        const void* flag = patch->getProperty(kMidiPartSoloFlagProperty, size);
        // Only a one-byte answer is accepted. The pointer is kept rather than the value, so each
        // event reads the current solo state.
        if (flag != nullptr && size == 1)
            soloFlag = static_cast<const bool*>(flag);
    }
}

Q6MidiPart::~Q6MidiPart() = default;

bool Q6MidiPart::setProperty(uint64_t id, const void* data, int64_t) {
    if (id != kMidiPartEntryProperty)
        return false;
    // Release pairs with the acquire loads, so a thread that sees the pointer also sees what was
    // written before it was stored.
    ownEntry.store(static_cast<const Q6PartListEntry*>(data), std::memory_order_release);
    return true;
}

// The entry is only trusted while it lies inside the array the audio thread renders: an entry
// given for an array that was replaced since is not walked. `end` is one past the part's last
// descendant.
const Q6PartListEntry* Q6MidiPart::installedEntry(int& end) const noexcept {
    const Q6PartListEntry* own = ownEntry.load(std::memory_order_acquire);
    if (patch == nullptr || own == nullptr)
        return nullptr;
    const Q6PartArray* parts = patch->getInstalledParts();
    if (parts == nullptr || parts->size() == 0)
        return nullptr;
    const Q6PartListEntry* first = &(*parts)[0];
    if (own < first || own >= first + parts->size())
        return nullptr;
    const int at = static_cast<int>(own - first);
    // Capped at the array's size, so a childCount reaching too far cannot lead the walk past the
    // last entry.
    end = std::min(parts->size(), at + midiPartStepOver(*own));
    return own;
}

void Q6MidiPart::process(float**, float** outputs, int frames, uint64_t* flags, int offset) noexcept {
    int end = 0;
    const Q6PartListEntry* own = installedEntry(end);
    if (own == nullptr || frames <= 0)
        return;
    const Q6PartArray& parts = *patch->getInstalledParts();
    for (int i = static_cast<int>(own - &parts[0]) + 1; i < end; i += midiPartStepOver(parts[i])) {
        // An entry without a module ends the walk, so siblings after it are not rendered either.
        if (parts[i].slot == nullptr || parts[i].slot->module == nullptr)
            break;
        patch->renderPart(outputs, frames, flags, offset, &parts[i]);
    }
}

bool Q6MidiPart::processEvent(const void* event) {
    // Only an unset entry answers false; a null event or an entry outside the installed array
    // still answers true, with nothing delivered.
    if (ownEntry.load(std::memory_order_acquire) == nullptr)
        return false;
    int end = 0;
    const Q6PartListEntry* own = installedEntry(end);
    if (own == nullptr || event == nullptr)
        return true;
    const auto& record = *static_cast<const MidiEventRecord*>(event);
    // Read once, so all children judge this event by the same solo state.
    const bool soloed = soloFlag != nullptr && *soloFlag;
    const Q6PartArray& parts = *patch->getInstalledParts();
    for (int i = static_cast<int>(own - &parts[0]) + 1; i < end; i += midiPartStepOver(parts[i])) {
        const Q6PartSlot* slot = parts[i].slot;
        if (slot == nullptr || slot->module == nullptr)
            break;
        if (!slot->receivesNotes || !Q6Patch::takesEvents(slot))
            continue;
        if (!slot->mute) {
            if (!soloed || slot->solo || slot->category == kQ6CategoryPatch)
                slot->module->processEvent(event);
        } else if (slot->category == kQ6CategoryMidiPart) {
            // A muted MIDI part lets events through to the parts below it.
            patch->sendNoteToChildren(&parts[i], record);
        }
    }
    return true;
}

} // namespace Vantor::Q6Z
