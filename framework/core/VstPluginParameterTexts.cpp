// Halvern::VstPlugin: parameter names, labels and display texts, in the interface's 8-byte form
// and through the 'dvk6' request in the size of the caller's buffer; step counts through 'dvk7'.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/core/VstPlugin.h"

namespace Halvern {

namespace {

bool isContinuationByte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// Copies at most capacity - 1 bytes of `text` and a NUL into `buffer`; a cut falls on the start
// of a UTF-8 character, so the copy stays valid UTF-8.
void copyBounded(char* buffer, size_t capacity, const std::string& text) noexcept {
    if (buffer == nullptr || capacity == 0)
        return;
    size_t n = std::min(text.size(), capacity - 1);
    if (n < text.size())
        while (n > 0 && isContinuationByte(text[n]))
            --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace

std::string VstPlugin::getParameterNameText(VstInt32 index) {
    return parametersDescription != nullptr ? parametersDescription->getParameterName(index) : std::string();
}

std::string VstPlugin::getParameterLabelText(VstInt32) {
    return {};
}

std::string VstPlugin::getParameterDisplayText(VstInt32 index, const float* value) {
    const float scaled = (value != nullptr ? *value : getParameter(index)) * 100.0f;
    int32_t percent = 0;
    if (std::isfinite(scaled))
        percent = static_cast<int32_t>(std::clamp(scaled, -9999999.0f, 9999999.0f));
    return fmt::format("{:03d}", percent);
}

bool VstPlugin::parseParameterText(VstInt32, const std::string&, float&) {
    return false;
}

void VstPlugin::getParameterName(VstInt32 index, char* text) {
    copyBounded(text, kVstMaxParamStrLen, getParameterNameText(index));
}

void VstPlugin::getParameterLabel(VstInt32 index, char* text) {
    copyBounded(text, kVstMaxParamStrLen, getParameterLabelText(index));
}

void VstPlugin::getParameterDisplay(VstInt32 index, char* text) {
    copyBounded(text, kVstMaxParamStrLen, getParameterDisplayText(index, nullptr));
}

VstIntPtr VstPlugin::answerParameterTextRequest(DvkParameterTextRequest* request) {
    if (request == nullptr || request->text == nullptr || request->capacity < 1 || request->index < 0 ||
        request->index >= getNumParams())
        return 0;
    const auto capacity = static_cast<size_t>(request->capacity);
    switch (request->opcode) {
    case effGetParamName: copyBounded(request->text, capacity, getParameterNameText(request->index)); break;
    case effGetParamLabel: copyBounded(request->text, capacity, getParameterLabelText(request->index)); break;
    case effGetParamDisplay: {
        const float value = request->value;
        copyBounded(request->text, capacity,
                    getParameterDisplayText(request->index, request->ofValue != 0 ? &value : nullptr));
        break;
    }
    case effString2Parameter: {
        // The text is read up to its NUL, but never past the caller's buffer.
        const std::string typed(request->text, strnlen(request->text, capacity));
        float value = 0.0f;
        if (!parseParameterText(request->index, typed, value) || !std::isfinite(value))
            return 0;
        request->value = value;
        break;
    }
    default: return 0;
    }
    return kDvkAnswer;
}

int32_t VstPlugin::getParameterStepCount(VstInt32 /*index*/) {
    return 0;
}

VstIntPtr VstPlugin::answerParameterStepsRequest(DvkParameterStepsRequest* request) {
    if (request == nullptr || request->index < 0 || request->index >= getNumParams())
        return 0;
    const int32_t steps = getParameterStepCount(request->index);
    request->numSteps = steps > 1 ? steps : 0;
    return kDvkAnswer;
}

} // namespace Halvern
