/*
 * Supplies the default behaviour that processors inherit: parameter storage, lookup by id, silence
 * on request and observer notices. setParameterTable has to run first, because it creates the
 * value array; until then reads give 0 and writes are refused. A set value passes from
 * setParameter to storeParameter, which checks it, stores it and then tells the observer. The
 * processor owns the value array and the observer, but only points to its table, stream and
 * parent.
 */
#include "dsp/core/base/Q6Processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

// ---- owner ------------------------------------------------------------------------------

xrDSP_Parent::~xrDSP_Parent() = default;

bool xrDSP_Parent::setProperty(uint64_t, const void*, int64_t) { return false; }

bool xrDSP_Parent::hasPropertyChanged(uint64_t) { return true; }

const void* xrDSP_Parent::getProperty(uint64_t, int64_t& size) {
    size = 0;
    return nullptr;
}

// A plain owner has no children of its own: it hands a child's parameter to the child itself
// and ignores a null child. Containers override both hooks to route parameters.
void xrDSP_Parent::setChildParameter(xrDSP* child, int64_t index, float value) {
    if (child != nullptr && index >= 0 && index < child->getCount(1))
        child->setParameter(index, value);
}

// Forwards through the virtual call, so a container that overrides only setChildParameter gets
// both routes.
void xrDSP_Parent::setChildParameterAlt(xrDSP* child, int64_t index, float value) {
    setChildParameter(child, index, value);
}

xrObserver::~xrObserver() = default;

// ---- processor --------------------------------------------------------------------------

xrDSP::xrDSP(xrDSP_Parent* parent_, xrStreamInfo* stream_) noexcept : parent(parent_), stream(stream_) {}

xrDSP::~xrDSP() {
    delete[] values;
    delete observer;
}

// The observer is told while the object is still whole; the destructor then deletes the observer
// too. The object must come from `new`, and nobody may use it after this call.
void xrDSP::release() {
    if (observer != nullptr)
        observer->notify(this, xrObserver::Released, -1, nullptr, 0, 0.0f);
    delete this;
}

// A null stream keeps the one already set.
bool xrDSP::prepare(xrStreamInfo* stream_) {
    if (stream_ != nullptr)
        stream = stream_;
    return true;
}

void xrDSP::update(int, double) {}

// Without the status bit the outputs stay untouched. The bit is cleared before the frame and
// channel checks, so the request counts as handled even with no frames or no stream. Other bits
// survive: status 6 becomes 2. With offset 32 and 64 frames, samples 32 to 95 are zeroed.
void xrDSP::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (status == nullptr || (*status & 4u) == 0)
        return;
    *status &= ~uint64_t{4};
    const int channels = stream != nullptr ? std::min(stream->numOutputs, 6) : 0;
    if (frames <= 0)
        return;
    for (int c = 0; c < channels; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
}

void xrDSP::processFrame(float**, float**) noexcept {}

bool xrDSP::processEvent(const void*) { return false; }

bool xrDSP::processEventOnBus(const void* event, int) { return processEvent(event); }

void xrDSP::idle() {
    if (observer != nullptr)
        observer->idle();
}

// Selectors other than 0 (listed rows) and 1 (all parameters) answer 0.
int64_t xrDSP::getCount(int selector) const noexcept {
    if (selector == 0)
        return entryCount;
    if (selector == 1)
        return valueCount;
    return 0;
}

// Starts at the hint and wraps round, so a good hint is found at once and a poor one still finds
// the id: with 8 values and hint 5 the order is 5, 6, 7, 0 to 4. A hint out of range starts at 0.
// With duplicate ids the first one met in this order wins.
int xrDSP::findParameter(const char* id, int hint) const noexcept {
    if (id == nullptr)
        return -1;
    const int64_t start = (hint >= 0 && hint < valueCount) ? hint : 0;
    for (int64_t n = 0; n < valueCount; ++n) {
        const int64_t index = (start + n) % valueCount;
        const xrParameterEntry* row = getParameterInfo(index);
        if (row != nullptr && row->id != nullptr && std::strcmp(row->id, id) == 0)
            return static_cast<int>(index);
    }
    return -1;
}

void xrDSP::setParameter(int64_t index, float value) noexcept {
    storeParameter(index, value);
}

// Hosts and scripts pass indices and values straight through: an index outside the value array
// or a value that is not a number would otherwise land past the array or poison every value the
// effect derives from it, so both are dropped here, before any effect sees them.
bool xrDSP::storeParameter(int64_t index, float value) noexcept {
    if (!hasParameter(index) || !std::isfinite(value))
        return false;
    values[index] = value;
    // Sent after the store, so an observer that reads the parameter back gets the new value.
    // Setting an equal value notifies as well.
    if (observer != nullptr)
        observer->notify(this, xrObserver::ParameterSet, index, nullptr, 0, value);
    return true;
}

int xrDSP::getParameterGroup(int64_t index) const noexcept {
    const xrParameterEntry* row = getParameterInfo(index);
    return row != nullptr ? row->group : 0;
}

float xrDSP::getParameter(int64_t index) const noexcept {
    return hasParameter(index) ? values[index] : 0.0f;
}

// Writes the array directly, so the observer hears nothing of these changes. The table must hold
// at least valueCount rows, not just the listed ones.
void xrDSP::loadDefaults() noexcept {
    if (table == nullptr)
        return;
    for (int64_t i = 0; i < valueCount; ++i)
        values[i] = table[i].defaultValue;
}

bool xrDSP::isDependentParameter(int64_t) const noexcept { return false; }

const xrParameterEntry* xrDSP::getParameterInfo(int64_t index) const noexcept {
    return table != nullptr && hasParameter(index) ? table + index : nullptr;
}

bool xrDSP::isParameterUnused(int64_t) const noexcept { return false; }

void xrDSP::setMute(bool) {}

// The array is created on the first call and kept, so a later table must not bring more values
// than the first. It has at least one element and starts at zero, which is what a value keeps if
// its row is null.
void xrDSP::setParameterTable(const xrParameterEntry* table_, int64_t entryCount_, int64_t valueCount_) {
    table = table_;
    entryCount = entryCount_;
    valueCount = valueCount_;
    if (values == nullptr)
        values = new float[static_cast<std::size_t>(std::max<int64_t>(valueCount, 1))]();
    for (int64_t i = 0; i < valueCount; ++i)
        if (const xrParameterEntry* row = getParameterInfo(i))
            values[i] = row->defaultValue;
}

// Like loadDefaults, this does not notify the observer.
void xrDSP::loadDefault(int64_t index) noexcept {
    if (const xrParameterEntry* row = getParameterInfo(index))
        values[index] = row->defaultValue;
}

void xrDSP::setObserver(xrObserver* observer_) {
    // Setting the same observer again must do nothing, or the delete below would leave the member
    // pointing to a destroyed object. Passing null removes the current observer.
    if (observer_ == observer)
        return;
    delete observer;
    observer = observer_;
}

} // namespace Vantor::Q6Z
