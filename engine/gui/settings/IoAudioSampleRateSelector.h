#pragma once
// The settings panel's sample-rate box (style class "ioConfigPanel.sampleRate"): shows the
// stored "sampleRate" (an integer; 44100 when absent) and a left click pops up the six rates
// 44100, 48000, 88200, 96000, 176400 and 192000, the stored one checked and those the current
// audio device does not offer disabled (all of them until the device list hands over its rates).
// Choosing one shows it, stores it and sends the settings, also when it did not change.
//
// `setOfferedSampleRates` (from the audio device list): the rates of the current device; when
// the stored rate is not among them the box falls back to 44100 at once (stores and sends it),
// even when 44100 is not offered either.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <vector>

#include "engine/gui/settings/IoConfigWidget.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/TreeStructure.h"
#include "framework/gui/WidgetWithMenu.h"

namespace Dvk {

class IoAudioSampleRateSelector
    : public Halvern::WidgetWithMenu<Halvern::TextVectorBox<ioAudioSampleRateClassName>, int,
                                     Halvern::TreeStructureWithData<int>>,
      public IoConfigWidget {
public:
    static constexpr int32_t sampleRateChoices[6] = {44100, 48000, 88200, 96000, 176400, 192000};

    IoAudioSampleRateSelector(Halvern::VstPlugin* plugin, picojson::value* settings);

    int32_t currentSampleRate() const;
    void setOfferedSampleRates(const std::vector<int64_t>& rates);
    const std::vector<int64_t>& getOfferedSampleRates() const { return offeredSampleRates; }

    void fillMenu(Halvern::TreeStructureWithData<int>& tree) override;
    void onMenuItemSelected(const int& value, const std::string& text) override;
    int32_t getCheckedMenuIndex(const Halvern::TreeStructureWithData<int>& tree) override;

private:
    bool isOffered(int64_t rate) const;

    std::vector<int64_t> offeredSampleRates;
};

} // namespace Dvk
