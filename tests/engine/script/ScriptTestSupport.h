#pragma once
// A real Duktape heap for binding tests, with a few small bound classes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptNative.h"

namespace ScriptTest {

// Bound test classes: Knob and Canvas derive from Item (at offset 0) and are linked to it;
// Hidden derives from Knob and has no prototype of its own.
struct Item {
    Item() { ++live; }
    Item(const char* n, int32_t i) : name(n), index(i) { ++live; }
    virtual ~Item() { --live; }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    void setLevel(float value) { level = value; }
    float getLevel() const { return level; }
    int32_t getIndex() const noexcept { return index; }
    virtual std::string kind() const { return "item"; }

    std::string name;
    int32_t index = 0;
    float level = 0.0f;
    inline static int live = 0;
};

struct Knob : Item {
    using Item::Item;
    std::string kind() const override { return "knob"; }
    Knob* self() noexcept { return this; }
};

struct Canvas : Item {
    using Item::Item;
    std::string kind() const override { return "canvas"; }
    int32_t area() const { return width * height; }
    int32_t width = 3;
    int32_t height = 4;
};

struct Hidden : Knob {
    using Knob::Knob;
};

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = Dvk::createScriptHeap();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        Dvk::destroyScriptHeap(ctx);
        ctx = nullptr;
    }

    // Registers the test classes: constructors, base links, methods and properties.
    void bindTestClasses() {
        using Dvk::ScriptPrototypeRegistry;
        Dvk::registerScriptConstructor<Knob, const char*, int32_t>(ctx, "Knob");
        Dvk::registerScriptConstructor<Canvas, const char*, int32_t>(ctx, "Canvas");
        ScriptPrototypeRegistry::setBaseClass<Item, Knob>(ctx);
        ScriptPrototypeRegistry::setBaseClass<Item, Canvas>(ctx);
        Dvk::registerScriptMethod(ctx, &Item::setLevel, "setLevel");
        Dvk::registerScriptMethod(ctx, &Item::kind, "kind");
        Dvk::registerScriptProperty(ctx, &Item::getIndex, nullptr, "index");
        Dvk::registerScriptProperty(ctx, &Item::getLevel, &Item::setLevel, "level");
        Dvk::registerScriptMethod(ctx, &Knob::self, "self");
        Dvk::registerScriptMethod(ctx, &Canvas::area, "area");
    }

    // The completion value of `code` as text; fails the test when the code throws.
    std::string eval(const std::string& code) {
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, code);
        EXPECT_TRUE(result.ok) << code << " -> " << result.text;
        return result.text;
    }

    // "Name: message" of what `code` throws, or "no error"; errorOfStrict runs it as strict code.
    std::string errorOf(const std::string& code) {
        return eval("(function () { try { " + code + "; } catch (e) { return String(e); } return 'no error'; })()");
    }
    std::string errorOfStrict(const std::string& code) {
        return eval("(function () { 'use strict'; try { " + code +
                    "; } catch (e) { return String(e); } return 'no error'; })()");
    }

    duk_context* ctx = nullptr;
};

} // namespace ScriptTest
