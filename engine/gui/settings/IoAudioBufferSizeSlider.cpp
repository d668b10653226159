/*
 * Keeps a slider position and the stored buffer size in step. The constructor turns the stored
 * size into a position, a value change only rewrites the text, and the end of the gesture turns
 * the position back into a size to store and send.
 */
#include "engine/gui/settings/IoAudioBufferSizeSlider.h"

#include <string>

#include "engine/gui/settings/IoConfigReplies.h"

namespace Dvk {

ioAudioBufferSizeSlider::ioAudioBufferSizeSlider(Halvern::VstPlugin* plugin, picojson::value* settings)
    : Slider(nullptr, -1, 0), IoConfigWidget(plugin, settings) {
    const float position = IoConfig::positionForSize(currentBufferSize());
    setValue(position);
    showBufferSize(position);
}

int32_t ioAudioBufferSizeSlider::currentBufferSize() const {
    // A size of 0 or below has no position on the slider: it counts as absent.
    const int32_t size = settingInteger("bufferSize", IoConfig::kDefaultBufferSize);
    return size > 0 ? size : IoConfig::kDefaultBufferSize;
}

void ioAudioBufferSizeSlider::showBufferSize(float position) {
    setText(std::to_string(IoConfig::sizeForPosition(position)));
    invalid();
}

void ioAudioBufferSizeSlider::setValueAndNotify(float value) {
    Slider::setValueAndNotify(value);
    showBufferSize(value);
}

void ioAudioBufferSizeSlider::endEdit() {
    Slider::endEdit();
    const int32_t size = IoConfig::sizeForPosition(getValue());
    // Sizes are compared, not positions: many positions give the same even size, and a drag
    // between them must not send.
    if (size == currentBufferSize())
        return;
    setSetting("bufferSize", picojson::value(static_cast<int64_t>(size)));
    sendSettings();
}

} // namespace Dvk
