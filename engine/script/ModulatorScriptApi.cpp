/*
 * Lets scripts read a modulator's outputs and inspect, edit, request or remove its modulation
 * links. Calls that take a link index pass it through checkedLink first, so a bad index ends in a
 * script error before the link model is touched. Amount, range and enabled state are written
 * directly on the modulator, while creating and removing links only raises events on the
 * instrument's hub and leaves the work to whoever listens. Without an instrument or a hub, those
 * events are skipped.
 */
#include "engine/script/ModulatorScriptApi.h"

#include <string>

#include "engine/model/DvkModulator.h"
#include "engine/model/DvkModulatorEvents.h"
#include "engine/script/ScriptContextMembers.h"

namespace Dvk {

namespace {

// Null when the modulator has no instrument or the instrument has no hub, so callers must test the
// result before raising an event.
ModulatorEvents* eventsOf(DvkModulator& modulator) {
    InstrumentServices* instrument = modulator.getInstrument();
    return instrument != nullptr ? instrument->getModulatorEvents() : nullptr;
}

// The link index, checked.
int32_t checkedLink(DvkModulator& modulator, int32_t index) {
    // With three links, 0 to 2 pass while -1 and 3 throw. The index comes back unchanged, which
    // lets callers wrap the check around the argument of the real call.
    if (!modulator.getLinks().isValidIndex(index)) {
        throw ScriptMemberError(DUK_ERR_RANGE_ERROR, "Link index out of range");
    }
    return index;
}

float getModulatorOutput(duk_context*, DvkModulator& modulator, int32_t output) {
    return modulator.getOutputValue(output);
}

int32_t getNumLinks(duk_context*, DvkModulator& modulator) {
    return modulator.getNumLinks();
}

void enableLink(duk_context*, DvkModulator& modulator, int32_t index, bool enabled) {
    modulator.setLinkEnabled(checkedLink(modulator, index), enabled);
}

bool isLinkEnabled(duk_context*, DvkModulator& modulator, int32_t index) {
    return modulator.getLinks().isLinkEnabled(checkedLink(modulator, index));
}

float getLinkAmount(duk_context*, DvkModulator& modulator, int32_t index) {
    return modulator.getLinks().getLinkAmount(checkedLink(modulator, index));
}

void setLinkAmount(duk_context*, DvkModulator& modulator, int32_t index, float amount) {
    modulator.setLinkAmount(checkedLink(modulator, index), amount);
}

int32_t getLinkSource(duk_context*, DvkModulator& modulator, int32_t index) {
    // The link model's own type for the source output is narrowed to the int32_t that the binding
    // hands to scripts.
    return static_cast<int32_t>(modulator.getLinks().getLinkSourceOutput(checkedLink(modulator, index)));
}

std::string getLinkTarget(duk_context*, DvkModulator& modulator, int32_t index) {
    return modulator.getLinks().getLinkUid(checkedLink(modulator, index));
}

int32_t getLinkTargetParameter(duk_context*, DvkModulator& modulator, int32_t index) {
    return static_cast<int32_t>(modulator.getLinks().getLinkParameter(checkedLink(modulator, index)));
}

float getLinkMin(duk_context*, DvkModulator& modulator, int32_t index) {
    return modulator.getLinks().getLinkMin(checkedLink(modulator, index));
}

float getLinkMax(duk_context*, DvkModulator& modulator, int32_t index) {
    return modulator.getLinks().getLinkMax(checkedLink(modulator, index));
}

void setLinkMin(duk_context*, DvkModulator& modulator, int32_t index, float value) {
    modulator.setLinkMin(checkedLink(modulator, index), value);
}

void setLinkMax(duk_context*, DvkModulator& modulator, int32_t index, float value) {
    modulator.setLinkMax(checkedLink(modulator, index), value);
}

void setLinkRange(duk_context*, DvkModulator& modulator, int32_t index, float min, float max) {
    // The check stands alone so that a bad index throws before either bound is written; its result
    // is the same index and can be dropped.
    checkedLink(modulator, index);
    modulator.setLinkMin(index, min);
    modulator.setLinkMax(index, max);
    // Raised after both writes, so a listener that reads the link sees the new minimum together
    // with the new maximum. The separate setters above raise nothing here.
    if (ModulatorEvents* events = eventsOf(modulator)) {
        events->linkRangeChanged.raise(&modulator, index);
    }
}

// The count afterwards whether or not a link was added (nobody may answer the request).
int32_t createLink(duk_context*, DvkModulator& modulator, int32_t output, std::string targetUid, int32_t parameter) {
    // The uid is resolved before anything is raised, so listeners get a module pointer that is not
    // null. An unknown uid gives -1, which cannot be confused with a count of 0.
    DvkPlugin* target = modulator.resolveModule(targetUid);
    if (target == nullptr) {
        return -1;
    }
    if (ModulatorEvents* events = eventsOf(modulator)) {
        // The event takes its arguments in another order than the script call: createLink(2, uid,
        // 5) raises target, 5, 2. Parameter and output are both int32_t, so the compiler would not
        // notice a swap.
        events->linkRequested.raise(&modulator, target, parameter, output);
    }
    // Read after the event has been raised, so a link that a listener adds during the call is
    // counted. A script can compare the result with numLinks from before to learn whether one was
    // added.
    return modulator.getNumLinks();
}

void removeLink(duk_context*, DvkModulator& modulator, int32_t index) {
    // The index is checked before the flag is read, so an index out of range throws, while a valid
    // link without the flag is passed over silently.
    if (!modulator.getLinks().getLinkX(checkedLink(modulator, index))) {
        return;
    }
    if (ModulatorEvents* events = eventsOf(modulator)) {
        events->linkRemovalRequested.raise(&modulator, index);
    }
}

std::string getOutputName(duk_context*, DvkModulator& modulator, int32_t output) {
    if (modulator.usesCustomOutputNames()) {
        std::string name = modulator.getCustomOutputName(output);
        // An empty custom name counts as not set and falls through to the built-in name below.
        if (!name.empty()) {
            return name;
        }
    }
    return modulator.getDefaultOutputName(output);
}

} // namespace

void registerModulatorScriptApi(duk_context* ctx) {
    using T = DvkModulator;
    registerScriptContextMethod<T>(ctx, &getModulatorOutput, "getModulatorOutput");
    registerScriptContextProperty<T>(ctx, &getNumLinks, nullptr, "numLinks");
    registerScriptContextMethod<T>(ctx, &enableLink, "enableLink");
    registerScriptContextMethod<T>(ctx, &isLinkEnabled, "isLinkEnabled");
    registerScriptContextMethod<T>(ctx, &getLinkAmount, "getLinkAmount");
    registerScriptContextMethod<T>(ctx, &setLinkAmount, "setLinkAmount");
    registerScriptContextMethod<T>(ctx, &getLinkSource, "getLinkSource");
    registerScriptContextMethod<T>(ctx, &getLinkTarget, "getLinkTarget");
    registerScriptContextMethod<T>(ctx, &getLinkTargetParameter, "getLinkTargetParameter");
    registerScriptContextMethod<T>(ctx, &getLinkMin, "getLinkMin");
    registerScriptContextMethod<T>(ctx, &getLinkMax, "getLinkMax");
    registerScriptContextMethod<T>(ctx, &setLinkMin, "setLinkMin");
    registerScriptContextMethod<T>(ctx, &setLinkMax, "setLinkMax");
    registerScriptContextMethod<T>(ctx, &setLinkRange, "setLinkRange");
    registerScriptContextMethod<T>(ctx, &createLink, "createLink");
    registerScriptContextMethod<T>(ctx, &removeLink, "removeLink");
    registerScriptContextMethod<T>(ctx, &getOutputName, "getOutputName");
    // registerModuleScriptApi makes this same link, so the modulator prototype ends up with the
    // module members whichever of the two runs first.
    ScriptPrototypeRegistry::setBaseClass<DvkPlugin, DvkModulator>(ctx);
}

} // namespace Dvk
