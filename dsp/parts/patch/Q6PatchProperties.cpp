// Q6Patch: the patch's properties (texts and shape records, the SF table, meters and counters,
// the XML state, and the properties forwarded to or collected from its parts).

#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// Serves property reads and writes by numeric id or four-character code. setProperty and
// getProperty both try the text blocks first, through textBlockOf, and then their other ids;
// documents go to setState, and some codes are passed to, or gathered from, the modules in
// newestParts. Peaks gathered by raiseMeterPeaks stay until a meter property is read, which scales
// them with meterReading and clears them, so getProperty changes state.
constexpr int64_t kHeldNotesBytes = 144;

// Property 101..111 → the text block it keeps (-1 for the two LFO shape records).
int textBlockOf(uint64_t id) noexcept {
    switch (id) {
    case 101: return 0;
    case 103: return 1;
    case 105: return 2;
    case 106: return 3;
    case 107: return 4;
    case 108: return 5;
    case 109: return 6;
    case 110: return 7;
    case 111: return 8;
    // Every other id, such as 128, lands here too, so callers test for block >= 0 before trying
    // their own ids.
    default: return -1;
    }
}

// A part's answer to 'Q6ls' or 'Q6ms' is a list whose nodes link through their third
// pointer-sized field.
void*& nextOfListNode(void* node) noexcept {
    return static_cast<void**>(node)[2];
}

} // namespace

// For the text, LFO and SF ids, true means the id is known, not that the data was used: null text,
// for instance, leaves the block unchanged and still gives true.
bool Q6Patch::setProperty(uint64_t id, const void* data, int64_t size) {
    if (const int block = textBlockOf(id); block >= 0) {
        if (data != nullptr)
            textValues[block].set(data, size);
        return true;
    }
    if (id == 102 || id == 104) {
        // The upper bound keeps the narrowing to int below from changing the size.
        if (data != nullptr && size > 0 && size <= INT32_MAX)
            getLfo(id == 104).setState(data, static_cast<int>(size));
        return true;
    }
    if (id == 128) {
        if (sfEnabled)
            sfTable.assign(data, size);
        return true;
    }
    // The XML state: a whole patch ('chnk', 'chna'), or only the patch's own values ('para').
    if (id == static_cast<uint64_t>(fourCharCode("chnk")) || id == static_cast<uint64_t>(fourCharCode("chna")))
        return setState(data, size, false, false);
    // Parameters-only mode works while parts exist; the whole-patch codes above are refused then.
    if (id == static_cast<uint64_t>(fourCharCode("para")))
        return setState(data, size, true, true);
    if (id == static_cast<uint64_t>(fourCharCode("Q6sd")) || id == static_cast<uint64_t>(fourCharCode("Q6sr"))) {
        bool any = false;
        for (int p = 0; newestParts != nullptr && p < newestParts->size(); ++p)
            if (Q6PartSlot* slot = (*newestParts)[p].slot; slot != nullptr && slot->module != nullptr)
                any = slot->module->setProperty(id, data, size) || any;
        // True if at least one part accepted; the call stands left of || in the loop, so later
        // parts still get the data after one has.
        return any;
    }
    return false;
}

void Q6Patch::raiseMeterPeaks(float left, float right, float centre) noexcept {
    meterPeaks[0] = std::max(meterPeaks[0], left);
    meterPeaks[1] = std::max(meterPeaks[1], right);
    meterPeaks[2] = std::max(meterPeaks[2], centre);
}

float Q6Patch::meterReading(float peak) const noexcept {
    // The floor keeps zero away from the logarithm. A peak of 1 reads 1, and 0.1 reads 1 - 2.303 *
    // 0.14, about 0.68.
    return peak < 1e-6f ? 0.0f : std::log(peak) * 0.14f + 1.0f;
}

const void* Q6Patch::getProperty(uint64_t id, int64_t& size) {
    size = 0;
    if (const int block = textBlockOf(id); block >= 0) {
        size = textValues[block].getSize();
        return textValues[block].get();
    }
    switch (id) {
    case 102:
    case 104: {
        int bytes = 0;
        const uint8_t* record = getLfo(id == 104).getState(bytes);
        size = bytes;
        return record;
    }
    case 128:
        if (!sfEnabled || sfTable.data() == nullptr)
            return nullptr;
        size = sfTable.size();
        return sfTable.data();
    case 130: size = 4; return &play.eventCount;
    case 131:
        meterOut[0] = meterReading(std::max({meterPeaks[0], meterPeaks[1], meterPeaks[2]}));
        // Properties 131 and 132 share these peaks, so reading either one restarts the measurement
        // for both.
        std::fill(std::begin(meterPeaks), std::end(meterPeaks), 0.0f);
        size = 4;
        return meterOut;
    case 132: {
        const float pan = values[4];
        // With pan 0.25 and peaks 0.8, 0.4, 0.1, the left side takes max(0.1, 0.6) = 0.6 and the
        // right max(0.1, 0.1) = 0.1 before scaling.
        meterOut[0] = meterReading(std::max(meterPeaks[2], (1.0f - pan) * meterPeaks[0]));
        meterOut[1] = meterReading(std::max(meterPeaks[2], pan * meterPeaks[1]));
        std::fill(std::begin(meterPeaks), std::end(meterPeaks), 0.0f);
        size = 8;
        return meterOut;
    }
    case 133: size = std::min<int64_t>(kHeldNotesBytes, sizeof heldNotes); return &heldNotes;
    case 134:
        voiceCountsOut[0] = activeVoices;
        voiceCountsOut[1] = maxVoices;
        size = 8;
        return voiceCountsOut;
    case 135: size = 12; return &play.lastController; // value and count follow
    case 136: size = 1; return &play.partSoloed;
    case 137:
        if (!settings.partFlag)
            return nullptr;
        // Clearing the flag makes this a one-time answer: later reads give null until it is set
        // again.
        settings.partFlag = false;
        size = 8;
        return &settings.partFlag;
    default: break;
    }
    if (id == static_cast<uint64_t>(fourCharCode("Q6pp"))) {
        size = 8;
        return this;
    }
    if (id == static_cast<uint64_t>(fourCharCode("chnk")))
        return getState(size);
    if (id == static_cast<uint64_t>(fourCharCode("Q6ls")) || id == static_cast<uint64_t>(fourCharCode("Q6ms"))) {
        void* joined = nullptr;
        for (int p = 0; newestParts != nullptr && p < newestParts->size(); ++p) {
            Q6PartSlot* slot = (*newestParts)[p].slot;
            if (slot == nullptr || slot->module == nullptr)
                continue;
            int64_t partSize = 0;
            void* head = const_cast<void*>(slot->module->getProperty(id, partSize));
            if (head == nullptr)
                continue;
            void* tail = head;
            while (nextOfListNode(tail) != nullptr)
                tail = nextOfListNode(tail);
            // Each part's list goes in front of those already joined: A, B from the first part and
            // C from the next give C, A, B. The links are written into the parts' own nodes,
            // without copying.
            nextOfListNode(tail) = joined;
            joined = head;
        }
        if (joined != nullptr)
            size = 8;
        return joined;
    }
    return nullptr;
}

} // namespace Vantor::Q6Z
