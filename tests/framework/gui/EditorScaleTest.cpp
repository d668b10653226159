// The plug-in object's chosen editor scale and folder reach the style sheet's settings.
#include <gtest/gtest.h>

#include "framework/core/Configuration.h"
#include "framework/gui/EditorScale.h"
#include "framework/gui/GuiProperties.h"
#include "tests/framework/core/VstPluginTestSupport.h"

namespace {

using EditorScale = zorv::test::VstPluginFixture;

// The scale travels from the saved configuration of the plug-in's data folder, through the plug-in
// object, into static settings of GuiProperties. The configuration is saved before make() so that
// the new plug-in finds it, and applyEditorScale then hands both values on.
TEST_F(EditorScale, PluginScaleAndFolderReachTheStyleSheet) {
    {
        Halvern::Configuration* config = Halvern::ConfigurationRegistry::getConfiguration(description.dataFolder());
        config->setString("scaling", "1.5");
        config->setString("scalingFolder", "big/");
        config->save();
    }
    auto plugin = make();
    Halvern::applyEditorScale(*plugin);
    EXPECT_FLOAT_EQ(Halvern::GuiProperties::getScale(), 1.5f);
    EXPECT_EQ(Halvern::GuiProperties::getScalingFolder(), "big/");
    // parsePoint multiplies by the scale just applied: 10 and 20 times 1.5 give 15 and 30.
    EXPECT_EQ(Halvern::GuiProperties::parsePoint("10x20"), Halvern::CPoint(15, 30));
    // The settings are static and would outlive this test, so they go back to no folder and scale
    // 1.
    Halvern::GuiProperties::setScaling("", 1.0f);
}

} // namespace
