#pragma once
// Tables of script cases: each case is a script expression and the text it must give in a real
// context: String(value) when it completes, String(error) ("TypeError: ...") when it throws.
// Cases run in table order in the same context, so a case may build on the ones before it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/ScriptHeap.h"

namespace ScriptTest {

struct ScriptCase {
    std::string expression;
    std::string expected;
};

// The text of `expression`'s value, or of what it throws.
inline std::string scriptResult(duk_context* ctx, const std::string& expression) {
    const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(
        ctx, "(function () { try { return String(" + expression + "); } catch (e) { return String(e); } })()");
    return result.ok ? result.text : "evaluation failed: " + result.text;
}

inline void expectScriptCases(duk_context* ctx, const std::vector<ScriptCase>& cases) {
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(scriptResult(ctx, c.expression), c.expected) << "expression: " << c.expression;
    }
}

} // namespace ScriptTest
