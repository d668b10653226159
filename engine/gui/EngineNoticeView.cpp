/*
 * Paints a block of text lines centred on a filled panel. The constructor splits the text once and
 * keeps the lines, so drawing only walks them; the static height calculation splits its own
 * argument and needs no view. Both use a line pitch of 1.5 times the font size, and must change
 * together.
 */
#include "engine/gui/EngineNoticeView.h"

#include "framework/gui/toolkit/CDrawContext.h"

namespace Dvk {

using zorv::gui::CRect;

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Admitting start == size keeps a final empty line: "a\n" gives "a" and "", while empty text
    // gives no lines.
    while (start <= text.size() && !text.empty()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

// The split reads the member, not the moved-from parameter, so notice must stay declared before
// noticeLines.
EngineNoticeView::EngineNoticeView(const CRect& size, std::string noticeText)
    : CView(size), notice(std::move(noticeText)), noticeLines(splitLines(notice)),
      noticeFont(zorv::gui::makeOwned<zorv::gui::CFontDesc>(std::string(), kNoticeSize)) {
    setAutosizeFlags(zorv::gui::kAutosizeAll);
}

double EngineNoticeView::stripHeight(const std::string& notice) {
    // Two lines need 14 * 1.5 * 2 + 14 = 56, leaving 7 above and below once centred.
    return kNoticeSize * 1.5 * static_cast<double>(splitLines(notice).size()) + kNoticeSize;
}

void EngineNoticeView::draw(zorv::gui::CDrawContext* context) {
    const CRect& area = getViewSize();
    context->setFillColor(kBackground);
    context->drawRect(area, zorv::gui::kDrawFilled);

    // The notice lines as one block centred in the view.
    const double lineHeight = kNoticeSize * 1.5;
    const double blockHeight = lineHeight * static_cast<double>(noticeLines.size());
    // A block taller than the view makes this offset negative, so the text overflows equally at
    // top and bottom.
    double top = area.top + (area.getHeight() - blockHeight) / 2.0;

    context->setFont(noticeFont.get());
    context->setFontColor(kNoticeColor);
    for (const std::string& line : noticeLines) {
        context->drawString(line, CRect(area.left, top, area.right, top + lineHeight), zorv::gui::kCenterText);
        top += lineHeight;
    }
}

} // namespace Dvk
