// Script callbacks get texts as arguments, never as script text.
#include <gtest/gtest.h>

#include "engine/model/PanelPresetsScriptCall.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

// Passes C++ texts to script functions in a live script context and checks that they arrive as
// plain string values, that the result tells whether a function was found, and that the stack ends
// level.
class PanelPresetsScriptCallTest : public ScriptTest::ScriptFixture {};

} // namespace

TEST_F(PanelPresetsScriptCallTest, TextsArriveUnchangedAsStringArguments) {
    eval("var got = []; var plugin = { n: 0, whenPanelPresetChanged: function (uid) { this.n++; got.push(typeof uid + ':' + uid); } };"
         "function top(a, b) { got.push(a + '|' + b); }");
    // Pasted into script source, this text would end the string literal and push 'injected'. The
    // got.length of 2 below shows that it was never evaluated.
    const std::string hostile = "\"); got.push('injected'); (\"";
    EXPECT_TRUE(Dvk::callScriptFunctionWithTexts(ctx, "plugin.whenPanelPresetChanged", {hostile}));
    EXPECT_TRUE(Dvk::callScriptFunctionWithTexts(ctx, "top", {"a", "b"}));
    EXPECT_EQ(eval("plugin.n + ' ' + got.length + ' ' + got[1]"), "1 2 a|b");
    EXPECT_EQ(eval("got[0]"), "string:" + hostile);

    const duk_idx_t top = duk_get_top(ctx);
    EXPECT_FALSE(Dvk::callScriptFunctionWithTexts(ctx, "plugin.missing", {"x"}));
    EXPECT_FALSE(Dvk::callScriptFunctionWithTexts(ctx, "nothing.at.all", {"x"}));
    EXPECT_FALSE(Dvk::callScriptFunctionWithTexts(ctx, "plugin.n", {}));
    eval("plugin.fails = function () { throw new Error('boom'); }");
    // True means the function was found and called, even though it threw.
    EXPECT_TRUE(Dvk::callScriptFunctionWithTexts(ctx, "plugin.fails", {}));
    EXPECT_EQ(duk_get_top(ctx), top);
}

} // namespace ZORV_TEST_FILE
