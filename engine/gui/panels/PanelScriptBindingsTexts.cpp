// The script classes of the text widgets: "TextBox" (its members), "DropDown" and
// "ParameterDisplayer" (both text boxes: the prototype chain runs through "TextBox").
//
// Type words: "text" and "prefix" are owned texts ("expected std::string"), "separators" and
// the label of "addEntry" text pointers ("expected string"), indices, masks and counts int32,
// values float.
//
// Threading: main thread only (the thread of the context).
#include "engine/gui/panels/CustomDropDownMenu.h"
#include "engine/gui/panels/CustomEditableVectorBox.h"
#include "engine/gui/panels/CustomParameterDisplayer.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/script/ScriptNative.h"

namespace Halvern {

namespace {

using Dvk::registerScriptConstructor;
using Dvk::registerScriptMethod;
using Dvk::registerScriptProperty;
using Dvk::ScriptPrototypeRegistry;

} // namespace

void registerTextBoxBindings(duk_context* ctx) {
    using Box = CustomEditableVectorBox;
    registerScriptConstructor<Box, const char*, int32_t>(ctx, "TextBox");
    ScriptPrototypeRegistry::setBaseClass<CustomPanelItem, Box>(ctx);
    registerScriptProperty(ctx, &Box::getScriptText, &Box::setScriptText, "text");
    registerScriptMethod(ctx, &Box::editText, "editText");
    registerScriptMethod(ctx, &Box::getStringWidth, "getStringWidth");
}

void registerDropDownBindings(duk_context* ctx) {
    using Drop = CustomDropDownMenu;
    registerScriptConstructor<Drop, const char*, int32_t>(ctx, "DropDown");
    ScriptPrototypeRegistry::setBaseClass<CustomEditableVectorBox, Drop>(ctx);
    registerScriptMethod(ctx, &Drop::addEntry, "addEntry");
    registerScriptMethod(ctx, &Drop::getEntry, "getEntry");
    registerScriptMethod(ctx, &Drop::clearEntries, "clearEntries");
    registerScriptProperty(ctx, &Drop::getPrefix, &Drop::setPrefix, "prefix");
    registerScriptProperty(ctx, &Drop::getCurrentValue, nullptr, "currentValue");
    registerScriptProperty(ctx, &Drop::getNumEntries, nullptr, "numEntries");
    registerScriptProperty(ctx, &Drop::getCurrent, &Drop::setCurrent, "current");
    registerScriptProperty(ctx, &Drop::getMenuButton, &Drop::setMenuButton, "menuButton");
    registerScriptProperty(ctx, &Drop::getNumItemsPerColumn, &Drop::setNumItemsPerColumn, "numItemsPerColumn");
    registerScriptProperty(ctx, &Drop::getEditButton, &Drop::setEditButton, "editButton");
    registerScriptProperty(ctx, &Drop::getSeparators, &Drop::setSeparators, "separators");
}

void registerParameterDisplayerBindings(duk_context* ctx) {
    using Displayer = CustomParameterDisplayer;
    registerScriptConstructor<Displayer, const char*, int32_t>(ctx, "ParameterDisplayer");
    ScriptPrototypeRegistry::setBaseClass<CustomEditableVectorBox, Displayer>(ctx);
    registerScriptProperty(ctx, &Displayer::getShowRawValue, &Displayer::setShowRawValue, "showRawValue");
}


} // namespace Halvern
