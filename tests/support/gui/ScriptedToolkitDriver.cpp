/*
 * Replaces the toolkit's clock, menus and dialogs with ones a test controls. Each menu, file
 * dialog or question is recorded first and then takes one answer from the front of its queue, so
 * answers have to be queued before the call that shows it. Timers live in a map with their next
 * due time, and only `advance` fires them. The toolkit holds a plain pointer to the driver from
 * construction to destruction, so only one can be in use at a time.
 */
#include "tests/support/gui/ScriptedToolkitDriver.h"

#include "framework/gui/toolkit/CNewFileSelector.h"
#include "framework/gui/toolkit/COptionMenu.h"
#include "framework/gui/toolkit/CVSTGUITimer.h"

namespace zorv::test {

ScriptedToolkitDriver::ScriptedToolkitDriver() {
    zorv::gui::setToolkitDriver(this);
}

ScriptedToolkitDriver::~ScriptedToolkitDriver() {
    zorv::gui::setToolkitDriver(nullptr);
}

void ScriptedToolkitDriver::startTimer(zorv::gui::CVSTGUITimer* timer, uint32_t intervalMs) {
    // Starting a running timer again replaces its entry, so its period counts afresh from the
    // present time.
    timers[timer] = {intervalMs, now + intervalMs};
}

void ScriptedToolkitDriver::stopTimer(zorv::gui::CVSTGUITimer* timer) {
    timers.erase(timer);
}

// With a 30 ms timer started at 0, advance(100) fires at 30, 60 and 90, ends at 100 and leaves 120
// as the next due time.
void ScriptedToolkitDriver::advance(uint64_t milliseconds) {
    const uint64_t target = now + milliseconds;
    for (;;) {
        auto next = timers.end();
        // Searched anew in each round because the last callback may have changed the map. Timers
        // due at the same time fire in map order.
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->second.due <= target && (next == timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers.end())
            break;
        // Set before firing, so the callback reads its own due time and a timer it starts counts
        // from there.
        now = next->second.due;
        // Has to come before fire(): a callback that stops this timer erases the entry, after
        // which `next` is no longer valid.
        next->second.due += next->second.interval;
        next->first->fire();  // may start or stop timers (this one included)
    }
    now = target;
}

std::vector<int32_t> ScriptedToolkitDriver::popupMenu(zorv::gui::COptionMenu& menu, zorv::gui::CFrame*,
                                                      const zorv::gui::CPoint& where) {
    // The outline is taken now because the menu may change or be destroyed later; the stored menu
    // pointer is then good only for comparing.
    ShownMenu shown{&menu, {}, where, outline(menu)};
    for (int32_t i = 0; i < menu.getNbEntries(); ++i)
        shown.titles.push_back(menu.getEntry(i)->getTitle());
    shownMenus.push_back(shown);
    if (menuAnswers.empty())
        return {};
    auto answer = menuAnswers.front();
    menuAnswers.pop_front();
    return answer;
}

void ScriptedToolkitDriver::runModalDialog(zorv::gui::CFrame*, zorv::gui::ModalDialog& dialog) {
    askedQuestions.push_back({dialog.getTitle(), dialog.getMessage(), dialog.getButtons()});
    if (dialogAnswers.empty())
        return;
    const int32_t answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    // A negative answer uses up its place in the queue without choosing, so one dialog can be
    // dismissed and the next still answered.
    if (answer >= 0)
        dialog.choose(answer);
}

std::string ScriptedToolkitDriver::outline(const zorv::gui::COptionMenu& menu) {
    std::string text;
    for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
        const zorv::gui::CMenuItem* item = menu.getEntry(i);
        if (i > 0)
            text += " | ";
        if (item->isSeparator()) {
            text += "---";
            continue;
        }
        text += item->getTitle();
        // Sub-menu entries end here, without tag or flags. Others add them in a fixed order: a
        // disabled, checked "Saw" with tag 3 reads "Saw#3!*".
        if (item->getSubmenu() != nullptr) {
            text += "{" + outline(*item->getSubmenu()) + "}";
            continue;
        }
        if (item->getTag() != -1)
            text += "#" + std::to_string(item->getTag());
        if (!item->isEnabled())
            text += "!";
        if (item->isTitle())
            text += "T";
        if (item->isChecked())
            text += "*";
    }
    return text;
}

std::vector<std::string> ScriptedToolkitDriver::runFileSelector(const zorv::gui::CNewFileSelector& selector) {
    ShownDialog shown{selector.getStyle(), selector.getTitle(), selector.getInitialDirectory(),
                      selector.getDefaultSaveName(), {}, {}, selector.isMultipleSelection()};
    // The selector may have no default extension; the recorded text then stays empty.
    if (const auto* d = selector.getDefaultExtension())
        shown.defaultExtension = d->getExtension();
    for (const auto& e : selector.getExtensions())
        shown.extensions.push_back(e.getExtension());
    shownDialogs.push_back(shown);
    if (fileAnswers.empty())
        return {};
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

} // namespace zorv::test
