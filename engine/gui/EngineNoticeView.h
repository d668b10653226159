#pragma once
// The engine editor's plain view until the scripted front end takes its place: a dark panel
// filling the frame with a few centred lines of text, the first one the product's name and
// version, the following ones (when given) what the user must know, such as why an inert
// engine makes no sound. Lines are separated by "\n"; long lines are not wrapped.
//
// Without a title it is a strip of the notice lines alone (`stripHeight` high), which the
// editor lays over the bottom of the front panel when the engine runs but its data pack had a
// problem the user must know of (a missing or damaged parameter list).
//
// Threading: main (editor) thread only.

#include <string>
#include <vector>

#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CFontDesc.h"
#include "framework/gui/toolkit/CView.h"

namespace Dvk {

class EngineNoticeView : public zorv::gui::CView {
public:
    static constexpr zorv::gui::CColor kBackground{28, 30, 36};
    static constexpr zorv::gui::CColor kTitleColor{236, 236, 236};
    static constexpr zorv::gui::CColor kNoticeColor{240, 190, 90};
    static constexpr double kTitleSize = 24.0;
    static constexpr double kNoticeSize = 14.0;

    EngineNoticeView(const zorv::gui::CRect& size, std::string title, std::string notice);

    // The height of the strip of `notice` (its lines and a margin above and below).
    static double stripHeight(const std::string& notice);

    const std::string& getTitle() const { return title; }
    const std::string& getNotice() const { return notice; }

    void draw(zorv::gui::CDrawContext* context) override;

private:
    std::string title;
    std::string notice;
    std::vector<std::string> noticeLines;
    zorv::gui::SharedPointer<zorv::gui::CFontDesc> titleFont;
    zorv::gui::SharedPointer<zorv::gui::CFontDesc> noticeFont;
};

} // namespace Dvk
