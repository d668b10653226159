#pragma once
// A scripted panel on a real engine: an engine over the test pack (twelve engine parameters),
// its script context with the panel classes and a test-only control item ("TestControl"), a
// root UI published as "window" with a counting outer listener, a style file written by the
// test, and the engine's main timer fired by hand.
#include <gtest/gtest.h>

#include <picojson.h>

#include <filesystem>
#include <string>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptNative.h"
#include "framework/gui/toolkit/CControl.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/framework/gui/BoxStyleFixture.h"

namespace zorv::test {

// The test-only control item: a plain control whose presses, moves and releases go to the item's
// mouse notifications (handled when a callback name applied).
class TestControl : public Halvern::CustomPanelItemControl<zorv::gui::CControl> {
public:
    TestControl(const char* name, int32_t parameter)
        : CustomPanelItemControl(zorv::gui::CRect(0, 0, 20, 10), nullptr, parameter) {
        setName(name != nullptr ? name : "");
        parameterIndex = parameter;
    }
    ~TestControl() override { ++deleted; }
    void setValue(float value) override {
        ++valueSets;
        CControl::setValue(value);
    }
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        return notifyMouseDown(buttons, where) ? zorv::gui::kMouseEventHandled : zorv::gui::kMouseEventNotHandled;
    }
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        return notifyMouseUp(buttons, where) ? zorv::gui::kMouseEventHandled : zorv::gui::kMouseEventNotHandled;
    }
    int valueSets = 0;
    inline static int deleted = 0;
};

struct CountingListener : zorv::gui::CControlListener {
    void valueChanged(zorv::gui::CControl* control) override {
        ++changes;
        lastTag = control->getTag();
    }
    int changes = 0;
    int32_t lastTag = -2;
};

inline std::string panelTestParameters() {
    std::string list = R"({"p": [)";
    for (int i = 0; i < 12; ++i)
        list += std::string(i > 0 ? "," : "") + R"({"id": "p)" + std::to_string(i) + R"(", "n": "P)" +
                std::to_string(i) + R"(", "m": {"t": "layer1", "p": 3}})";
    return list + "]}";
}

class PanelFixture : public BoxStyleFixture {
protected:
    void SetUp() override {
        BoxStyleFixture::SetUp();
        useStyle("");
        Halvern::installPanelScriptBindings();
        std::filesystem::create_directories(Halvern::productDataFolder("Brannoway", "Zorv Synth"));
        pack.folder.write("pack/parameters.json", panelTestParameters());
        parameters.setState(panelTestParameters());
        engine = new EngineTestProduct(pack.dataFolder(), &description, &parameters, &now);
        AEffect* effect = engine->getAeffect();
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        ctx = engine->getContext();
        ASSERT_NE(ctx, nullptr);
        Dvk::registerScriptConstructor<TestControl, const char*, int32_t>(ctx, "TestControl");
        Dvk::ScriptPrototypeRegistry::setBaseClass<Halvern::CustomPanelItem, TestControl>(ctx);
        makeRoot();
    }
    void TearDown() override {
        dropRoot();
        if (engine != nullptr) {
            AEffect* effect = engine->getAeffect();
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        BoxStyleFixture::TearDown();
    }

    void makeRoot() {
        root = new Halvern::CustomPluginUI(&listener, engine, engine->getMainTimer());
        root->setScriptContext(ctx);
        Dvk::pushScriptObject<Halvern::CustomPluginUI>(ctx, root);
        duk_put_global_string(ctx, "window");
    }
    void dropRoot() {
        if (root != nullptr)
            std::exchange(root, nullptr)->forget();
    }
    // The root initialised from a description (none: only the registration of the controls).
    void initRoot(const std::string& description = "") {
        picojson::value json;
        if (!description.empty()) {
            ASSERT_TRUE(picojson::parse(json, description).empty()) << description;
        }
        root->initFromJson("ui", json);
    }

    // The completion value of `code` as text; fails the test when the code throws.
    std::string js(const std::string& code) {
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, code);
        EXPECT_TRUE(result.ok) << code << " -> " << result.text;
        return result.text;
    }
    // "Name: message" of what `code` throws, or "no error".
    std::string errorOf(const std::string& code) {
        return js("(function () { try { " + code + "; } catch (e) { return String(e); } return 'no error'; })()");
    }
    // The native item of a global script variable.
    template <typename T = Halvern::CustomPanelItem>
    T* native(const char* global) {
        duk_get_global_string(ctx, global);
        auto* item = static_cast<Halvern::CustomPanelItem*>(Dvk::ScriptConversionDetail::getNativeObject(ctx, -1));
        duk_pop(ctx);
        return dynamic_cast<T*>(item);
    }
    void advance(int64_t ms) {
        now += std::chrono::milliseconds(ms);
        engine->getMainTimer()->fire();
    }

    EngineTestPack pack;
    Halvern::JsonPluginDescription description{engineTestDescription(true, false)};
    Halvern::JsonParametersDescription parameters;
    EngineTestProduct::Clock::time_point now{};
    EngineTestProduct* engine = nullptr;
    duk_context* ctx = nullptr;
    CountingListener listener;
    Halvern::CustomPluginUI* root = nullptr;
};

} // namespace zorv::test
