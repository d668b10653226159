#pragma once
// A skin of one style file written by the test (DejaVu Sans as "fonts/DejaVuSans.ttf"), the
// style sheet rebuilt from it, and off-screen rendering of views on white. Box style records
// are read anew from each sheet (ScaledStyle.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/core/Cleanup.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "framework/gui/toolkit/CView.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/support/TempFolder.h"

namespace zorv::test {

class BoxStyleFixture : public ::testing::Test {
protected:
    void SetUp() override { dropStyleSheet(); }
    void TearDown() override { dropStyleSheet(); }

    void useStyle(const std::string& text) {
        dropStyleSheet();
        temp.write("skin/style.properties", text);
        const auto font = readFileBytes(kDejaVuSansPath);
        temp.write("skin/fonts/DejaVuSans.ttf", std::string(font.begin(), font.end()));
        Halvern::GuiProperties::setSkinFolder(temp.file("skin"));
    }
    std::string writeBitmap(const std::string& relative, int w, int h, const zorv::gui::CColor& colour) {
        const std::string path = temp.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        zorv::gui::CBitmap bitmap(w, h);
        bitmap.getImage().clear(bitmap.getImage().getBounds(),
                                juce::Colour(colour.red, colour.green, colour.blue, colour.alpha));
        EXPECT_TRUE(bitmap.writePng(path));
        return path;
    }

    // Draws `draw` (which draws on the context) on a white w x h picture.
    template <typename Draw>
    static zorv::gui::SharedPointer<zorv::gui::CBitmap> render(int w, int h, Draw&& draw) {
        auto context = zorv::gui::COffscreenContext::create(nullptr, w, h);
        context->beginDraw();
        context->setFillColor(zorv::gui::kWhiteCColor);
        context->drawRect(zorv::gui::CRect(0, 0, w, h), zorv::gui::kDrawFilled);
        draw(context.get());
        context->endDraw();
        return zorv::gui::SharedPointer<zorv::gui::CBitmap>(context->getBitmap());
    }

    static void dropStyleSheet() {
        if (auto* sheet = Halvern::existingSingleton<Halvern::GuiProperties>())
            Halvern::IExecutionner::cleanup(sheet);
    }

    TempFolder temp;
};

} // namespace zorv::test
