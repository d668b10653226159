#pragma once
// The settings panel's buffer-size slider (style class "ioConfigPanel.bufferSize"): position p
// stands for 2^(5p + 6) frames made even (64 at 0, 512 at 0.6, 2048 at 1); the slider shows the
// size for its position while dragged and, only when the gesture ends on a size other than the
// stored "bufferSize" (an integer; 512 when absent or not above 0), stores it and sends the
// settings. A control-click resets it to 64.
//
// Threading: main (editor) thread only.

#include "engine/gui/settings/IoConfigWidget.h"
#include "framework/gui/Slider.h"

namespace Dvk {

class ioAudioBufferSizeSlider : public Halvern::Slider<ioAudioBufferSizeSliderClassName>, public IoConfigWidget {
public:
    ioAudioBufferSizeSlider(Halvern::VstPlugin* plugin, picojson::value* settings);

    int32_t currentBufferSize() const;
    void showBufferSize(float position);
    void setValueAndNotify(float value) override;
    void endEdit() override;
};

} // namespace Dvk
