#pragma once
// Native constructors, methods, properties and functions bound to scripts, and calls from
// native code into methods that scripts define.
//
// Every binding is a Duktape native function with a fixed argument count whose body is one
// generic thunk per kind, instantiated per class and signature:
// - registerScriptConstructor<T, Args...>(ctx, name): global `name`, used with `new`, creates a
//   native T that belongs to native code from then on (no finalizer ever deletes it).
// - registerScriptMethod(ctx, &T::op, name): a function on T's prototype calling op on `this`.
// - registerScriptProperty(ctx, &T::get or nullptr, &T::set or nullptr, name): an accessor on
//   T's prototype, neither enumerable nor configurable.
// - registerScriptFunction(ctx, &function, name): global `name` calling a free function.
// Registering methods of a base class on a derived prototype: registerScriptMethod<Derived>(...).
//
// How a thunk stays sound with Duktape's longjmp errors (which skip C++ destructors): the body
// of a thunk runs in a lambda that reports failures in a ScriptCallError record instead of
// raising; all argument checks run before any native value that owns memory is made; C++
// exceptions thrown by the native operation are caught there and become a script Error
// "Native exception: <what>" (an exception must not unwind through Duktape's frames); and the
// script error is raised by the thunk only after the lambda has returned and its locals are
// gone. The one exception let through is DukFatalErrorException (see ScriptHeap.h). A native
// operation that wants a script error of its own kind throws ScriptMemberError.
//
// Time: a bound function called after the running script's time is up raises RangeError
// "execution timeout" without running (see ScriptHeap.h).
//
// `this` checks: a method or accessor raises ReferenceError "Invalid native object for 'this'"
// when `this` carries no native address (a plain object, or an invalidated one), and TypeError
// "Wrong type of native object for 'this'" when it is a bound object of a class that is neither
// the method's class nor linked to it as a derived class (reachable only through call/apply).
//
// Threading: main thread only (the thread of the context).

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "duktape.h"
#include "engine/script/DukException.h"
#include "engine/script/ScriptConversion.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptHiddenKeys.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "engine/script/ScriptPrototypeRegistry.h"

namespace Dvk {

// Owner of the member operation a bound method or accessor calls; freed by the function's
// finalizer (freeMethodHolder).
struct ScriptMethodHolderBase {
    virtual ~ScriptMethodHolderBase() = default;
};

template <typename Method>
struct ScriptMethodHolder : ScriptMethodHolderBase {
    explicit ScriptMethodHolder(Method m) : method(m) {}
    Method method;
};

// Finalizer of bound method and accessor functions.
duk_ret_t freeMethodHolder(duk_context* ctx);
// The accessor used where a property has no getter or no setter.
duk_ret_t throwMissingAccessor(duk_context* ctx);

// Thrown by a bound function to raise a script error of the given kind (DUK_ERR_RANGE_ERROR,
// DUK_ERR_TYPE_ERROR, ...) with the message.
class ScriptMemberError : public std::runtime_error {
public:
    ScriptMemberError(duk_errcode_t errorCode, const std::string& message)
        : std::runtime_error(message), code(errorCode) {}
    duk_errcode_t code;
};

namespace ScriptNativeDetail {

template <typename M>
struct MemberTraits;

#define ZORV_SCRIPT_MEMBER_TRAITS(Qualifiers)                                                            \
    template <typename C, typename R, typename... A>                                                     \
    struct MemberTraits<R (C::*)(A...) Qualifiers> {                                                     \
        using Class = C;                                                                                 \
        using Result = R;                                                                                \
        static constexpr int arity = static_cast<int>(sizeof...(A));                                     \
    };
ZORV_SCRIPT_MEMBER_TRAITS()
ZORV_SCRIPT_MEMBER_TRAITS(const)
ZORV_SCRIPT_MEMBER_TRAITS(noexcept)
ZORV_SCRIPT_MEMBER_TRAITS(const noexcept)
#undef ZORV_SCRIPT_MEMBER_TRAITS

// Runs a thunk body (returning its duk_ret_t, reporting failure in the record), then raises the
// recorded error after the body's locals are gone.
// A script whose time is up (see ScriptHeap.h) gets RangeError "execution timeout" instead of
// the native call: Duktape checks its deadline only every few hundred thousand instructions,
// which a loop over slow native calls would take hours to reach.
template <typename Body>
duk_ret_t runNativeThunk(duk_context* ctx, Body body) {
    ScriptCallError error;
    duk_ret_t result = 0;
    try {
        if (isScriptTimeUp(ctx)) {
            error.set(DUK_ERR_RANGE_ERROR, "execution timeout");
        } else {
            result = body(ctx, error);
        }
    } catch (const DukFatalErrorException&) {
        throw;
    } catch (const ScriptMemberError& failure) {
        error.set(failure.code, "%s", failure.what());
    } catch (const std::exception& exception) {
        error.set(DUK_ERR_ERROR, "Native exception: %s", exception.what());
    } catch (...) {
        error.set(DUK_ERR_ERROR, "Native exception");
    }
    throwIfScriptHeapBroken(ctx);
    if (error.failed()) {
        error.raise(ctx);
    }
    return result;
}

// The native address of `this` when it is a live bound object of `type` (or of a class linked
// to it); else null with the error recorded.
void* readThisObject(duk_context* ctx, const std::type_info& type, ScriptCallError& error);
// The current function's hidden pointer under `key`; null with `missingMessage` recorded.
void* readFunctionPointer(duk_context* ctx, const char* key, const char* missingMessage, ScriptCallError& error);
// Stores the native address and the class record of `type` on `this` of a constructor call
// and registers the address.
void attachConstructedObject(duk_context* ctx, void* address, const std::type_info& type);
// [ object ] -> [ function object ]: the object's property `name` for a method call; raises
// ReferenceError "Method does not exist" or TypeError "Property is not callable".
void pushMethodForCall(duk_context* ctx, const char* name);
// Runs `call` under duk_safe_call (no inputs, one result) inside a ScriptEntryGuard; throws
// DukErrorException on failure; the stack height is unchanged either way.
void runProtectedCall(duk_context* ctx, duk_safe_call_function call, void* udata);

// Calls `call` with the converted arguments and pushes its result, if any.
template <typename R, typename Call, typename Tuple>
duk_ret_t invokeAndPush(duk_context* ctx, Call&& call, Tuple& arguments) {
    if constexpr (std::is_void_v<R>) {
        std::apply(call, arguments);
        return 0;
    } else {
        pushScriptValue(ctx, std::apply(call, arguments));
        return 1;
    }
}

template <typename T, typename Method, typename C, typename R, typename... A>
duk_ret_t callNativeMethodImpl(duk_context* ctx) {
    return runNativeThunk(ctx, [](duk_context* c, ScriptCallError& error) -> duk_ret_t {
        auto* self = static_cast<T*>(readThisObject(c, typeid(T), error));
        if (self == nullptr) {
            return 0;
        }
        auto* holder = static_cast<ScriptMethodHolderBase*>(
            readFunctionPointer(c, ScriptKeys::methodHolder, "Method pointer missing?!", error));
        if (holder == nullptr) {
            return 0;
        }
        const Method method = static_cast<ScriptMethodHolder<Method>*>(holder)->method;
        if (!checkScriptArguments<ScriptArgument<A>...>(c, error)) {
            return 0;
        }
        auto arguments = getScriptArguments<ScriptArgument<A>...>(c);
        C* object = self;
        return invokeAndPush<R>(
            c, [object, method](auto&... values) -> R { return (object->*method)(values...); }, arguments);
    });
}

template <typename T, typename Method>
struct MethodThunk;

#define ZORV_SCRIPT_METHOD_THUNK(Qualifiers)                                                             \
    template <typename T, typename C, typename R, typename... A>                                         \
    struct MethodThunk<T, R (C::*)(A...) Qualifiers> {                                                   \
        static duk_ret_t call(duk_context* ctx) {                                                        \
            return callNativeMethodImpl<T, R (C::*)(A...) Qualifiers, C, R, A...>(ctx);                  \
        }                                                                                                \
    };
ZORV_SCRIPT_METHOD_THUNK()
ZORV_SCRIPT_METHOD_THUNK(const)
ZORV_SCRIPT_METHOD_THUNK(noexcept)
ZORV_SCRIPT_METHOD_THUNK(const noexcept)
#undef ZORV_SCRIPT_METHOD_THUNK

// Pushes a bound method function of class T for `method`, owning its holder.
template <typename T, typename Method>
void pushMethodFunction(duk_context* ctx, Method method) {
    using Traits = MemberTraits<Method>;
    static_assert(std::is_base_of_v<typename Traits::Class, T>,
                  "the method must belong to the bound class or to one of its bases");
    duk_push_c_function(ctx, &MethodThunk<T, Method>::call, Traits::arity);
    duk_push_c_function(ctx, freeMethodHolder, 1);
    duk_set_finalizer(ctx, -2);
    ScriptMethodHolderBase* holder = new ScriptMethodHolder<Method>(method);
    duk_push_pointer(ctx, holder);
    duk_put_prop_string(ctx, -2, ScriptKeys::methodHolder);
}

template <typename T, typename... Args>
duk_ret_t callNativeConstructor(duk_context* ctx) {
    return runNativeThunk(ctx, [](duk_context* c, ScriptCallError& error) -> duk_ret_t {
        if (!duk_is_constructor_call(c)) {
            error.set(DUK_ERR_TYPE_ERROR, "Constructor must be called with new T().");
            return 0;
        }
        if (!checkScriptArguments<Args...>(c, error)) {
            return 0;
        }
        T* object = nullptr;
        {
            auto arguments = getScriptArguments<Args...>(c);
            object = std::apply([](auto&... values) { return new T(values...); }, arguments);
        }
        attachConstructedObject(c, object, typeid(T));
        return 0;
    });
}

template <typename R, typename... A>
duk_ret_t callNativeFunction(duk_context* ctx) {
    return runNativeThunk(ctx, [](duk_context* c, ScriptCallError& error) -> duk_ret_t {
        void* address = readFunctionPointer(c, ScriptKeys::functionPointer, "what even", error);
        if (address == nullptr) {
            return 0;
        }
        auto function = reinterpret_cast<R (*)(A...)>(address);
        if (!checkScriptArguments<ScriptArgument<A>...>(c, error)) {
            return 0;
        }
        auto arguments = getScriptArguments<ScriptArgument<A>...>(c);
        return invokeAndPush<R>(c, [function](auto&... values) -> R { return function(values...); }, arguments);
    });
}

template <typename T, typename... Args>
struct ProtectedMethodCall {
    const T* object;
    const char* name;
    std::tuple<const Args&...> arguments;
};

} // namespace ScriptNativeDetail

// Global constructor `name` for T, taking the script arguments as Args.
template <typename T, typename... Args>
void registerScriptConstructor(duk_context* ctx, const char* name) {
    duk_push_c_function(ctx, &ScriptNativeDetail::callNativeConstructor<T, Args...>,
                        static_cast<duk_idx_t>(sizeof...(Args)));
    ScriptPrototypeRegistry::pushPrototype<T>(ctx);
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_global_string(ctx, name);
}

// Method `name` on the prototype of T (by default the class the member belongs to).
template <typename T = void, typename Method>
void registerScriptMethod(duk_context* ctx, Method method, const char* name) {
    using Class = std::conditional_t<std::is_void_v<T>, typename ScriptNativeDetail::MemberTraits<Method>::Class, T>;
    ScriptPrototypeRegistry::pushPrototype<Class>(ctx);
    ScriptNativeDetail::pushMethodFunction<Class>(ctx, method);
    duk_put_prop_string(ctx, -2, name);
    duk_pop(ctx);
}

// Accessor property `name` on the prototype of T; pass nullptr for a missing getter or setter
// (reading or writing it then raises TypeError "Property does not have getter or setter.").
template <typename T = void, typename Getter, typename Setter>
void registerScriptProperty(duk_context* ctx, Getter getter, Setter setter, const char* name) {
    static_assert(!(std::is_null_pointer_v<Getter> && std::is_null_pointer_v<Setter>),
                  "a property needs a getter or a setter");
    using Member = std::conditional_t<std::is_null_pointer_v<Getter>, Setter, Getter>;
    using Class = std::conditional_t<std::is_void_v<T>, typename ScriptNativeDetail::MemberTraits<Member>::Class, T>;
    ScriptPrototypeRegistry::pushPrototype<Class>(ctx);
    duk_push_string(ctx, name);
    if constexpr (std::is_null_pointer_v<Getter>) {
        duk_push_c_function(ctx, throwMissingAccessor, 1);
    } else {
        static_assert(ScriptNativeDetail::MemberTraits<Getter>::arity == 0, "a getter takes no argument");
        ScriptNativeDetail::pushMethodFunction<Class>(ctx, getter);
    }
    if constexpr (std::is_null_pointer_v<Setter>) {
        duk_push_c_function(ctx, throwMissingAccessor, 1);
    } else {
        static_assert(ScriptNativeDetail::MemberTraits<Setter>::arity == 1, "a setter takes one argument");
        ScriptNativeDetail::pushMethodFunction<Class>(ctx, setter);
    }
    duk_def_prop(ctx, -4,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_HAVE_CONFIGURABLE | DUK_DEFPROP_FORCE);
    duk_pop(ctx);
}

// Global function `name` calling `function`.
template <typename R, typename... A>
void registerScriptFunction(duk_context* ctx, R (*function)(A...), const char* name) {
    duk_push_c_function(ctx, &ScriptNativeDetail::callNativeFunction<R, A...>, static_cast<duk_idx_t>(sizeof...(A)));
    duk_push_pointer(ctx, reinterpret_cast<void*>(function));
    duk_put_prop_string(ctx, -2, ScriptKeys::functionPointer);
    duk_put_global_string(ctx, name);
}

// Calls the script method `name` of the object's script object (made and registered when it
// had none) with the arguments, without protection: errors propagate to the enclosing script
// code or protected call; the method's return value is left on the stack.
template <typename T, typename... Args>
void callScriptMethodUnprotected(duk_context* ctx, const T* object, const char* name, const Args&... arguments) {
    pushScriptObject(ctx, object);
    ScriptNativeDetail::pushMethodForCall(ctx, name);
    (pushScriptValue(ctx, arguments), ...);
    duk_call_method(ctx, static_cast<duk_idx_t>(sizeof...(Args)));
}

// Calls the script method `name` under protection and returns its result read as R (nothing
// for void); a script error, a missing or uncallable method, or a result of the wrong type
// ("Argument -1: expected ..., got ...") throws DukErrorException. The stack height is the same
// afterwards. Callers catch and carry on: a callback's error never reaches the host.
template <typename R = void, typename T, typename... Args>
R callScriptMethod(duk_context* ctx, const T* object, const char* name, const Args&... arguments) {
    if (ctx == nullptr) {
        throw DukException("No script context");
    }
    using Call = ScriptNativeDetail::ProtectedMethodCall<T, Args...>;
    using Result = std::conditional_t<std::is_void_v<R>, bool, R>;
    struct State {
        Call call;
        std::optional<Result> result;
    } state{Call{object, name, std::tuple<const Args&...>(arguments...)}, std::nullopt};

    ScriptNativeDetail::runProtectedCall(ctx, [](duk_context* c, void* udata) -> duk_ret_t {
        auto& s = *static_cast<State*>(udata);
        std::apply([&](const Args&... values) { callScriptMethodUnprotected(c, s.call.object, s.call.name, values...); },
                   s.call.arguments);
        if constexpr (!std::is_void_v<R>) {
            ScriptCallError error;
            if (!ScriptValue<Result>::check(c, -1, -1, duk_get_top(c), error)) {
                error.raise(c);
            }
            s.result = ScriptValue<Result>::get(c, -1);
        }
        return 1;
    }, &state);
    if constexpr (!std::is_void_v<R>) {
        return std::move(*state.result);
    }
}

} // namespace Dvk
