/*
 * Hosts a VST 2.4 effect record behind the interface that the wrapper and its voice call. A
 * factory function checks the record, opens it and notes its starting parameter values; after
 * that, requests go through the record's dispatcher, while parameter values and audio use its
 * direct function pointers. The object owns the record until its destructor closes it. Resume and
 * suspend share a flag with the destructor, so an effect still switched on is switched off before
 * it is closed.
 */
#include "engine/model/DvkVstToEffectWrapperAEffect.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "framework/core/Base64.h"

namespace Dvk {

std::unique_ptr<WrappedAEffect> WrappedAEffect::create(AEffect* effect, picojson::value description,
                                                       float sampleRate, int32_t maxBlockSize,
                                                       std::string& error) {
    if (effect == nullptr) {
        error = "no effect";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        // Nothing of an unknown record may be called, not even to close it.
        error = "not a VST 2.4 effect (magic)";
        return nullptr;
    }
    const char* problem = nullptr;
    // The first failed check wins, and the dispatcher comes first because the refusal below needs
    // it to close the record. Zero inputs are accepted, zero outputs are not.
    if (effect->dispatcher == nullptr)
        problem = "the effect has no dispatcher";
    else if (effect->processReplacing == nullptr)
        problem = "the effect has no replacing processing";
    else if (effect->getParameter == nullptr || effect->setParameter == nullptr)
        problem = "the effect has no parameter functions";
    else if (effect->numInputs < 0 || effect->numInputs > 2)
        problem = "the effect has more than two inputs";
    else if (effect->numOutputs < 1 || effect->numOutputs > 2)
        problem = "the effect needs one or two outputs";
    if (problem != nullptr) {
        error = fmt::format("cannot host the effect: {}", problem);
        if (effect->dispatcher != nullptr)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }

    // From here the destructor closes the effect, even if a later step throws. The constructor is
    // private, so make_unique could not call it.
    std::unique_ptr<WrappedAEffect> wrapped(new WrappedAEffect(effect, std::move(description)));
    wrapped->dispatch(effOpen);
    wrapped->dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    // A block size of 0 or less is sent as 1.
    wrapped->dispatch(effSetBlockSize, 0, std::max<VstIntPtr>(1, maxBlockSize));
    // Read after effOpen, before the host sets any parameter, so the values are the effect's own
    // starting ones.
    const int32_t count = wrapped->getNumParameters();
    wrapped->defaults.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        wrapped->defaults[static_cast<size_t>(i)] = wrapped->getParameter(i);
    return wrapped;
}

WrappedAEffect::WrappedAEffect(AEffect* effect, picojson::value description)
    : effect(effect), description(std::move(description)) {}

// The wrapper suspends a started effect before deleting it, so normally only effClose is sent
// here. The record must not be touched after that.
WrappedAEffect::~WrappedAEffect() {
    if (resumed)
        dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);  // the effect deletes itself
}

// An effect may call this while it is still being constructed, so the record argument is left
// unused.
VstIntPtr WrappedAEffect::hostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/,
                                       VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

VstIntPtr WrappedAEffect::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) const noexcept {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// The last byte is forced to zero, so an answer that fills the buffer still ends, at 255
// characters at most.
std::string WrappedAEffect::textRequest(VstInt32 opcode, int32_t index) const {
    char text[kTextBufferSize] = {};
    dispatch(opcode, index, 0, text);
    text[kTextBufferSize - 1] = '\0';
    return text;
}

int32_t WrappedAEffect::getNumOutputs() const noexcept {
    return std::clamp<int32_t>(effect->numOutputs, 1, 2);
}

int32_t WrappedAEffect::getNumParameters() const {
    return std::max<int32_t>(effect->numParams, 0);
}

// Bounded by the snapshot's size, not the record's present count.
float WrappedAEffect::getParameterDefault(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(defaults.size()) ? defaults[static_cast<size_t>(index)] : 0.0f;
}

std::string WrappedAEffect::getParameterName(int32_t index) const {
    return validIndex(index) ? textRequest(effGetParamName, index) : std::string();
}

std::string WrappedAEffect::getParameterDisplay(int32_t index, float value) const {
    if (!validIndex(index))
        return {};
    // Only an exact match may use the effect's own text, for example "-6.0" with label "dB" gives
    // "-6.0 dB".
    if (value == getParameter(index)) {
        std::string text = textRequest(effGetParamDisplay, index);
        const std::string label = textRequest(effGetParamLabel, index);
        if (!label.empty())
            text += " " + label;
        return text;
    }
    // The percentage is cut, not rounded: 0.756 gives "75 %". Clamping to 1e18 keeps the cast
    // within long long, and a NaN or infinite product shows "0 %".
    long long whole = 0;
    if (const float scaled = value * 100.0f; std::isfinite(scaled))
        whole = static_cast<long long>(std::clamp(static_cast<double>(std::trunc(scaled)), -1e18, 1e18));
    return fmt::format("{} %", whole);
}

void WrappedAEffect::setChunk(const std::string& text) {
    if ((effect->flags & effFlagsProgramChunks) == 0)
        return;
    std::string bytes = Halvern::decodeBase64(text);
    if (bytes.empty())
        return;
    // The pointer is valid only during this call, since the decoded bytes are freed on return.
    dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
}

std::string WrappedAEffect::getChunk() {
    if ((effect->flags & effFlagsProgramChunks) == 0)
        return {};
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0 || size > kMaxChunkSize)
        return {};
    // Encoding copies the data at once, so the effect's pointer is not kept.
    return Halvern::encodeBase64(data, static_cast<size_t>(size));
}

void WrappedAEffect::resume() {
    dispatch(effMainsChanged, 0, 1);
    resumed = true;
}

void WrappedAEffect::suspend() {
    dispatch(effMainsChanged, 0, 0);
    resumed = false;
}

float WrappedAEffect::getParameter(int32_t index) const noexcept {
    return validIndex(index) ? effect->getParameter(effect, index) : 0.0f;
}

void WrappedAEffect::setParameter(int32_t index, float value) noexcept {
    if (validIndex(index))
        effect->setParameter(effect, index, value);
}

void WrappedAEffect::processEvents(VstEvents* events) noexcept {
    if (events != nullptr)
        dispatch(effProcessEvents, 0, 0, events);
}

void WrappedAEffect::processReplacing(float** inputs, float** outputs, int32_t frames) noexcept {
    if (frames > 0)
        effect->processReplacing(effect, inputs, outputs, frames);
}

} // namespace Dvk
