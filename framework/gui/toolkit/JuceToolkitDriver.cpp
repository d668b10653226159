#include "framework/gui/toolkit/JuceToolkitDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/CVSTGUITimer.h"

namespace zorv::gui {

class JuceToolkitDriver::Ticker final : public juce::Timer {
public:
    explicit Ticker(CVSTGUITimer& timer) : timer(timer) {}
    void timerCallback() override { timer.fire(); }

private:
    CVSTGUITimer& timer;
};

namespace {

ToolkitDriver* installed = nullptr;

juce::MouseCursor juceCursor(CCursorType cursor) {
    switch (cursor) {
    case kCursorWait: return juce::MouseCursor::WaitCursor;
    case kCursorHSize: return juce::MouseCursor::LeftRightResizeCursor;
    case kCursorVSize: return juce::MouseCursor::UpDownResizeCursor;
    case kCursorSizeAll: return juce::MouseCursor::UpDownLeftRightResizeCursor;
    case kCursorNESWSize: return juce::MouseCursor::TopRightCornerResizeCursor;
    case kCursorNWSESize: return juce::MouseCursor::TopLeftCornerResizeCursor;
    case kCursorCopy: return juce::MouseCursor::CopyingCursor;
    case kCursorNotAllowed: return juce::MouseCursor::NoCursor;
    case kCursorHand: return juce::MouseCursor::PointingHandCursor;
    case kCursorDefault: break;
    }
    return juce::MouseCursor::NormalCursor;
}

} // namespace

ToolkitDriver& toolkitDriver() {
    static JuceToolkitDriver juceDriver;
    return installed != nullptr ? *installed : juceDriver;
}

void setToolkitDriver(ToolkitDriver* driver) {
    installed = driver;
}

JuceToolkitDriver::JuceToolkitDriver() = default;
JuceToolkitDriver::~JuceToolkitDriver() = default;

uint64_t JuceToolkitDriver::getMilliseconds() {
    return static_cast<uint64_t>(juce::Time::getMillisecondCounterHiRes());
}

void JuceToolkitDriver::startTimer(CVSTGUITimer* timer, uint32_t intervalMs) {
    auto& ticker = tickers[timer];
    if (ticker == nullptr)
        ticker = std::make_unique<Ticker>(*timer);
    ticker->startTimer(static_cast<int>(intervalMs));
}

void JuceToolkitDriver::stopTimer(CVSTGUITimer* timer) {
    tickers.erase(timer);
}

std::string JuceToolkitDriver::getClipboardText() {
    return juce::SystemClipboard::getTextFromClipboard().toStdString();
}

void JuceToolkitDriver::setClipboardText(const std::string& text) {
    juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text.c_str()));
}

void JuceToolkitDriver::setCursor(CFrame* frame, CCursorType cursor) {
    if (frame != nullptr)
        if (auto* component = frame->getWindowComponent())
            component->setMouseCursor(juceCursor(cursor));
}

} // namespace zorv::gui
