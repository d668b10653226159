// The JSON description of a scripted panel, read as the panel root reads one: parsed as every
// JSON text the system reads (nesting bounded), then handed to a root over the factory skin's
// style sheet, without an engine or scripts. The product registers no item types (its panels
// make their items from scripts); here every item class a script can make is registered under
// its script name, so nested panels, tabs, scrolling panels and controls are built, placed,
// bound and registered from the description as a registered type would be. The root is then
// laid out, refreshed and torn down.
#include <cstddef>
#include <cstdint>
#include <string>

#include <picojson.h>

#include "engine/gui/panels/CustomCanvas.h"
#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/CustomDropDownMenu.h"
#include "engine/gui/panels/CustomEditableVectorBox.h"
#include "engine/gui/panels/CustomFader.h"
#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/panels/CustomParameterDisplayer.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/CustomScrollingContainer.h"
#include "engine/gui/panels/CustomTabContainer.h"
#include "engine/gui/panels/GenericCustomButton.h"
#include "engine/gui/panels/PanelItemFactory.h"
#include "framework/core/JsonHelpers.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CControl.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/ExecutablePath.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using Halvern::CustomPanelItem;

template <typename T>
CustomPanelItem* makeNamed() {
    return new T(nullptr);
}

template <typename T>
CustomPanelItem* makeControl() {
    return new T(nullptr, -1);
}

void registerItemTypes() {
    Halvern::PanelItemFactory& factory = Halvern::getPanelItemFactory();
    factory.add("Panel", &makeNamed<Halvern::CustomContainer>, "fuzz");
    factory.add("TabbedPanel", &makeNamed<Halvern::CustomTabContainer>, "fuzz");
    factory.add("ScrollingPanel", &makeNamed<Halvern::CustomScrollingContainer>, "fuzz");
    factory.add("Knob", &makeControl<Halvern::CustomKnob>, "fuzz");
    factory.add("Fader", &makeControl<Halvern::CustomFader>, "fuzz");
    factory.add("Button", &makeControl<Halvern::CustomButton>, "fuzz");
    factory.add("KickButton", &makeControl<Halvern::CustomKickButton>, "fuzz");
    factory.add("TextBox", &makeControl<Halvern::CustomEditableVectorBox>, "fuzz");
    factory.add("DropDown", &makeControl<Halvern::CustomDropDownMenu>, "fuzz");
    factory.add("ParameterDisplayer", &makeControl<Halvern::CustomParameterDisplayer>, "fuzz");
    factory.add("Canvas", &makeControl<Halvern::CustomCanvas>, "fuzz");
}

struct IgnoringListener : zorv::gui::CControlListener {
    void valueChanged(zorv::gui::CControl*) override {}
};

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    Halvern::GuiProperties::setScaling("", 1.0f);
    Halvern::GuiProperties::setSkinFolder(std::string(ZORV_CONTENT_SOURCE) + "/ui");
    Halvern::GuiProperties::instance();
    registerItemTypes();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    picojson::value json;
    std::string error;
    if (!Halvern::parseJson(zorv::fuzz::inputText(data, size), json, error))
        return 0;
    IgnoringListener listener;
    auto* root = new Halvern::CustomPluginUI(&listener, nullptr, nullptr);
    root->initFromJson("ui", json);
    root->setViewSize(root->getViewSize());
    root->refreshControls();
    for (const auto& entry : root->getParameterControls())
        root->parameterChanged(entry.first, 0.5f);
    root->getInitialWidth();
    root->getInitialHeight();
    root->forget();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"panel-json", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
