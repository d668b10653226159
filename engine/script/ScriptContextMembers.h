#pragma once
// Script members whose native side is a free function of the calling context and the object
// behind `this`: `R function(duk_context*, T& self, A... arguments)`.
//
// The member bindings of ScriptNative.h call member operations of T; some members need more
// than the object: the context itself (to cut a script object off, to push an object of a
// class that only the engine knows) or several operations of the object at once. These helpers
// bind such functions as methods and accessor properties of T's prototype with the same rules
// as registerScriptMethod / registerScriptProperty: fixed argument counts, the `this` check
// first (ReferenceError "Invalid native object for 'this'"), then the strict argument readers
// of ScriptConversion.h, all before the function runs; properties are neither enumerable nor
// configurable, and a missing getter or setter raises "Property does not have getter or
// setter.".
//
// Results: R is pushed with pushScriptValue; R = ScriptPushedValue means the function pushed
// exactly one value itself. A function that wants a script error throws ScriptMemberError
// (its code and message become the script error, e.g. a RangeError); any other C++ exception
// becomes the binding layer's "Native exception" Error.
//
// Threading: main thread only (the thread of the context).

#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "duktape.h"
#include "engine/script/ScriptNative.h"

namespace Dvk {

// Result type of a function that pushed its one result itself.
struct ScriptPushedValue {};

namespace ScriptContextMembersDetail {

template <typename T, typename R, typename... A>
duk_ret_t callContextMember(duk_context* ctx) {
    return ScriptNativeDetail::runNativeThunk(ctx, [](duk_context* c, ScriptCallError& error) -> duk_ret_t {
        auto* self = static_cast<T*>(ScriptNativeDetail::readThisObject(c, typeid(T), error));
        if (self == nullptr) {
            return 0;
        }
        void* address =
            ScriptNativeDetail::readFunctionPointer(c, ScriptKeys::functionPointer, "Method pointer missing?!", error);
        if (address == nullptr) {
            return 0;
        }
        auto function = reinterpret_cast<R (*)(duk_context*, T&, A...)>(address);
        if (!checkScriptArguments<ScriptArgument<A>...>(c, error)) {
            return 0;
        }
        try {
            auto arguments = getScriptArguments<ScriptArgument<A>...>(c);
            if constexpr (std::is_same_v<R, ScriptPushedValue>) {
                std::apply([&](auto&... values) { function(c, *self, values...); }, arguments);
                return 1;
            } else {
                return ScriptNativeDetail::invokeAndPush<R>(
                    c, [c, self, function](auto&... values) -> R { return function(c, *self, values...); },
                    arguments);
            }
        } catch (const ScriptMemberError& failure) {
            error.set(failure.code, "%s", failure.what());
            return 0;
        }
    });
}

// Pushes the bound function of `function` (declared argument count: the script arguments).
template <typename T, typename R, typename... A>
void pushContextMemberFunction(duk_context* ctx, R (*function)(duk_context*, T&, A...)) {
    duk_push_c_function(ctx, &callContextMember<T, R, A...>, static_cast<duk_idx_t>(sizeof...(A)));
    duk_push_pointer(ctx, reinterpret_cast<void*>(function));
    duk_put_prop_string(ctx, -2, ScriptKeys::functionPointer);
}

} // namespace ScriptContextMembersDetail

// Method `name` on T's prototype calling `function` with the context, the object and the
// script arguments.
template <typename T, typename R, typename... A>
void registerScriptContextMethod(duk_context* ctx, R (*function)(duk_context*, T&, A...), const char* name) {
    ScriptPrototypeRegistry::pushPrototype<T>(ctx);
    ScriptContextMembersDetail::pushContextMemberFunction(ctx, function);
    duk_put_prop_string(ctx, -2, name);
    duk_pop(ctx);
}

// Accessor property `name` on T's prototype; nullptr for a missing getter or setter.
template <typename T, typename Getter, typename Setter>
void registerScriptContextProperty(duk_context* ctx, Getter getter, Setter setter, const char* name) {
    static_assert(!(std::is_null_pointer_v<Getter> && std::is_null_pointer_v<Setter>),
                  "a property needs a getter or a setter");
    ScriptPrototypeRegistry::pushPrototype<T>(ctx);
    duk_push_string(ctx, name);
    if constexpr (std::is_null_pointer_v<Getter>) {
        duk_push_c_function(ctx, throwMissingAccessor, 1);
    } else {
        ScriptContextMembersDetail::pushContextMemberFunction<T>(ctx, getter);
    }
    if constexpr (std::is_null_pointer_v<Setter>) {
        duk_push_c_function(ctx, throwMissingAccessor, 1);
    } else {
        ScriptContextMembersDetail::pushContextMemberFunction<T>(ctx, setter);
    }
    duk_def_prop(ctx, -4,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_HAVE_CONFIGURABLE | DUK_DEFPROP_FORCE);
    duk_pop(ctx);
}

} // namespace Dvk
