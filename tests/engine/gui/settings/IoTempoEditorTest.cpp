// The tempo box: the stored tempo with two decimals (absent, 99.5, an integer, huge values),
// a committed 128 stored as a double, sent once and set as the plug-in's tempo with its event,
// the limits (infinities and numbers beyond the float range included), texts without a number or
// with not-a-number, leaving without Return, and the edit field.
#include <gtest/gtest.h>

#include "tests/engine/gui/settings/SettingsPanelFixture.h"

namespace {

using namespace zorv::gui;

class Tempo : public zorv::test::SettingsPanelFixture {
protected:
    Dvk::ioTempoEditor* open(const std::string& settings) {
        hostSettings(settings);
        openPanel();
        dvk.clear();
        return child<Dvk::ioTempoEditor>();
    }
    // Opens the field with a press, replaces its text and presses Return (or, with `commit`
    // false, clicks elsewhere).
    void type(Dvk::ioTempoEditor* box, const std::string& text, bool commit = true) {
        click(kBoxLeft + 5, kTempoY);
        ASSERT_NE(box->getEditor(), nullptr);
        box->getEditor()->setText(text);
        if (commit)
            key(0, VKEY_RETURN);
        else
            click(kPanelLeft + 250, kPanelTop + 150);
        EXPECT_EQ(box->getEditor(), nullptr);
    }
};

TEST_F(Tempo, TheStoredTempoWithTwoDecimals) {
    struct Row {
        const char* settings;
        const char* text;
    };
    for (const Row& row : {Row{"{}", "120.00"}, Row{R"({"tempo": 99.5})", "99.50"}, Row{R"({"tempo": 120})", "120.00"},
                           Row{R"({"tempo": 100})", "120.00"}, Row{R"({"tempo": "90"})", "120.00"},
                           Row{R"({"tempo": 1e37})", "1e+37"}, Row{R"({"tempo": 1e300})", "inf"},
                           Row{R"({"tempo": -1e300})", "-inf"}}) {
        Dvk::ioTempoEditor* box = open(row.settings);
        ASSERT_NE(box, nullptr) << row.settings;
        EXPECT_EQ(box->getText(), row.text) << row.settings;
        click(kCloseX, kCloseY);
    }
}

TEST_F(Tempo, ACommittedTempoIsSentOnceAndSetAsThePluginsTempo) {
    std::vector<float> raised;
    auto subscription = plugin->getEvents()->tempoChanged.subscribe([&](float bpm) { raised.push_back(bpm); });
    Dvk::ioTempoEditor* box = open(R"({"tempo": 99.5})");
    ASSERT_NE(box, nullptr);
    click(kBoxLeft + 5, kTempoY, kRButton);
    ASSERT_NE(box->getEditor(), nullptr) << "any button opens the field";
    EXPECT_EQ(box->getEditor()->getText(), "99.50");
    EXPECT_EQ(box->getEditor()->getParentView(), panel()) << "on top of the modal panel, where the keys go";
    EXPECT_EQ(box->getEditor()->getViewSize(), box->getViewSize()) << "over the box";
    key(0, VKEY_ESCAPE);
    type(box, "128");
    EXPECT_EQ(dvk.log(), "dvk5");
    EXPECT_NE(dvk.applied().front().find("\"tempo\":128.0"), std::string::npos) << dvk.applied().front();
    EXPECT_EQ(Halvern::jsonKind(lastSent().get("tempo")), Halvern::JsonKind::Number);
    EXPECT_EQ(plugin->getTempo(), 128.0f);
    EXPECT_EQ(raised, (std::vector<float>{128.0f}));
    EXPECT_EQ(box->getText(), "128.00");
    type(box, "128.00");
    EXPECT_EQ(dvk.applied().size(), 2u) << "sent again when unchanged";
    EXPECT_EQ(raised.size(), 1u) << "the plug-in's tempo did not change";
}

TEST_F(Tempo, NumbersAreReadAndLimited) {
    struct Row {
        const char* typed;
        double stored;
        const char* shown;
    };
    for (const Row& row : {Row{"1e2", 100.0, "100.00"}, Row{"400", 300.0, "300.00"}, Row{"12", 30.0, "30.00"},
                           Row{"95.5 bpm", 95.5, "95.50"}, Row{"99.99", static_cast<double>(99.99f), "99.99"},
                           Row{"-5", 30.0, "30.00"}, Row{"0", 30.0, "30.00"}, Row{"inf", 300.0, "300.00"},
                           Row{"1e39", 300.0, "300.00"}, Row{"-inf", 30.0, "30.00"}}) {
        Dvk::ioTempoEditor* box = open("{}");
        ASSERT_NE(box, nullptr);
        type(box, row.typed);
        EXPECT_NEAR(lastSent().get("tempo").get<double>(), row.stored, 1e-8) << row.typed;
        EXPECT_EQ(box->getText(), row.shown) << row.typed;
        click(kCloseX, kCloseY);
    }
}

TEST_F(Tempo, TextsWithoutANumberAndLeavingWithoutReturnChangeNothing) {
    Dvk::ioTempoEditor* box = open(R"({"tempo": 99.5})");
    ASSERT_NE(box, nullptr);
    const float before = plugin->getTempo();
    for (const char* typed : {"abc", "", "nan", "-nan", "bpm 120"}) {
        type(box, typed);
        EXPECT_EQ(box->getText(), "99.50") << typed;
    }
    type(box, "140", false);
    EXPECT_EQ(box->getText(), "99.50");
    EXPECT_EQ(dvk.log(), "");
    EXPECT_EQ(plugin->getTempo(), before);
}

} // namespace
