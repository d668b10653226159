/*
 * Fills a script context with the panel classes: the shared item members, the containers and the
 * root UI are registered here, while the text, control and canvas classes come from functions
 * declared in the header. registerPanelScriptBindings runs these steps in a fixed order, and
 * installPanelScriptBindings wraps it, followed by the engine widgets, into the callback given to
 * the script engine. A container that scripts can construct gets a constructor, a link to its
 * base's prototype and then its own members. The quoted names are the script interface and can
 * differ from the C++ names, so changing one breaks scripts that use it.
 */
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/gui/widgets/EngineWidgetScriptClasses.h"

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/CustomScrollingContainer.h"
#include "engine/gui/panels/CustomTabContainer.h"
#include "engine/script/PanelBindingsHook.h"
#include "engine/script/ScriptNative.h"

namespace Halvern {

namespace {

using Dvk::registerScriptConstructor;
using Dvk::registerScriptMethod;
using Dvk::registerScriptProperty;
using Dvk::ScriptPrototypeRegistry;
using Item = CustomPanelItem;

// Registers the members that the classes linked to CustomPanelItem find through their prototype
// chain. The calls name no class, so it can only come from the type of the member pointer. In C++
// that type carries the class that declares the function, even when a derived class is written
// before the colons. A null setter leaves a property read-only, as with className.
void registerItemMembers(duk_context* ctx) {
    registerScriptProperty(ctx, &Item::getClassName, nullptr, "className");
    registerScriptProperty(ctx, &Item::getAcceptDrop, &Item::setAcceptDrop, "acceptDrop");
    registerScriptProperty(ctx, &Item::getItemValue, &Item::setItemValue, "value");
    registerScriptProperty(ctx, &Item::getItemDefaultValue, &Item::setItemDefaultValue, "defaultValue");
    registerScriptProperty(ctx, &Item::getWantIdle, &Item::setWantIdle, "wantIdle");
    registerScriptProperty(ctx, &Item::getWantAutomationNotifications, &Item::setWantAutomationNotifications,
                           "wantAutomationNotifications");
    registerScriptProperty(ctx, &Item::getWantDeleteNotifications, &Item::setWantDeleteNotifications,
                           "wantDeleteNotifications");
    registerScriptProperty(ctx, &Item::getAlpha, &Item::setAlpha, "alpha");
    // The three modifier flags are properties despite their names, so a script reads
    // item.isShiftDown without calling it.
    registerScriptProperty(ctx, &Item::isCommandDown, nullptr, "isCommandDown");
    registerScriptProperty(ctx, &Item::isShiftDown, nullptr, "isShiftDown");
    registerScriptProperty(ctx, &Item::isAltDown, nullptr, "isAltDown");
    registerScriptProperty(ctx, &Item::getWantChangesNotifications, &Item::setWantChangesNotifications,
                           "wantChangesNotifications");
    registerScriptProperty(ctx, &Item::isItemVisible, &Item::setItemVisible, "visible");
    registerScriptProperty(ctx, &Item::getItemMouseEnabled, &Item::setItemMouseEnabled, "mouseEnabled");
    registerScriptProperty(ctx, &Item::getVstParameterOffset, &Item::setVstParameterOffset, "vstParameterOffset");
    registerScriptProperty(ctx, &Item::getVstParameter, &Item::setVstParameter, "vstParameter");
    registerScriptProperty(ctx, &Item::getX, &Item::setX, "x");
    registerScriptProperty(ctx, &Item::getY, &Item::setY, "y");
    registerScriptProperty(ctx, &Item::getXCenter, &Item::setXCenter, "xcenter");
    registerScriptProperty(ctx, &Item::getYCenter, &Item::setYCenter, "ycenter");
    registerScriptProperty(ctx, &Item::getItemWidth, &Item::setItemWidth, "width");
    registerScriptProperty(ctx, &Item::getItemHeight, &Item::setItemHeight, "height");
    registerScriptProperty(ctx, &Item::getVariant, &Item::setVariant, "variant");
    registerScriptProperty(ctx, &Item::getUserData, &Item::setUserData, "userData");

    // getValue and setValue wrap the same functions as the value property, so a change to either
    // function shows in both script forms.
    registerScriptMethod(ctx, &Item::getItemValue, "getValue");
    registerScriptMethod(ctx, &Item::setItemValue, "setValue");
    registerScriptMethod(ctx, &Item::setValueAutomated, "setValueAutomated");
    registerScriptMethod(ctx, &Item::addTimer, "addTimer");
    registerScriptMethod(ctx, &Item::removeTimer, "removeTimer");
    registerScriptMethod(ctx, &Item::destroy, "destroy");
    registerScriptMethod(ctx, &Item::getParent, "getParent");
    registerScriptMethod(ctx, &Item::toFront, "toFront");
    registerScriptMethod(ctx, &Item::click, "click");
    registerScriptMethod(ctx, &Item::rightClick, "rightClick");
    registerScriptMethod(ctx, &Item::setModal, "setModal");
    registerScriptMethod(ctx, &Item::clearModal, "clearModal");
    registerScriptMethod(ctx, &Item::refreshItem, "refresh");
    registerScriptMethod(ctx, &Item::openPath, "openFile");
    registerScriptMethod(ctx, &Item::getClipboardText, "getClipboardText");
    registerScriptMethod(ctx, &Item::startDrag, "startDrag");
    registerScriptMethod(ctx, &Item::toFrameX, "toFrameX");
    registerScriptMethod(ctx, &Item::toFrameY, "toFrameY");
    registerScriptMethod(ctx, &Item::getProperty, "getProperty");
}

// A Panel is constructed from a single text argument, unlike Knob or TextBox, which also take an
// integer.
void registerPanel(duk_context* ctx) {
    registerScriptConstructor<CustomContainer, const char*>(ctx, "Panel");
    // The base comes first and the derived class second. This link is what lets a Panel object
    // answer to className, x or destroy, which are registered only on the item.
    ScriptPrototypeRegistry::setBaseClass<Item, CustomContainer>(ctx);
    registerScriptMethod(ctx, &CustomContainer::addItem, "addView");
    registerScriptMethod(ctx, &CustomContainer::registerItemOnly, "registerView");
    registerScriptMethod(ctx, &CustomContainer::removeItem, "removeView");
    registerScriptMethod(ctx, &CustomContainer::removeAllItems, "removeAll");
}

// TabbedPanel is linked to the item and not to Panel, so it inherits none of Panel's methods. It
// therefore registers its own addView, removeView and removeAll, and has no registerView.
void registerTabbedPanel(duk_context* ctx) {
    using Tabs = CustomTabContainer;
    registerScriptConstructor<Tabs, const char*>(ctx, "TabbedPanel");
    ScriptPrototypeRegistry::setBaseClass<Item, Tabs>(ctx);
    registerScriptMethod(ctx, &Tabs::addItem, "addView");
    registerScriptMethod(ctx, &Tabs::removeItem, "removeView");
    registerScriptMethod(ctx, &Tabs::addTab, "addTab");
    registerScriptMethod(ctx, &Tabs::removeAllItems, "removeAll");
    registerScriptMethod(ctx, &Tabs::getTab, "getTab");
    registerScriptProperty(ctx, &Tabs::getNumTabs, nullptr, "numTabs");
    registerScriptProperty(ctx, &Tabs::getActiveTabIndex, &Tabs::setActiveTabIndex, "activeTab");
}

// Linked straight to the item like TabbedPanel, so a method added to Panel does not appear here
// unless it is registered again.
void registerScrollingPanel(duk_context* ctx) {
    using Scrolling = CustomScrollingContainer;
    registerScriptConstructor<Scrolling, const char*>(ctx, "ScrollingPanel");
    ScriptPrototypeRegistry::setBaseClass<Item, Scrolling>(ctx);
    registerScriptMethod(ctx, &Scrolling::addItem, "addView");
    registerScriptMethod(ctx, &Scrolling::removeItem, "removeView");
    registerScriptMethod(ctx, &Scrolling::removeAllItems, "removeAll");
    // Scripts know this as setContainerSize, although the C++ function is setContentSize.
    registerScriptMethod(ctx, &Scrolling::setContentSize, "setContainerSize");
    registerScriptProperty(ctx, &Scrolling::getHasHorizontalScrollbar, &Scrolling::setHasHorizontalScrollbar,
                           "hasHorizontalScrollbar");
    registerScriptProperty(ctx, &Scrolling::getHasVerticalScrollbar, &Scrolling::setHasVerticalScrollbar,
                           "hasVerticalScrollbar");
    registerScriptProperty(ctx, &Scrolling::getHorizontalScroll, &Scrolling::setHorizontalScroll, "horizontalScroll");
    registerScriptProperty(ctx, &Scrolling::getVerticalScroll, &Scrolling::setVerticalScroll, "verticalScroll");
}

// Registers no constructor, so this step gives scripts no class to create a root UI with. The
// chain runs from the root through Panel to the item: addView and removeAll come from
// registerPanel, className from registerItemMembers.
void registerRoot(duk_context* ctx) {
    using Root = CustomPluginUI;
    ScriptPrototypeRegistry::setBaseClass<CustomContainer, Root>(ctx);
    registerScriptMethod(ctx, &Root::refreshControlsFromScript, "refreshControls");
    registerScriptMethod(ctx, &Root::getControls, "getControls");
    registerScriptMethod(ctx, &Root::showFileSelector, "showFileSelector");
    registerScriptProperty(ctx, &Root::getDefaultWantChangesNotifications, &Root::setDefaultWantChangesNotifications,
                           "defaultWantChangesNotifications");
    // The inherited width and height can be written, but these two have no setter, so a script
    // cannot replace the initial size.
    registerScriptProperty(ctx, &Root::getInitialWidth, nullptr, "initialWidth");
    registerScriptProperty(ctx, &Root::getInitialHeight, nullptr, "initialHeight");
}

} // namespace

void registerPanelScriptBindings(duk_context* ctx) {
    // Class by class in the order of the class graph: each derived class after its base.
    registerItemMembers(ctx);
    // Has to precede the drop-down, parameter displayer and canvas steps, which all link their
    // class to CustomEditableVectorBox.
    registerTextBoxBindings(ctx);
    // Has to precede registerRoot, which links the root UI to CustomContainer.
    registerPanel(ctx);
    registerDropDownBindings(ctx);
    registerTabbedPanel(ctx);
    registerKnobBindings(ctx);
    registerFaderAndButtonBindings(ctx);
    registerScrollingPanel(ctx);
    registerParameterDisplayerBindings(ctx);
    registerCanvasBindings(ctx);
    registerRoot(ctx);
    // MouseObserver has no base class, so no link of its own ties it to this place in the order.
    registerMouseObserverBindings(ctx);
}

// Runs while the constant below is initialised. C++ does not fix the order of such initialisers
// between source files, so nothing added here may rely on another file's globals being constructed
// already. The lambda captures nothing and works only on the context it receives.
void installPanelScriptBindings() {
    // The engine widgets' classes follow the generic panel classes in every context.
    Dvk::setPanelScriptRegistrar([](duk_context* ctx) {
        registerPanelScriptBindings(ctx);
        Dvk::registerEngineWidgetScriptClasses(ctx);
    });
}

namespace {

// Every engine of a program that holds the panels gets the panel classes in its contexts.
[[maybe_unused]] const bool panelBindingsInstalled = (installPanelScriptBindings(), true);

} // namespace

} // namespace Halvern
