#include "engine/gui/settings/IoPopupButton.h"

#include "engine/gui/settings/IoConfigPanel.h"
#include "engine/gui/settings/IoConfigReplies.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Dvk {

IoPopupButton::IoPopupButton(Halvern::VstPlugin* plugin) : WidgetWithMenu(2, nullptr, -1), plugin(plugin) {}

bool IoPopupButton::isMenuClick(const zorv::gui::CButtonState& buttons) const {
    return buttons.getButtonState() == zorv::gui::kRButton;
}

void IoPopupButton::fillMenu(Halvern::TreeStructureWithData<int>& tree) {
    tree.addItem(kResetAudioEngine, 0);
}

void IoPopupButton::onMenuItemSelected(const int&, const std::string&) {
    resetAudioEngine();
}

picojson::value IoPopupButton::requestSettings() const {
    // A text that does not parse leaves the empty object, never a half-read value: the host
    // would be sent back something it never gave.
    return IoConfig::parseReply(requestHostText(plugin, kDvkGetSettings)).value_or(picojson::value(picojson::object()));
}

void IoPopupButton::resetAudioEngine() const {
    sendSettingsObject(plugin, requestSettings());
}

void IoPopupButton::setPressed(bool pressed) {
    WidgetWithMenu::setPressed(pressed);
    if (pressed)
        return;
    zorv::gui::CFrame* frame = CView::getFrame();  // the view's frame, not the bitmap frame
    if (frame == nullptr)
        return;
    const picojson::value settings = requestSettings();
    auto* panel = new IoConfigPanel(plugin, settings);
    // The frame shows the panel; on a refusal nobody else holds it.
    if (!frame->setModalView(panel))
        panel->forget();
}

} // namespace Dvk
