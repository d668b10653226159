/*
 * Runs a scripted panel from its root: it keeps one table of the panel's items by name and one of
 * its controls by parameter index, and carries values between the engine and those controls. An
 * item is registered while it is initialised, which loads its value, and a later pass enters it in
 * the parameter table. From then on a value coming from the engine goes to the controls entered
 * for its index, and a value coming from a control goes to the outer listener first and then to
 * its siblings. Both tables hold plain pointers, so an item has to leave them before it is freed.
 * The teardown deletes what is still registered.
 */
#include "engine/gui/panels/CustomPluginUI.h"

#include <picojson.h>

#include <algorithm>
#include <cstring>

#include "engine/gui/panels/CustomMouseObserver.h"
#include "engine/gui/panels/CustomScrollingContainer.h"
#include "engine/gui/panels/CustomTabContainer.h"
#include "engine/gui/panels/PanelDescription.h"
#include "engine/script/EngineVst.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "framework/gui/FileSelector.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using zorv::gui::CControl;
using zorv::gui::CRect;
using zorv::gui::CView;

CustomPluginUI::CustomPluginUI(zorv::gui::CControlListener* outer, Dvk::EngineVst* engine, MainTimer* timer)
    : enginePlugin(engine), mainTimer(timer), outerListener(outer) {
    dragPackage.remember();  // lives with the root: no release ever deletes it
}

CustomPluginUI::~CustomPluginUI() {
    // Cut off whether or not the root was ever initialised (its owner is itself only then).
    if (scriptContext != nullptr)
        Dvk::ScriptObjectRegistry::invalidateNativeObject(scriptContext, this);
    // Does nothing when the view's last release has already run it; a root deleted directly gets
    // it here, before teardown takes the children and the registry apart.
    prepareDestruction();
    teardown();
}

// Works in two passes, because a registered item may also sit inside another registered item.
// First the containers give up their registered children without deleting them, then the registry
// is emptied item by item. The root takes its own entry out beforehand, so neither pass meets it.
void CustomPluginUI::teardown() noexcept {
    CustomMouseObserver::detachAll(this);
    forgetTarget();
    removeAll(true);
    unregisterItem(this);
    const auto registered = [this](const CView* view) {
        return std::any_of(itemRegistry.begin(), itemRegistry.end(),
                           [view](const auto& entry) { return entry.second->getView() == view; });
    };
    // Containers let go of registered items, which are deleted below, once each.
    std::vector<CustomPanelItem*> items;
    for (const auto& entry : itemRegistry)
        items.push_back(entry.second);
    for (CustomPanelItem* item : items) {
        // A tab nobody registered has no other owner in this teardown, so its reference is dropped
        // here. A registered tab is left for the deleting loop.
        if (auto* tabbed = dynamic_cast<CustomTabContainer*>(item)) {
            for (CView* tab : tabbed->takeTabs())
                if (!registered(tab))
                    tab->forget();
        }
        // The children of a scrolling container live in its inner container, so that one is
        // searched instead of the item's own view.
        zorv::gui::CViewContainer* container = nullptr;
        if (auto* scrolling = dynamic_cast<CustomScrollingContainer*>(item))
            container = scrolling->getScrollContainer();
        else
            container = dynamic_cast<zorv::gui::CViewContainer*>(item->getView());
        if (container == nullptr)
            continue;
        // Runs from the last child down, since a removal shifts only the children behind it: with
        // three children, taking out number 2 leaves 0 and 1 in place. The qualified call goes
        // past any override of removeView.
        for (int32_t i = container->getNbViews() - 1; i >= 0; --i)
            if (CView* child = container->getView(i); registered(child))
                container->zorv::gui::CViewContainer::removeView(child, false);
    }
    // Starts again from the first entry each time, because deleting an item can take further
    // entries out and would leave a kept iterator invalid. The entry is erased before the delete,
    // so the item's own clean-up no longer finds it.
    while (!itemRegistry.empty()) {
        CustomPanelItem* item = itemRegistry.begin()->second;
        itemRegistry.erase(itemRegistry.begin());
        if (item != this)
            delete item;
    }
    parameterControls.clear();
}

// ---- registry and binding ------------------------------------------------------------------------

void CustomPluginUI::registerItem(const std::string& name, CustomPanelItem* item) {
    // An item initialised again (under the same or another name) keeps one entry: its
    // destruction takes out one, and a second would make the teardown delete it twice.
    unregisterItem(item);
    itemRegistry.emplace(name, item);
    CControl* control = item->getControl();
    // Only loads the value and sets the listener. parameterChanged does not reach the control
    // until initFromJson or rebindParameter has entered it in parameterControls.
    if (item->getParameterIndex() != -1 && control != nullptr) {
        control->setListener(this);
        control->setValue(getEngineParameter(item->getParameterIndex()));
    }
}

bool CustomPluginUI::unregisterItem(CustomPanelItem* item) {
    for (auto it = itemRegistry.begin(); it != itemRegistry.end(); ++it) {
        if (it->second == item) {
            itemRegistry.erase(it);
            return true;
        }
    }
    return false;
}

// A negative index stands for no parameter: going from 3 to -1 only takes the entry out, going
// from -1 to 5 only adds one.
void CustomPluginUI::rebindParameter(CControl* control, int32_t oldIndex, int32_t newIndex) {
    if (oldIndex >= 0) {
        const auto range = parameterControls.equal_range(oldIndex);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == control) {
                parameterControls.erase(it);
                break;
            }
        }
    }
    if (newIndex >= 0) {
        // Entered before setValue, which can run a script callback ("whenChanged"), so that the
        // script meets a table that already has the new binding.
        parameterControls.emplace(newIndex, control);  // after the entries of the same index
        control->setValue(getEngineParameter(newIndex));
        control->setListener(this);
    }
}

std::vector<CustomPanelItem*> CustomPluginUI::getItems(const std::string& name) const {
    std::vector<CustomPanelItem*> items;
    const auto range = itemRegistry.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        items.push_back(it->second);
    return items;
}

// Takes out entries only: the items are not deleted, and teardown no longer counts them among
// those it deletes.
bool CustomPluginUI::removeItems(const std::string& name) { return itemRegistry.erase(name) > 0; }

int32_t CustomPluginUI::getParameterIndex(const picojson::value& json) { return PanelDescription::parameterOf(json); }

float CustomPluginUI::getParameterDefault(int32_t) { return 0.0f; }

float CustomPluginUI::getEngineParameter(int32_t index) const {
    return enginePlugin != nullptr ? enginePlugin->getParameter(index) : 0.0f;
}

int32_t CustomPluginUI::getNumParameters() const {
    return enginePlugin != nullptr ? enginePlugin->getNumParams() : 0;
}

bool CustomPluginUI::acceptStyleSheet(const std::string& stem) const { return stem != "pc"; }

// ---- the panel -----------------------------------------------------------------------------------

void CustomPluginUI::initFromJson(const std::string& basePath, const picojson::value& json) {
    // load passes a null value, which skips init and leaves only the binding pass below, over
    // whatever is registered by then.
    if (json.is<picojson::object>()) {
        const std::string* cls = PanelDescription::textMember(json, "class");
        // A description without a text "class" leaves the root unnamed.
        init(json, basePath, cls != nullptr ? *cls : std::string(), this);
    }
    for (const auto& entry : itemRegistry) {
        CControl* control = entry.second->getControl();
        if (control == nullptr || entry.second->getParameterIndex() < 0)
            continue;
        control->setListener(this);
        // A control already in the table for its index (bound by a script's "vstParameter", or
        // by an earlier call) is not entered again: its destruction takes out one entry, and a
        // second would be left pointing at the freed control.
        const int32_t index = entry.second->getParameterIndex();
        const auto [first, last] = parameterControls.equal_range(index);
        if (std::none_of(first, last, [control](const auto& bound) { return bound.second == control; }))
            parameterControls.emplace(index, control);
    }
    // Taken once the description has been applied; later calls of setViewSize leave it unchanged.
    initialRect = getViewSize();
}

void CustomPluginUI::load(const std::string& path) {
    // Set even when no folder is found, since the item part runs callbacks only with an owner.
    owner = this;
    const std::string folder = GuiProperties::resolveSkinFolder(path);
    if (folder.empty())
        return;
    GuiProperties* sheet = GuiProperties::instance();
    GuiProperties::registerFonts(folder);
    sheet->mergeProperties(folder, true, [this](const std::string& stem) { return acceptStyleSheet(stem); });
    initFromJson(folder, picojson::value());
}

void CustomPluginUI::setViewSize(const CRect& rect, bool invalid) {
    CustomContainer::setViewSize(rect, invalid);
    // The frame takes on the root's size. While there is no frame, only the root's own rectangle
    // changes.
    if (zorv::gui::CFrame* frame = getFrame()) {
        frame->setSize(rect.getWidth(), rect.getHeight());
        frame->setViewSize(rect, true);
    }
}

void CustomPluginUI::parameterChanged(int32_t index, float value) {
    // The k-th control of the index is looked up afresh each time: a "whenAutomated" callback may
    // rebind or destroy controls of the table.
    for (size_t k = 0;; ++k) {
        // With controls A, B and C on the index, k = 2 steps over A and B and handles C, and k = 3
        // reaches the end and returns. An index without controls returns at once.
        auto [it, end] = parameterControls.equal_range(index);
        for (size_t skipped = 0; skipped < k && it != end; ++skipped)
            ++it;
        if (it == end)
            return;
        CControl* control = it->second;
        control->setValue(value);
        control->invalid();
        auto* item = dynamic_cast<CustomPanelItem*>(control);
        // Comes on top of anything setValue calls itself: a parameter displayer can run
        // "whenChanged" first and "whenAutomated" after it.
        if (item != nullptr && item->getWantAutomationNotifications())
            item->callback("whenAutomated", value);
    }
}

void CustomPluginUI::refreshControls() {
    // Without an engine the count is 0 and nothing is refreshed. Otherwise "whenAutomated" runs
    // for the controls that ask for it even when their value has not changed.
    const int32_t count = getNumParameters();
    for (int32_t i = 0; i < count; ++i)
        parameterChanged(i, getEngineParameter(i));
}

// ---- listener ------------------------------------------------------------------------------------

void CustomPluginUI::valueChanged(CControl* control) {
    // Goes first so that the outer listener has dealt with the value before the siblings are set;
    // a displayer among them reads its text from the engine inside setValue.
    if (outerListener != nullptr)
        outerListener->valueChanged(control);
    const int32_t tag = control->getTag();
    const float value = control->getValue();
    const auto range = parameterControls.equal_range(tag);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second != control) {
            it->second->setValue(value);
            it->second->invalid();
        }
    }
}

void CustomPluginUI::controlBeginEdit(CControl* control) {
    if (outerListener != nullptr)
        outerListener->controlBeginEdit(control);
}

void CustomPluginUI::controlEndEdit(CControl* control) {
    if (outerListener != nullptr)
        outerListener->controlEndEdit(control);
}

// ---- script members ------------------------------------------------------------------------------

int32_t CustomPluginUI::getInitialWidth() const {
    // Limited before the cast, because converting a double outside the int32 range is undefined.
    // The fraction is dropped: 640.9 gives 640.
    return static_cast<int32_t>(std::clamp(initialRect.getWidth(), -2147483648.0, 2147483647.0));
}


int32_t CustomPluginUI::getInitialHeight() const {
    return static_cast<int32_t>(std::clamp(initialRect.getHeight(), -2147483648.0, 2147483647.0));
}

namespace {

// Copies at most width - 1 bytes of `text` and ends with NUL.
template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

std::vector<VstFileType> CustomPluginUI::makeFileTypes(const std::vector<std::string>& texts) {
    std::vector<VstFileType> types;
    // The texts come in pairs of description and extension, and an odd last one is ignored: three
    // texts give one record.
    for (size_t k = 0; k + 1 < texts.size(); k += 2) {
        VstFileType type{};
        const std::string& extension = texts[k + 1];
        // Drops the first character whatever it is, so ".wav" becomes "wav" while macType keeps
        // the dot. The empty case is kept apart because substr(1) throws on an empty string.
        const std::string bare = extension.empty() ? std::string() : extension.substr(1);
        copyField(type.name, texts[k]);
        copyField(type.macType, extension);
        copyField(type.dosType, bare);
        copyField(type.unixType, bare);
        copyField(type.mimeType1, bare);
        copyField(type.mimeType2, bare);
        types.push_back(type);
    }
    return types;
}

std::vector<std::string> CustomPluginUI::showFileSelector(const std::string& title, const std::string& initialPath,
                                                          int32_t style, std::vector<std::string> types,
                                                          bool allowMultiple) {
    std::vector<VstFileType> records = makeFileTypes(types);
    // Points into records, which must therefore be complete before this loop and outlive the
    // selector.
    std::vector<VstFileType*> pointers;
    for (VstFileType& record : records)
        pointers.push_back(&record);
    // A cancelled selector and a failed one both end in the empty list, so the caller cannot tell
    // them apart.
    try {
        FileSelector selector(getFrame(), style, pointers, allowMultiple);
        if (selector.run(title, initialPath))
            return selector.selectedPaths;
    } catch (...) {
        // A selector that failed chose nothing.
    }
    return {};
}

} // namespace Halvern
