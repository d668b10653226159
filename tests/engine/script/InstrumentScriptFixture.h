#pragma once
// A real script context with every engine class bound and a started, primary instrument on
// test doubles, published as the global `instrument`. Ids reach scripts as arguments of
// script functions (callScript), never inside script text.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/InstrumentServices.h"
#include "engine/script/EngineScriptApis.h"
#include "engine/script/InstrumentScriptApi.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "tests/engine/instrument/InstrumentFixture.h"
#include "tests/engine/script/ScriptTestSupport.h"

namespace ScriptTest {

// Cuts a stopping module's script object off, as the engine's script context does.
class ForgettingScriptContext : public Dvk::ModuleScriptContext {
public:
    explicit ForgettingScriptContext(duk_context* ctx) : ctx(ctx) {}
    void evaluate(const std::string&) override {}
    void forgetModule(Dvk::DvkPlugin* module) override { Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, module); }
    duk_context* ctx;
};

class InstrumentScriptFixture : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        forgetting = std::make_unique<ForgettingScriptContext>(ctx);
        instrument().setScriptContext(forgetting.get());
        instrument().makePrimary(true);
        Dvk::registerEngineModuleScriptApis(ctx, nullptr);
        Dvk::pushInstrumentScriptObject(ctx, &instrument());
        duk_put_global_string(ctx, "instrument");
    }
    void TearDown() override {
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &instrument());
        instrument().setScriptContext(nullptr);
        ScriptFixture::TearDown();
    }

    Dvk::DvkInstrument& instrument() { return *fixture.instrument; }

    // Defines global functions (script text without any id in it).
    void define(const std::string& code) { eval(code); }

    // String(result) of the global function `name` called with the texts as arguments, or
    // String(error) when it throws.
    std::string callScript(const char* name, std::initializer_list<std::string> arguments) {
        duk_get_global_string(ctx, name);
        for (const std::string& argument : arguments) {
            duk_push_lstring(ctx, argument.data(), argument.size());
        }
        duk_pcall(ctx, static_cast<duk_idx_t>(arguments.size()));
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return text;
    }

    zorv::test::InstrumentFixture fixture;
    std::unique_ptr<ForgettingScriptContext> forgetting;
};

} // namespace ScriptTest
