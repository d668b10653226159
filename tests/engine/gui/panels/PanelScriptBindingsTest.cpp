// The script surface of the panel widgets as one contract, on real widgets in an engine's
// context: one table per class over every member (type, rejection message and position,
// read-only refusal, declared argument count, result kind), the constructors and their base
// links, and the behaviours the surface promises (messages of particular members, out-of-range
// look-ups, the parameter offset, the alpha clamp, item arguments, identity of handed-out
// items, and a destroyed item's script object).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/CustomDropDownMenu.h"
#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/panels/CustomTabContainer.h"
#include "framework/core/FrameworkHelpers.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/engine/script/ScriptMemberTable.h"

namespace {

using ScriptTest::scriptConstructorCases;
using ScriptTest::scriptMemberCases;
using ScriptTest::ScriptMethodRow;
using ScriptTest::ScriptPropertyRow;

// Checks the panel widgets' script classes by building real widgets in script and running tables
// of expressions against them. Tests make a widget as a script global, feed rows of properties and
// methods through expectMembers, and compare each expression's result or error text. Where script
// cannot show the effect, they fetch the native item behind the global and inspect it. The fixture
// swaps the system spawner for one that records its calls, and must put the earlier one back
// before the fixture goes.
constexpr bool kGet = false;
// Third field of a property row: true when script may assign the property. A row marked with the
// other value is expected to refuse the assignment.
constexpr bool kGetSet = true;

class PanelScriptBindings : public zorv::test::PanelFixture {
protected:
    // The base set-up has to come first, because it creates the script context that the last step
    // evaluates in.
    void SetUp() override {
        PanelFixture::SetUp();
        // Nothing a test calls may start a program of the desktop.
        previousSpawner = Halvern::setSystemSpawner([this](const std::vector<std::string>& arguments) {
            // Keeps only the last argument, which is where the tests expect the file or address to
            // be. An empty argument list still adds an entry, so the size of the list counts the
            // launches.
            started.push_back(arguments.empty() ? std::string() : arguments.back());
            // Reports success, so the caller sees a launch that worked although no program ran.
            return true;
        });
        // The panel item class has no constructor name in script, so its prototype is reached as
        // the parent of Knob.prototype and kept under a global name for the tables.
        js("var ItemProto = Object.getPrototypeOf(Knob.prototype);");
    }
    void TearDown() override {
        // The recording spawner captures this fixture, so it is replaced while the fixture still
        // exists; left installed, it would write into a destroyed object.
        Halvern::setSystemSpawner(previousSpawner);
        PanelFixture::TearDown();
    }
    // `name` = new `constructor`, added to the window.
    void make(const std::string& name, const std::string& constructor) {
        // Both texts are pasted in as source: the constructor text carries its own arguments, as
        // in Knob('Opener', -1). The var makes a global, which later scripts and native() look up
        // by name.
        js("var " + name + " = new " + constructor + "; window.addView(" + name + ");");
    }
    // Both object and prototype are script expressions. The prototype is the one that declares the
    // listed members, which for inherited members is not the object's direct class: the panel item
    // table uses a knob with ItemProto.
    void expectMembers(const std::string& object, const std::string& prototype,
                       const std::vector<ScriptPropertyRow>& properties, const std::vector<ScriptMethodRow>& methods) {
        ScriptTest::expectScriptCases(ctx, scriptMemberCases(object, prototype, properties, methods));
    }

    // Filled in SetUp and handed back in TearDown, so the replacement does not outlast a test.
    Halvern::SystemSpawner previousSpawner;
    // One entry per launch request, in call order, so a refused request shows up as a missing
    // entry.
    std::vector<std::string> started;
};

TEST_F(PanelScriptBindings, ConstructorsTakeTheirArgumentsAndLinkToTheirBase) {
    // Each row holds the constructor, the expected parent prototype and the argument kinds.
    // DropDown and ParameterDisplayer hang below TextBox and the others directly below the panel
    // item. The three container classes take only a name, with no parameter index.
    ScriptTest::expectScriptCases(
        ctx, scriptConstructorCases({{"Knob", "ItemProto", {"string", "int"}},
                                     {"TextBox", "ItemProto", {"string", "int"}},
                                     {"DropDown", "TextBox.prototype", {"string", "int"}},
                                     {"ParameterDisplayer", "TextBox.prototype", {"string", "int"}},
                                     {"ScrollingPanel", "ItemProto", {"string"}},
                                     {"TabbedPanel", "ItemProto", {"string"}},
                                     {"Panel", "ItemProto", {"string"}},
                                     {"Button", "ItemProto", {"string", "int"}},
                                     {"KickButton", "ItemProto", {"string", "int"}},
                                     {"Fader", "ItemProto", {"string", "int"}}},
                                    "function (o) { window.addView(o); }"));
    EXPECT_EQ(js("Object.getPrototypeOf(ItemProto) === Object.prototype"), "true") << "the panel item has no base";
    // Two typeof results are joined without a separator, so the expected text is "undefined"
    // twice; a constructor under either name would change it.
    EXPECT_EQ(js("typeof CustomPanelItem + typeof PanelItem"), "undefinedundefined") << "no constructor of its own";
}

TEST_F(PanelScriptBindings, PanelItemMembers) {
    make("k", "Knob('ItemMembers', -1)");
    // A knob stands in for the panel item, which cannot be constructed by itself. The destroy row
    // ends in false because running it would cut off the very object that the remaining rows use.
    expectMembers("k", "ItemProto",
                  {{"className", "text", kGet},
                   {"value", "float", kGetSet},
                   {"defaultValue", "float", kGetSet},
                   {"alpha", "float", kGetSet},
                   {"acceptDrop", "bool", kGetSet},
                   {"wantIdle", "bool", kGetSet},
                   {"wantAutomationNotifications", "bool", kGetSet},
                   {"wantDeleteNotifications", "bool", kGetSet},
                   {"wantChangesNotifications", "bool", kGetSet},
                   {"isCommandDown", "bool", kGet},
                   {"isShiftDown", "bool", kGet},
                   {"isAltDown", "bool", kGet},
                   {"visible", "bool", kGetSet},
                   {"mouseEnabled", "bool", kGetSet},
                   {"vstParameter", "int", kGetSet},
                   {"vstParameterOffset", "int", kGetSet},
                   {"x", "int", kGetSet},
                   {"y", "int", kGetSet},
                   {"xcenter", "int", kGetSet},
                   {"ycenter", "int", kGetSet},
                   {"width", "int", kGetSet},
                   {"height", "int", kGetSet},
                   {"variant", "string", kGetSet},
                   {"userData", "int", kGetSet}},
                  {{"getValue", {}, "float"},
                   {"setValue", {"float"}, "none"},
                   {"setValueAutomated", {"float"}, "none"},
                   {"addTimer", {"int"}, "none"},
                   {"removeTimer", {}, "none"},
                   {"destroy", {}, "none", false},
                   {"getParent", {}, "item"},
                   {"toFront", {}, "none"},
                   {"click", {}, "none"},
                   {"rightClick", {}, "none"},
                   {"setModal", {}, "none"},
                   {"clearModal", {}, "none"},
                   {"refresh", {}, "none"},
                   {"openFile", {"text"}, "none"},
                   {"getClipboardText", {}, "text"},
                   {"startDrag", {}, "none"},
                   {"toFrameX", {"int"}, "int"},
                   {"toFrameY", {"int"}, "int"},
                   {"getProperty", {"text"}, "text"}});
    // The member must be found through the prototype chain. A copy on Knob.prototype would still
    // answer reads, so the value rows above could not tell the difference.
    EXPECT_EQ(js("Knob.prototype.hasOwnProperty('value')"), "false") << "inherited, not copied";
}

TEST_F(PanelScriptBindings, KnobMembers) {
    make("k", "Knob('KnobMembers', -1)");
    // Lists only what the knob adds; its inherited members are checked once, against ItemProto.
    expectMembers("k", "Knob.prototype",
                  {{"secondaryArcStart", "float", kGetSet},
                   {"secondaryArcEnd", "float", kGetSet},
                   {"secondaryArcLineWidth", "int", kGetSet},
                   {"arcLineWidth", "int", kGetSet},
                   {"notifyOnEndEditOnly", "bool", kGetSet},
                   {"knobMode", "int", kGetSet}},
                  {});
}

TEST_F(PanelScriptBindings, TextBoxMembers) {
    make("t", "TextBox('TextMembers', -1)");
    // The kind "text" and the kind "string" are rejected with different words, std::string against
    // string, so a row has to name the right one.
    expectMembers("t", "TextBox.prototype", {{"text", "text", kGetSet}},
                  {{"editText", {}, "none"}, {"getStringWidth", {"text"}, "int"}});
}

TEST_F(PanelScriptBindings, DropDownMembers) {
    make("d", "DropDown('DropMembers', -1)");
    // currentValue and numEntries can only be read, while the selection is changed through
    // current. Inherited text box members are left out because the prototype named here is the
    // drop-down's own.
    expectMembers("d", "DropDown.prototype",
                  {{"prefix", "text", kGetSet},
                   {"currentValue", "float", kGet},
                   {"numEntries", "int", kGet},
                   {"current", "int", kGetSet},
                   {"menuButton", "int", kGetSet},
                   {"numItemsPerColumn", "int", kGetSet},
                   {"editButton", "int", kGetSet},
                   {"separators", "string", kGetSet}},
                  {{"addEntry", {"string", "float"}, "none"},
                   {"getEntry", {"int"}, "string"},
                   {"clearEntries", {}, "none"}});
}

TEST_F(PanelScriptBindings, ParameterDisplayerMembers) {
    // Bound to parameter 2, one of the twelve that the fixture defines with indices 0 to 11,
    // whereas the other member tables use -1.
    make("p", "ParameterDisplayer('DisplayerMembers', 2)");
    expectMembers("p", "ParameterDisplayer.prototype", {{"showRawValue", "bool", kGetSet}}, {});
}

TEST_F(PanelScriptBindings, ScrollingPanelMembers) {
    make("s", "ScrollingPanel('ScrollMembers')");
    // The container methods are repeated in the tables of the three panel classes because each one
    // derives straight from the panel item and declares its own.
    expectMembers("s", "ScrollingPanel.prototype",
                  {{"hasHorizontalScrollbar", "bool", kGetSet},
                   {"hasVerticalScrollbar", "bool", kGetSet},
                   {"horizontalScroll", "float", kGetSet},
                   {"verticalScroll", "float", kGetSet}},
                  {{"addView", {"item"}, "none"},
                   {"removeView", {"item"}, "none"},
                   {"removeAll", {}, "none"},
                   {"setContainerSize", {"int", "int"}, "none"}});
}

TEST_F(PanelScriptBindings, TabbedPanelMembers) {
    make("tp", "TabbedPanel('TabMembers')");
    // The number of tabs is read-only and changes through addTab; activeTab is the writable one.
    expectMembers("tp", "TabbedPanel.prototype", {{"numTabs", "int", kGet}, {"activeTab", "int", kGetSet}},
                  {{"addView", {"item"}, "none"},
                   {"removeView", {"item"}, "none"},
                   {"removeAll", {}, "none"},
                   {"addTab", {"item"}, "none"},
                   {"getTab", {"int"}, "item"}});
}

TEST_F(PanelScriptBindings, PanelMembers) {
    make("pn", "Panel('PanelMembers')");
    // registerView appears in this table but in neither of the other two container tables.
    expectMembers("pn", "Panel.prototype", {},
                  {{"addView", {"item"}, "none"},
                   {"registerView", {"item"}, "none"},
                   {"removeView", {"item"}, "none"},
                   {"removeAll", {}, "none"}});
}

TEST_F(PanelScriptBindings, TextsAndVariantsRejectNumbersWithTheirOwnWords) {
    make("t", "TextBox('TextWords', -1)");
    // variant is refused with "string" while text and getProperty are refused with "std::string",
    // so scripts that show these messages depend on the exact wording. Assignments report the
    // value as argument 0, just like a call with one argument.
    ScriptTest::expectScriptCases(
        ctx, {{"t.variant = 5", "TypeError: Argument 0: expected string, got number"},
              {"t.text = 5", "TypeError: Argument 0: expected std::string, got number"},
              {"t.getProperty(5)", "TypeError: Argument 0: expected std::string, got number"},
              {"(t.text = 'hello', t.text)", "hello"},
              {"(t.variant = 'pressed', t.variant)", "pressed"},
              {"t.className", "TextWords"}});
}

TEST_F(PanelScriptBindings, LookUpsOutOfRangeAnswerEmptyOrNull) {
    make("d", "DropDown('DropRange', -1)");
    make("tp", "TabbedPanel('TabRange')");
    // Two entries and one tab give known limits: valid entry indices are 0 and 1, and the only
    // valid tab index is 0.
    js("d.addEntry('one', 1); d.addEntry('two', 2); var page = new Knob('Page', -1); tp.addTab(page);");
    // Both ends are probed: -1 and the count itself, which is one past the last index. Neither
    // look-up throws; an entry comes back as an empty string and a tab as null. The final rows pin
    // the message for assigning to a property without a setter.
    ScriptTest::expectScriptCases(ctx, {{"d.numEntries", "2"},
                                        {"d.getEntry(-1) === ''", "true"},
                                        {"d.getEntry(d.numEntries) === ''", "true"},
                                        {"d.getEntry(1)", "two"},
                                        {"tp.getTab(-1) === null", "true"},
                                        {"tp.getTab(tp.numTabs) === null", "true"},
                                        {"tp.getTab(0) === page", "true"},
                                        {"tp.numTabs = 3", "TypeError: Property does not have getter or setter."},
                                        {"d.numEntries = 3", "TypeError: Property does not have getter or setter."},
                                        {"d.currentValue = 3", "TypeError: Property does not have getter or setter."}});
}

TEST_F(PanelScriptBindings, TheParameterKeepsItsOffsetAndAlphaIsClamped) {
    make("k", "Knob('Offset', -1)");
    // The offset is set first and must survive the later assignment of the parameter. Script reads
    // back 10 and 2 separately, while the native index is their sum, 10 + 2 = 12.
    js("k.vstParameterOffset = 2; k.vstParameter = 10;");
    EXPECT_EQ(js("k.vstParameter + ',' + k.vstParameterOffset"), "10,2");
    EXPECT_EQ(native("k")->getParameterIndex(), 12);
    // Values beyond the range 0 to 1 settle on the nearer end: 1.5 reads as 1 and -0.5 as 0. The
    // 0.25 row shows that a value inside passes unchanged, and it is exact in binary, so its text
    // is too.
    ScriptTest::expectScriptCases(ctx, {{"(k.alpha = 1.5, k.alpha)", "1"},
                                        {"(k.alpha = -0.5, k.alpha)", "0"},
                                        {"(k.alpha = 0.25, k.alpha)", "0.25"}});
}

TEST_F(PanelScriptBindings, ItemArgumentsTakeAnyLinkedClassOrNull) {
    make("s", "ScrollingPanel('ScrollItems')");
    make("pn", "Panel('PanelItems')");
    js("var kn = new Knob('Child', -1); var dd = new DropDown('Child', -1);");
    // Taken before any row runs, so the later comparison counts only what the table itself adds to
    // the panel.
    const int views = native<Halvern::CustomContainer>("pn")->getNbViews();
    // The refusals separate three cases: a plain object without a native one, a native object that
    // is not a panel item, and a value that is no object. null is accepted and does nothing. The
    // knob and the drop-down show that classes at different depths below the panel item are both
    // taken.
    ScriptTest::expectScriptCases(
        ctx, {{"s.addView({})", "TypeError: Argument 0: expected native object (missing type_info)"},
              {"s.addView(null)", "undefined"},
              {"pn.addView(null)", "undefined"},
              {"pn.addView(plugin)", "TypeError: Argument 0: wrong type of native object"},
              {"pn.addView(5)", "TypeError: Argument 0: expected native object, got number"},
              {"s.addView(kn)", "undefined"},
              {"(pn.addView(dd), dd.getParent() === pn)", "true"}});
    // Of the rows aimed at this panel, only the one with the drop-down adds a view: the null and
    // the two refused arguments leave the count alone.
    EXPECT_EQ(native<Halvern::CustomContainer>("pn")->getNbViews(), views + 1) << "null added nothing";
    EXPECT_NE(native("kn")->getView()->getParentView(), nullptr) << "in the scrolled area";
}

TEST_F(PanelScriptBindings, HandedOutItemsAreTheirScriptObjectsWithTheirOwnPrototype) {
    make("pn", "Panel('Identity')");
    make("tp", "TabbedPanel('IdentityTabs')");
    js("var dd = new DropDown('Inner', -1); pn.addView(dd); var tb = new TextBox('Page', -1); tp.addTab(tb);");
    // Strict equality is the point: a fresh wrapper around the same native item would behave alike
    // but fail here, and properties a script had put on its own object would be lost from it.
    ScriptTest::expectScriptCases(ctx, {{"dd.getParent() === pn", "true"},
                                        {"dd.getParent() === dd.getParent()", "true"},
                                        {"tp.getTab(0) === tb", "true"},
                                        {"pn.getParent() === window", "true"}});
    // Items made natively come back with the prototype of their most derived class.
    auto* tabs = native<Halvern::CustomTabContainer>("tp");
    // Created without any script object, so the first look-up from script has to make one. The
    // text box already holds index 0, which puts this page at index 1.
    auto* page = new Halvern::CustomDropDownMenu("NativePage", -1);
    tabs->addTab(page);
    auto* panel = native<Halvern::CustomContainer>("pn");
    auto* knob = new Halvern::CustomKnob("NativeKnob", -1);
    panel->addItem(knob);
    // The middle row looks the tab up twice, adding an entry through one result and counting
    // through the other, so both must reach the same native menu.
    ScriptTest::expectScriptCases(ctx, {{"Object.getPrototypeOf(tp.getTab(1)) === DropDown.prototype", "true"},
                                        {"(tp.getTab(1).addEntry('x', 1), tp.getTab(1).numEntries)", "1"},
                                        {"tp.getTab(1) === tp.getTab(1)", "true"}});
    duk_push_global_object(ctx);
    // Pushed through the base type on purpose: the prototype must follow the object's real class,
    // Knob, and not the static type of the pointer. The property store takes the pushed object off
    // the stack and the final pop removes the global object, leaving the stack as it was.
    Dvk::pushScriptObject<Halvern::CustomPanelItem>(ctx, knob);
    duk_put_prop_string(ctx, -2, "nativeKnob");
    duk_pop(ctx);
    EXPECT_EQ(js("Object.getPrototypeOf(nativeKnob) === Knob.prototype && nativeKnob.getParent() === pn"), "true");
}

TEST_F(PanelScriptBindings, ADestroyedItemsScriptObjectIsCutOff) {
    make("pn", "Panel('Destroyed')");
    // kept is a second reference to the same script object, which shows that destroy disables the
    // object itself and not just one variable.
    js("var k = new Knob('Gone', -1); pn.addView(k); var kept = k; k.destroy();");
    // Reads, calls and assignments on the dead object fail with a ReferenceError about 'this'.
    // Passing it as an argument fails with a TypeError that names its position.
    ScriptTest::expectScriptCases(ctx, {{"kept.value", "ReferenceError: Invalid native object for 'this'"},
                                        {"kept.destroy()", "ReferenceError: Invalid native object for 'this'"},
                                        {"kept.value = 1", "ReferenceError: Invalid native object for 'this'"},
                                        {"pn.addView(kept)", "TypeError: Argument 0: invalid native object."}});
    // Zero covers two effects: the destroyed knob left its panel, and the refused addView put
    // nothing back.
    EXPECT_EQ(native<Halvern::CustomContainer>("pn")->getNbViews(), 0);
}

TEST_F(PanelScriptBindings, OpenFileRefusesWhatLiesOutsideTheOpenablePlaces) {
    make("k", "Knob('Opener', -1)");
    pack.folder.write("pack/manual.txt", "read me");
    // An existing file in the pack's data folder. It serves as the accepted case below, and with
    // text appended as one of the refused ones.
    const std::string inside = pack.dataFolder() + "pack/manual.txt";
    for (const std::string& refused : {std::string("/etc/passwd"), inside + "; rm -rf /",
                                       pack.dataFolder() + "pack/../../x", std::string("file:///etc/passwd"),
                                       std::string("")}) {
        // Serialising as JSON gives a quoted and escaped script literal. openFile answers
        // undefined whether or not it opens something, so this only shows that a refusal does not
        // throw; the recorded launches tell the two apart.
        EXPECT_EQ(js("String(k.openFile(" + picojson::value(refused).serialize() + "))"), "undefined") << refused;
    }
    // Checked before the accepted calls, so a launch by any refused path cannot be mistaken for
    // one of theirs.
    EXPECT_TRUE(started.empty());
    js("k.openFile('https://example.org/manual'); k.openFile(" + picojson::value(inside).serialize() + ");");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], "https://example.org/manual");
    // Only the file name is looked for, which leaves room for the path to be passed on in another
    // form; the web address above must arrive unchanged.
    EXPECT_NE(started[1].find("manual.txt"), std::string::npos);
}

} // namespace
