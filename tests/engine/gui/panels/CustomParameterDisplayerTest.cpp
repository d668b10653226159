// The parameter displayer item: "whenChanged" on every value change, raw values in percent,
// an unowned displayer that keeps its text, the engine text of the tag's parameter, and long
// engine texts (up to 63 bytes, cut at a UTF-8 character).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/gui/panels/CustomParameterDisplayer.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using Halvern::CustomParameterDisplayer;

using ParameterDisplayer = zorv::test::PanelFixture;

TEST_F(ParameterDisplayer, EveryValueChangeCallsWhenChanged) {
    js("var p = new ParameterDisplayer('Shown', 2); var c = new TestControl('Sibling', 2);"
       "window.addView(p); window.addView(c); var seen = [];"
       "p.whenChanged = function (v) { seen.push(v); };");
    initRoot();
    js("seen = []; p.value = 0.25; p.setValueAutomated(0.5);");
    root->parameterChanged(2, 0.75f);
    native<zorv::test::TestControl>("c")->setValue(0.125f);
    root->valueChanged(native<zorv::test::TestControl>("c"));
    EXPECT_EQ(js("seen.join(',')"), "0.25,0.5,0.75,0.125") << "script, automated, host, sibling";
    js("p.wantChangesNotifications = false; p.value = 1;");
    EXPECT_EQ(js("seen.length"), "4");
}

TEST(ParameterDisplayerRaw, WholePercentTruncatedTowardZero) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{1.0f, "100"},   {0.999f, "99"}, {-0.5f, "-50"}, {0.255f, "25"}, {0.0f, "0"},
                 {-0.009f, "0"}, {std::numeric_limits<float>::quiet_NaN(), "0"}, {1e30f, "2147483520"}};
    for (const auto& c : cases)
        EXPECT_EQ(CustomParameterDisplayer::rawValueText(c.value), c.text) << c.value;
}

TEST_F(ParameterDisplayer, RawValuesFromTheStyleOrTheScript) {
    useStyle("RawShown.showRawValue=true\n");
    js("var p = new ParameterDisplayer('RawShown', -1); window.addView(p); p.value = 0.999;");
    EXPECT_EQ(js("p.showRawValue + ' ' + p.text"), "true 99");
    js("var q = new ParameterDisplayer('Plain', -1); window.addView(q); q.showRawValue = true; q.value = -0.5;");
    EXPECT_EQ(js("q.text"), "-50");
}

TEST_F(ParameterDisplayer, AnUnownedDisplayerKeepsItsTextUnlessRaw) {
    js("var p = new ParameterDisplayer('Loose', 2); var seen = 0; p.whenChanged = function () { seen++; };"
       "p.text = 'keep'; p.value = 0.5;");
    EXPECT_EQ(js("p.text + ' ' + p.value + ' ' + seen"), "keep 0.5 0") << "no owner: no callbacks either";
    js("p.showRawValue = true; p.value = 0.75;");
    EXPECT_EQ(js("p.text"), "75");
    js("p.destroy();");
}

// A second engine over a pack whose parameters differ by their units: parameter 0 has a unit
// long enough to pass the 64-byte buffer, of two-byte characters after one ASCII one (so that
// byte 63 falls inside a character); parameters 1 and 2 end in " one" and " two".
class UnitsPack : public ParameterDisplayer {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        std::string unit = " x";
        for (int i = 0; i < 40; ++i)
            unit += "\xC3\xA9";
        const std::string target = R"(, "m": {"t": "layer1", "p": 3}})";
        const std::string list = R"({"p": [{"id": "p0", "n": "P0", "u": ")" + unit + "\"" + target +
                                 R"(, {"id": "p1", "n": "P1", "u": " one")" + target +
                                 R"(, {"id": "p2", "n": "P2", "u": " two")" + target + "]}";
        // A second engine over a pack of that list (the fixture's own stays as it is).
        pack.folder.write("pack/parameters.json", list);
        longParameters.setState(list);
        longEngine = new zorv::test::EngineTestProduct(pack.dataFolder(), &description, &longParameters, &now);
        AEffect* effect = longEngine->getAeffect();
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    }
    void TearDown() override {
        if (longRoot != nullptr)
            longRoot->forget();
        if (longEngine != nullptr) {
            AEffect* effect = longEngine->getAeffect();
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        PanelFixture::TearDown();
    }
    Halvern::JsonParametersDescription longParameters;
    zorv::test::EngineTestProduct* longEngine = nullptr;
    Halvern::CustomPluginUI* longRoot = nullptr;

    // A displayer of `parameter` under a root of the second engine.
    CustomParameterDisplayer* show(int32_t parameter) {
        if (longRoot == nullptr)
            longRoot = new Halvern::CustomPluginUI(&listener, longEngine, longEngine->getMainTimer());
        auto* shown = new CustomParameterDisplayer("Units", parameter);
        longRoot->addView(shown->init(picojson::value(picojson::object()), "", "Units", longRoot));
        return shown;
    }
};

TEST_F(UnitsPack, TheDisplayerGetsTheTextWholeUpTo63BytesCutAtACharacter) {
    const std::string whole = longEngine->getParameterDisplayText(0, nullptr);
    ASSERT_GT(whole.size(), 63u) << whole;
    CustomParameterDisplayer* shown = show(0);
    shown->setValue(0.5f);
    const std::string text = shown->getText();
    EXPECT_LE(text.size(), 63u);
    EXPECT_GT(text.size(), 7u) << "not the 8-byte host form";
    EXPECT_EQ(whole.compare(0, text.size(), text), 0) << "a beginning of the whole text";
    EXPECT_NE(static_cast<unsigned char>(whole[text.size()]) & 0xC0u, 0x80u) << "cut before a character";
    EXPECT_GE(text.size(), 62u) << "no more than one character left out";
}

TEST_F(UnitsPack, AddedDisplayersShowTheirOwnParameterAtOnce) {
    EXPECT_EQ(show(1)->getText(), longEngine->getParameterDisplayText(1, nullptr));
}

TEST_F(UnitsPack, TheTextFollowsTheTagNotTheBaseParameter) {
    CustomParameterDisplayer* shown = show(-1);
    shown->setVstParameter(1);
    shown->setVstParameterOffset(1);
    ASSERT_EQ(shown->getTag(), 2);
    shown->setValue(0.3f);
    const std::string text = shown->getText();
    EXPECT_EQ(text, longEngine->getParameterDisplayText(2, nullptr));
    EXPECT_EQ(text.substr(text.size() - 4), " two");
    shown->setVstParameterOffset(50);
    shown->setValue(0.4f);
    EXPECT_EQ(shown->getText(), "") << "no such parameter";
}

} // namespace
