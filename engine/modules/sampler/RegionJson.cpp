// The region's JSON object: see Region.h for the keys.
#include "engine/modules/sampler/Region.h"
#include "engine/modules/sampledata/SampleGain.h"

#include <algorithm>
#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk::Sampler {

namespace {

// A member read as an integer (a number with a fraction truncated toward zero); a member of
// another type or a missing one gives false.
bool regionJsonReadInteger(const picojson::value& object, const char* key, int64_t& out) {
    return Halvern::jsonGetInt64(object, key, out);
}

// Keeps the low 32 bits, so 4294967301 reads as 5. `missing` is returned only when no number is
// read, not for a number out of range.
int32_t low32(const picojson::value& object, const char* key, int32_t missing) {
    int64_t value = 0;
    return regionJsonReadInteger(object, key, value) ? static_cast<int32_t>(static_cast<uint32_t>(value)) : missing;
}

// Wraps instead of clamping: 300 gives 44 and -1 gives 255.
int32_t low8(const picojson::value& object, const char* key) {
    int64_t value = 0;
    return regionJsonReadInteger(object, key, value) ? static_cast<int32_t>(static_cast<uint8_t>(value)) : 0;
}

picojson::value regionJsonInteger(int64_t value) { return picojson::value(value); }

// The step through uint32_t writes a negative value as a positive number: -1 becomes 4294967295,
// which low32 turns back into -1.
picojson::value unsignedInteger(int32_t value) {
    return picojson::value(static_cast<int64_t>(static_cast<uint32_t>(value)));
}

} // namespace

void Region::getState(picojson::value& value) {
    picojson::object object;
    object["l"] = regionJsonInteger(lowNote.value);
    object["L"] = regionJsonInteger(highNote.value);
    object["v"] = regionJsonInteger(lowVelocity.value);
    object["V"] = regionJsonInteger(highVelocity.value);
    object["t"] = regionJsonInteger(transpose);
    object["f"] = regionJsonInteger(fineTune);
    object["dB"] = picojson::value(static_cast<double>(gainDB));
    object["c"] = unsignedInteger(pan);
    object["li"] = regionJsonInteger(loopIndex);
    // Written even when it is -1, because setState flips the sign of transpose when this key is
    // absent.
    object["rk"] = regionJsonInteger(rootKey);
    object["S"] = regionJsonInteger(start);
    object["E"] = regionJsonInteger(end);
    object["SS"] = regionJsonInteger(startSlice);
    object["SE"] = regionJsonInteger(endSlice);
    object["g"] = unsignedInteger(trigger);
    object["rr"] = picojson::value(roundRobinGroup);
    object["x"] = unsignedInteger(exclusiveGroup);
    object["P"] = picojson::value(samplePath);
    object["i"] = picojson::value(reverse);
    value = picojson::value(std::move(object));
}

// A value that is not an object leaves the region untouched. Past that check a bad member does not
// fail the read; heldOnRead records a transpose or root key that had to be changed.
bool Region::setState(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;
    lowNote = MIDINote(low8(value, "l"));
    // Without "L" or "V" the upper limits are built from 0, not from 127.
    highNote = MIDINote(low8(value, "L"));
    lowVelocity = MIDIVelocity(low8(value, "v"));
    highVelocity = MIDIVelocity(low8(value, "V"));
    heldOnRead = 0;
    transpose = low32(value, "t", 0);
    if (transpose > kMaxTranspose || transpose < -kMaxTranspose) {
        transpose = std::clamp(transpose, -kMaxTranspose, kMaxTranspose);
        heldOnRead |= kTransposeHeld;
    }
    fineTune = low32(value, "f", 0);

    // "dB" (any number), else the older integer "d", as written: what plays is bounded where
    // the map's, the region's and the sample's gains meet (SampleGain.h). A value whose linear
    // gain is not finite reads as 0 dB.
    gainDB = 0.0f;
    double db = 0.0;
    int64_t oldDb = 0;
    const picojson::value* member = Halvern::jsonMember(value, "dB");
    // "d" is tried only when "dB" is missing or not a number. A numeric "dB" that is not usable
    // leaves 0 dB even if "d" is present.
    if (member != nullptr && Halvern::jsonReadDouble(*member, db)) {
        if (isUsableGainDb(db))
            gainDB = static_cast<float>(db);
    } else if (regionJsonReadInteger(value, "d", oldDb) && isUsableGainDb(static_cast<double>(oldDb))) {
        gainDB = static_cast<float>(oldDb);
    }
    // Derived after both keys were tried, so the linear gain matches whichever decibel value was
    // kept.
    gain = gainOfDecibels(gainDB);

    pan = low32(value, "c", 50);
    loopIndex = low32(value, "li", -1);
    int64_t key = 0;
    if (regionJsonReadInteger(value, "rk", key)) {
        rootKey = static_cast<int32_t>(static_cast<uint32_t>(key));
        // -1 is accepted as it is. Other values outside 0..127 become -1 instead of the nearest
        // key, so 200 gives -1 and sets the flag.
        if (rootKey < -1 || rootKey > 127) {
            rootKey = -1;
            heldOnRead |= kRootKeyHeld;
        }
    } else {
        rootKey = -1;
        // Without "rk", "t" counts with the opposite sign: 5 is stored as -5. The clamp above has
        // symmetric limits, so the negated value stays within them.
        transpose = static_cast<int32_t>(0u - static_cast<uint32_t>(transpose));
    }
    start = low32(value, "S", 0);
    end = low32(value, "E", 0);
    startSlice = low32(value, "SS", 0);
    endSlice = low32(value, "SE", 0);
    trigger = low32(value, "g", 0);
    roundRobinGroup = "None";
    Halvern::jsonGetString(value, "rr", roundRobinGroup);
    exclusiveGroup = low32(value, "x", 0);
    std::string path;
    // With no project given, setSamplePath stores the path and marks the region for reload but
    // looks up no metadata; resolve does that later. A "p" value of "kick.wav" becomes
    // "samples/kick.wav".
    if (Halvern::jsonGetString(value, "P", path))
        setSamplePath(path, nullptr);
    else if (Halvern::jsonGetString(value, "p", path))
        setSamplePath("samples/" + path, nullptr);
    reverse = false;
    Halvern::jsonGetBool(value, "i", reverse);
    // Cleared even when a value was held; heldOnRead alone tells the caller of that.
    modified = false;
    return true;
}

} // namespace Dvk::Sampler
