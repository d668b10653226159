#pragma once
// The settings panel against a scripted stand-alone host, off-screen: a plug-in object on the
// fake host with the scripted host's 'DVK?' answers, an editor frame of 400 x 300 (no window),
// a small test skin (the panel 300 x 200 centred at (50, 50), its boxes, slider, close button
// and the settings button as two-frame strips), menus recorded and answered by the scripted
// toolkit driver, and mouse presses with buttons and modifiers in frame coordinates.
//
// The widgets' style records live for the process once read; the fixture drops them before
// and after each test, so each test reads its own skin.
#include <gtest/gtest.h>

#include <picojson.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/gui/settings/IoAudioBufferSizeSlider.h"
#include "engine/gui/settings/IoAudioDevicesList.h"
#include "engine/gui/settings/IoAudioSampleRateSelector.h"
#include "engine/gui/settings/IoConfigPanel.h"
#include "engine/gui/settings/IoMidiInDevicesList.h"
#include "engine/gui/settings/IoPopupButton.h"
#include "engine/gui/settings/IoTempoEditor.h"
#include "framework/core/Cleanup.h"
#include "framework/core/JsonHelpers.h"
#include "framework/gui/CloseModalPanelButton.h"
#include "framework/gui/ModalObscurer.h"
#include "framework/gui/VstEditorFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "framework/gui/toolkit/VstVirtualKey.h"
#include "tests/framework/core/VstPluginTestSupport.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/DvkScriptedHost.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/gui/GoldenImage.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace zorv::test {

class SettingsPanelFixture : public BoxStyleFixture {
protected:
    // The frame's and the panel's geometry in the test skin (frame coordinates).
    static constexpr double kPanelLeft = 50, kPanelTop = 50;
    static constexpr double kBoxLeft = kPanelLeft + 20;
    static constexpr double kMidiY = kPanelTop + 30 + 12, kRateY = kPanelTop + 62 + 12, kDevicesY = kPanelTop + 94 + 12;
    static constexpr double kSliderY = kPanelTop + 126 + 10, kTempoY = kPanelTop + 158 + 12;
    static constexpr double kCloseX = kPanelLeft + 276 + 8, kCloseY = kPanelTop + 8 + 8;
    static constexpr double kButtonX = 4 + 10, kButtonY = 4 + 10;
    // The slider's active area (its handle range inset by 2).
    static constexpr double kSliderLeft = kBoxLeft + 2, kSliderWidth = 196;

    void SetUp() override {
        BoxStyleFixture::SetUp();
        useSkin("");
        std::filesystem::remove_all(description.dataFolder());
        std::filesystem::create_directories(description.dataFolder());
        plugin = std::make_unique<ProbePlugin>(FakeVstHost::callback(), nullptr, &description, parameters.get(), nullptr,
                                               clock.function());
        frame = new Halvern::VstEditorFrame(zorv::gui::CRect(0, 0, 400, 300), plugin.get());
    }
    void TearDown() override {
        if (frame != nullptr)
            frame->close();
        frame = nullptr;
        plugin.reset();
        dropRecords();
        BoxStyleFixture::TearDown();
    }

    // The test skin, with `extra` lines after it (the records read from the previous one go).
    void useSkin(const std::string& extra) {
        dropRecords();
        const std::string close = writeStrip("skin/close.png", 16, 16, zorv::gui::CColor(200, 40, 40, 255),
                                             zorv::gui::CColor(90, 10, 10, 255));
        const std::string button = writeStrip("skin/button.png", 20, 20, zorv::gui::CColor(40, 160, 60, 255),
                                              zorv::gui::CColor(10, 70, 20, 255));
        useStyle("ModalBackground.color=#00000080\n"
                 "ioConfigPanel.size=[300, 200]\n"
                 "ioConfigPanel.backgroundColor=#202830\n"
                 "ioConfigPanel.borderColor=#8090A0\n"
                 "ioConfigPanel.radius=8\n"
                 "ioConfigPanel.borderWidth=2\n"
                 "ioConfigPanel.closeButton.backgroundBitmap=" + close + "\n"
                 "ioConfigPanel.closeButton.position=[276, 8]\n"
                 "ioConfigBox.size=[200, 24]\n"
                 "ioConfigBox.backgroundColor=#303C48\n"
                 "ioConfigBox.borderColor=#607080\n"
                 "ioConfigBox.foregroundColor=#E0E0E0\n"
                 "ioConfigBox.font=DejaVuSans-12\n"
                 "ioConfigBox.hasHover=false\n"
                 "ioConfigPanel.midiInDevicesList.template=ioConfigBox\n"
                 "ioConfigPanel.midiInDevicesList.position=[20, 30]\n"
                 "ioConfigPanel.sampleRate.template=ioConfigBox\n"
                 "ioConfigPanel.sampleRate.position=[20, 62]\n"
                 "ioConfigPanel.audioDevicesList.template=ioConfigBox\n"
                 "ioConfigPanel.audioDevicesList.position=[20, 94]\n"
                 "ioConfigPanel.bufferSize.position=[20, 126]\n"
                 "ioConfigPanel.bufferSize.size=[200, 20]\n"
                 "ioConfigPanel.bufferSize.handleSize=[10, 20]\n"
                 "ioConfigPanel.bufferSize.hasHover=false\n"
                 "ioConfigPanel.bufferSize.borderColor=#607080\n"
                 "ioConfigPanel.bufferSize.backgroundColor=#303C48\n"
                 "ioConfigPanel.bufferSize.fillColor=#4080C0\n"
                 "ioConfigPanel.bufferSize.handleBorderColor=#E0E0E0\n"
                 "ioConfigPanel.bufferSize.handleBackgroundColor=#A0A0A0\n"
                 "ioConfigPanel.bufferSize.textColor=#FFFFFF\n"
                 "ioConfigPanel.bufferSize.textAlign=right\n"
                 "ioConfigPanel.bufferSize.font=DejaVuSans-12\n"
                 "ioConfigPanel.tempo.template=ioConfigBox\n"
                 "ioConfigPanel.tempo.position=[20, 158]\n"
                 "ioConfigPanel.tempo.size=[80, 24]\n"
                 "ioPopupButton.backgroundBitmap=" + button + "\n"
                 "ioPopupButton.position=[4, 4]\n"
                 "ioPopupButton.hasHover=false\n" + extra);
    }
    // A strip of two frames of w x h: `top` above `bottom`.
    std::string writeStrip(const std::string& relative, int w, int h, const zorv::gui::CColor& top,
                           const zorv::gui::CColor& bottom) {
        const std::string path = temp.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        zorv::gui::CBitmap bitmap(w, 2 * h);
        bitmap.getImage().clear({0, 0, w, h}, juce::Colour(top.red, top.green, top.blue, top.alpha));
        bitmap.getImage().clear({0, h, w, h}, juce::Colour(bottom.red, bottom.green, bottom.blue, bottom.alpha));
        EXPECT_TRUE(bitmap.writePng(path));
        return path;
    }

    // The host's 'dvk4' text (the settings object) and its device lists.
    void hostSettings(const std::string& text) { dvk.texts[kDvkGetSettings] = text; }
    void hostMidi(const std::string& text) { dvk.texts[kDvkListMidiInputs] = text; }
    void hostDevices(const std::string& text) { dvk.texts[kDvkListAudioDevices] = text; }

    // The settings button added to the frame, as the front end adds it.
    Dvk::IoPopupButton* addButton() {
        button = new Dvk::IoPopupButton(plugin.get());
        frame->addView(button);
        return button;
    }
    // Opens the panel with a left click on the settings button; the open panel (none: null).
    Dvk::IoConfigPanel* openPanel() {
        if (button == nullptr)
            addButton();
        click(kButtonX, kButtonY);
        return panel();
    }
    Dvk::IoConfigPanel* panel() const { return dynamic_cast<Dvk::IoConfigPanel*>(frame->getModalView()); }
    // The panel's child of type T (null when there is none).
    template <typename T>
    T* child() const {
        Dvk::IoConfigPanel* open = panel();
        for (int32_t i = 0; open != nullptr && i < open->getNbViews(); ++i)
            if (auto* view = dynamic_cast<T*>(open->getView(i)))
                return view;
        return nullptr;
    }

    // A press and its release at (x, y) in frame coordinates.
    void click(double x, double y, int32_t buttons = zorv::gui::kLButton) {
        zorv::gui::CPoint p(x, y);
        frame->onMouseDown(p, buttons);
        zorv::gui::CPoint q(x, y);
        frame->onMouseUp(q, buttons);
    }
    void press(double x, double y, int32_t buttons = zorv::gui::kLButton) {
        zorv::gui::CPoint p(x, y);
        frame->onMouseDown(p, buttons);
    }
    void move(double x, double y, int32_t buttons = zorv::gui::kLButton) {
        zorv::gui::CPoint p(x, y);
        frame->onMouseMoved(p, buttons);
    }
    void release(double x, double y, int32_t buttons = zorv::gui::kLButton) {
        zorv::gui::CPoint p(x, y);
        frame->onMouseUp(p, buttons);
    }
    void key(VstInt32 character, unsigned char virt = 0) {
        VstKeyCode code{character, virt, 0};
        frame->onKeyDown(code);
    }

    // The texts of the last shown menu's first level, and its outline.
    std::string lastMenu() const { return driver.shownMenus.empty() ? "" : driver.shownMenus.back().outline; }

    // The settings objects sent with 'dvk5', parsed.
    std::vector<picojson::value> sentObjects() const {
        std::vector<picojson::value> list;
        for (const std::string& text : dvk.applied()) {
            picojson::value value;
            EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
            list.push_back(value);
        }
        return list;
    }
    picojson::value lastSent() const {
        const auto list = sentObjects();
        return list.empty() ? picojson::value() : list.back();
    }

    // The frame drawn off-screen.
    zorv::gui::SharedPointer<zorv::gui::CBitmap> render() {
        auto context = zorv::gui::COffscreenContext::create(frame, 400, 300);
        frame->render(context.get(), zorv::gui::CRect(0, 0, 400, 300));
        context->endDraw();
        return zorv::gui::SharedPointer<zorv::gui::CBitmap>(context->getBitmap());
    }

    static void dropRecords();

    FakeVstHost host;
    DvkScriptedHost dvk{host};
    ScriptedToolkitDriver driver;
    TestPluginDescription description;
    std::unique_ptr<Halvern::JsonParametersDescription> parameters = makeTestParameters();
    TestClock clock;
    std::unique_ptr<ProbePlugin> plugin;
    Halvern::VstEditorFrame* frame = nullptr;
    Dvk::IoPopupButton* button = nullptr;
};

inline void SettingsPanelFixture::dropRecords() {
    // The boxes' and the slider's records follow the style sheet (ScaledStyle.h); the obscurer's
    // colour is read once per process.
    if (auto* record = Halvern::existingSingleton<Halvern::ModalObscurer::Properties>())
        Halvern::IExecutionner::cleanup(record);
}

} // namespace zorv::test
