/*
 * Shows alerts and questions one at a time as a box drawn over the editor. Entries wait in a queue
 * whose front is the one shown: notes join at the back, questions at the front. Each change to the
 * queue goes through changed, which sets the visibility and requests a redraw; draw then lays out
 * the box and records the button rectangles that onMouseDown tests. A choice by mouse or key
 * reaches chooseShown, which answers the question, if there is one, and moves on to the next
 * entry. While an entry is waiting, the view takes mouse, wheel and key input.
 */
#include "engine/gui/EditorAlertView.h"

#include <algorithm>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/VstVirtualKey.h"

namespace Dvk {

using zorv::gui::CColor;
using zorv::gui::CPoint;
using zorv::gui::CRect;

namespace {

constexpr CColor kShade{0, 0, 0, 150};
constexpr CColor kBoxColor{34, 37, 44};
constexpr CColor kBorderColor{240, 190, 90};
constexpr CColor kTitleColor{236, 236, 236};
constexpr CColor kTextColor{214, 216, 222};
constexpr CColor kButtonColor{62, 68, 80};
constexpr CColor kDefaultButtonColor{92, 104, 124};

// Sizes at scale 1; the editor's scale multiplies them, as it does the panel's.
constexpr double kBoxWidth = 460.0;
constexpr double kPadding = 16.0;
constexpr double kTitleSize = 16.0;
constexpr double kTextSize = 13.0;
constexpr double kLineHeight = 19.0;
constexpr double kButtonWidth = 92.0;
constexpr double kButtonHeight = 28.0;
constexpr size_t kMaxLines = 12;
// Limits waiting notes only; questions are not counted, so a flood of notes cannot keep one out.
constexpr size_t kMaxNotes = 16;

double editorScale() {
    const float scale = Halvern::GuiProperties::getScale();
    return scale > 0.0f ? static_cast<double>(scale) : 1.0;
}

} // namespace

PanelQuestion::PanelQuestion(std::string titleText, std::string messageText, std::vector<std::string> buttonTexts)
    : title(std::move(titleText)),
      message(std::move(messageText)),
      buttons(std::move(buttonTexts)) {}

// An index outside the buttons, such as the -1 sent for Escape, ends the question but leaves
// answer as it was.
void PanelQuestion::choose(int32_t index) {
    if (index >= 0 && index < static_cast<int32_t>(buttons.size()))
        answer = index;
    shown = false;
}

EditorAlertView::EditorAlertView(const CRect& size)
    : CView(size),
      titleFont(
          zorv::gui::makeOwned<zorv::gui::CFontDesc>(std::string(), kTitleSize * editorScale(), zorv::gui::kBoldFace)),
      textFont(zorv::gui::makeOwned<zorv::gui::CFontDesc>(std::string(), kTextSize * editorScale())) {
    setAutosizeFlags(zorv::gui::kAutosizeAll);
    setVisible(false);
}

EditorAlertView::~EditorAlertView() {
    // A question still waiting ends unanswered when its frame goes.
    for (Entry& entry : entries)
        if (entry.question != nullptr)
            entry.question->hide();
}

// The result is never empty, so button 0, which Return picks, exists for each note. Buttons of the
// request count only for ShowAlert, and withCancel only for MessageBox.
std::vector<std::string> EditorAlertView::buttonsOf(const Halvern::AlertRequest& request) {
    if (request.kind == Halvern::AlertRequest::Kind::ShowAlert && !request.buttons.empty())
        return request.buttons;
    if (request.kind == Halvern::AlertRequest::Kind::MessageBox && request.withCancel)
        return {"OK", "Cancel"};
    return {"OK"};
}

void EditorAlertView::show(const Halvern::AlertRequest& request) {
    size_t notes = 0;
    for (const Entry& entry : entries)
        notes += entry.question == nullptr ? 1 : 0;
    if (notes >= kMaxNotes)
        return; // a flood of alerts: the log has every one of them
    entries.push_back({request.title, request.message, buttonsOf(request), nullptr});
    changed();
}

// A question goes in front of everything waiting, including an earlier question, which returns
// once this one is closed. The entry copies the texts but keeps the raw pointer, so the question
// must outlive its entry or be taken out with forget first.
void EditorAlertView::ask(PanelQuestion* question) {
    entries.push_front({question->getTitle(), question->getMessage(), question->getButtons(), question});
    changed();
}

// Notes are stored with a null question, so passing null here would remove every note.
void EditorAlertView::forget(PanelQuestion* question) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [question](const Entry& entry) { return entry.question == question; }),
                  entries.end());
    changed();
}

// Hands over the waiting notes in order and leaves the questions. Each comes back as ShowAlert
// whatever its first kind, because buttonsOf keeps the given buttons for that kind: a message box
// with OK and Cancel still has both when the request is shown again.
std::vector<Halvern::AlertRequest> EditorAlertView::takeNotes() {
    std::vector<Halvern::AlertRequest> notes;
    for (const Entry& entry : entries) {
        if (entry.question != nullptr)
            continue;
        Halvern::AlertRequest request;
        request.kind = Halvern::AlertRequest::Kind::ShowAlert;
        request.title = entry.title;
        request.message = entry.message;
        request.buttons = entry.buttons;
        notes.push_back(request);
    }
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& entry) { return entry.question == nullptr; }),
        entries.end());
    changed();
    return notes;
}

std::string EditorAlertView::shownTitle() const {
    return entries.empty() ? std::string() : entries.front().title;
}

std::string EditorAlertView::shownMessage() const {
    return entries.empty() ? std::string() : entries.front().message;
}

CRect EditorAlertView::buttonRect(size_t index) const {
    return index < buttonRects.size() ? buttonRects[index] : CRect();
}

void EditorAlertView::chooseShown(int32_t index) {
    if (entries.empty())
        return;
    // The question is answered before pop_front, which destroys the entry holding its pointer. A
    // note has nobody to tell and is just dismissed.
    if (entries.front().question != nullptr)
        entries.front().question->choose(index);
    entries.pop_front();
    changed();
}

void EditorAlertView::changed() {
    // The rectangles belong to the entry drawn last. Cleared here, they cannot turn a press made
    // before the next draw into a choice on the new entry.
    buttonRects.clear();
    setVisible(!entries.empty());
    invalid();
}

// Breaks the text at newlines, then fills each line with words until the next would exceed the
// width, measured in the context's current font. A single word wider than the box is not split and
// gets a line of its own. Empty text yields one empty line, and a trailing newline adds one. The
// kMaxLines test comes before each paragraph, not before each line.
std::vector<std::string> EditorAlertView::wrap(zorv::gui::CDrawContext* context, const std::string& text,
                                               double width) const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < kMaxLines) {
        // Without a further newline, find returns npos, the largest size_t, so the minimum is the
        // end of the text.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t next = paragraph.find(' ', at);
            next = next == std::string::npos ? paragraph.size() : next;
            const std::string word = paragraph.substr(at, next - at);
            const std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && context->getStringWidth(longer) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            at = next + 1;
        }
        lines.push_back(line);
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return lines;
}

void EditorAlertView::draw(zorv::gui::CDrawContext* context) {
    if (entries.empty())
        return;
    const Entry& shown = entries.front();
    const CRect& area = getViewSize();
    const double scale = editorScale();
    context->setFillColor(kShade);
    context->drawRect(area, zorv::gui::kDrawFilled);

    const double padding = kPadding * scale, lineHeight = kLineHeight * scale;
    // At scale 1 an 800 wide view gives a box of 460 and a 400 wide one 368, which leaves 336 for
    // the text. The text font has to be set before wrap, since the measuring uses it.
    const double width = std::min(kBoxWidth * scale, area.getWidth() - 2 * padding);
    context->setFont(textFont.get());
    const std::vector<std::string> lines = wrap(context, shown.message, width - 2 * padding);
    // At scale 1 the height is 104.5 plus 19 for each line, so a one-line message gives 123.5.
    const double height = padding + lineHeight * 1.5 + lineHeight * static_cast<double>(lines.size()) + padding +
                          kButtonHeight * scale + padding;
    const double left = std::floor(area.left + (area.getWidth() - width) / 2);
    const double top = std::floor(area.top + (area.getHeight() - height) / 2);
    const CRect box(left, top, left + width, top + height);
    context->setFillColor(kBoxColor);
    context->setFrameColor(kBorderColor);
    context->setLineWidth(std::max(1.0, std::round(scale)));
    context->drawRect(box, zorv::gui::kDrawFilledAndStroked);

    double y = top + padding;
    context->setFont(titleFont.get());
    context->setFontColor(kTitleColor);
    context->drawString(shown.title, CRect(left + padding, y, box.right - padding, y + lineHeight),
                        zorv::gui::kLeftText);
    y += lineHeight * 1.5;
    context->setFont(textFont.get());
    context->setFontColor(kTextColor);
    for (const std::string& line : lines) {
        context->drawString(line, CRect(left + padding, y, box.right - padding, y + lineHeight), zorv::gui::kLeftText);
        y += lineHeight;
    }

    // The buttons at the bottom right, the first (the default) rightmost.
    buttonRects.assign(shown.buttons.size(), CRect());
    // Each step moves left by the button width plus a gap of 8. In a 460 wide box at scale 1 the
    // first button spans 352 to 444 and the second 252 to 344.
    double right = box.right - padding;
    const double buttonTop = box.bottom - padding - kButtonHeight * scale;
    for (size_t i = 0; i < shown.buttons.size(); ++i) {
        const CRect button(right - kButtonWidth * scale, buttonTop, right, buttonTop + kButtonHeight * scale);
        buttonRects[i] = button;
        context->setFillColor(i == 0 ? kDefaultButtonColor : kButtonColor);
        context->drawRect(button, zorv::gui::kDrawFilled);
        context->setFontColor(kTitleColor);
        context->drawString(shown.buttons[i], button, zorv::gui::kCenterText);
        right -= (kButtonWidth + 8.0) * scale;
    }
}

zorv::gui::CMouseEventResult EditorAlertView::onMouseDown(CPoint& where, const zorv::gui::CButtonState&) {
    if (entries.empty())
        return zorv::gui::kMouseEventNotHandled;
    for (size_t i = 0; i < buttonRects.size(); ++i) {
        if (buttonRects[i].pointInside(where)) {
            // This clears buttonRects through changed, so the loop must end here. The choice is
            // made on the press, without waiting for the release.
            chooseShown(static_cast<int32_t>(i));
            break;
        }
    }
    // A press anywhere else lands on the alert, never on the panel behind it.
    return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

zorv::gui::CMouseEventResult EditorAlertView::onMouseUp(CPoint&, const zorv::gui::CButtonState&) {
    return entries.empty() ? zorv::gui::kMouseEventNotHandled : zorv::gui::kMouseEventHandled;
}

zorv::gui::CMouseEventResult EditorAlertView::onMouseMoved(CPoint&, const zorv::gui::CButtonState&) {
    return entries.empty() ? zorv::gui::kMouseEventNotHandled : zorv::gui::kMouseEventHandled;
}

bool EditorAlertView::onWheel(const CPoint&, const zorv::gui::CMouseWheelAxis&, const float&,
                              const zorv::gui::CButtonState&) {
    return !entries.empty();
}

// Returns -1 for a key not handled and 1 for one taken. Return or Enter picks the default button;
// Escape closes the entry without a choice, leaving a question unanswered.
int32_t EditorAlertView::onKeyDown(const VstKeyCode& code, zorv::gui::CFrame*) {
    if (entries.empty())
        return -1;
    if (code.virt == zorv::gui::VKEY_RETURN || code.virt == zorv::gui::VKEY_ENTER)
        chooseShown(0);
    else if (code.virt == zorv::gui::VKEY_ESCAPE)
        chooseShown(-1);
    return 1; // the keys do not reach the panel behind the alert
}

int32_t EditorAlertView::onKeyUp(const VstKeyCode&, zorv::gui::CFrame*) {
    return entries.empty() ? -1 : 1;
}

} // namespace Dvk
