#pragma once
// Typed reading of script values into native values and pushing native values to scripts.
//
// Each supported native type V has a ScriptValue<V> with:
//   check(ctx, index, position, elementPosition, error): verifies the value's type strictly (no
//       coercion between kinds) and on failure fills `error` with the fixed TypeError message,
//       formatted with `position` (and the script type name), and returns false. It never raises
//       and, except for arrays, runs no script code. An array is copied element by element into
//       a fresh array that replaces it on the stack (reading an element may run a script
//       getter); its elements are checked as they are copied and report `elementPosition`.
//   get(ctx, index): converts a value that passed check(); never raises.
//   push(ctx, value): pushes the native value.
//
// Why check and get are apart: Duktape raises script errors with longjmp, which skips C++
// destructors. Argument lists are therefore checked completely before the first value that owns
// memory (a std::string, a vector) is made, and a rejection is raised only after the native
// locals are gone (the thunks in ScriptNative.h raise from a ScriptCallError record, which is
// trivially destructible). When an array was among the arguments, script code may have run while
// it was copied, so every argument is checked once more (now without any script code) before the
// values are converted.
//
// Threading: main thread only (the thread of the context).

#include <cstdarg>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "duktape.h"
#include "engine/script/ScriptHiddenKeys.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "engine/script/ScriptPrototypeRegistry.h"

namespace Dvk {

// A script error to raise once the native locals of a binding are gone. Trivially destructible
// on purpose, so that Duktape's longjmp may skip it.
struct ScriptCallError {
    duk_errcode_t code = DUK_ERR_NONE;
    char message[256] = {};

    bool failed() const { return code != DUK_ERR_NONE; }
    void set(duk_errcode_t errorCode, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Raises the error in the context (does not return). Call it only from a frame whose locals
    // are all trivially destructible.
    [[noreturn]] void raise(duk_context* ctx) const;
};
static_assert(std::is_trivially_destructible_v<ScriptCallError>);

// The name of Duktape type code `type` as script errors print it ("undefined", "number", ...).
const char* scriptTypeName(duk_int_t type);

namespace ScriptConversionDetail {

// Fills a "Argument %d: expected <expected>, got <type name>" error unless `accepted`.
bool expect(duk_context* ctx, duk_idx_t index, duk_idx_t position, bool accepted, const char* expected,
            ScriptCallError& error);

// Checks a bound object of class `type` at `index` (null accepted).
bool checkNativeObject(duk_context* ctx, duk_idx_t index, duk_idx_t position, const std::type_info& type,
                       ScriptCallError& error);
// The address stored on the (checked) value, or null for null.
void* getNativeObject(duk_context* ctx, duk_idx_t index);

// Copies the array at `index` into a fresh array replacing it, checking each element with
// `checkElement`. Returns false (stack as before) on the first failure.
bool snapshotArray(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t elementPosition,
                   ScriptCallError& error,
                   bool (*checkElement)(duk_context*, duk_idx_t, duk_idx_t, duk_idx_t, ScriptCallError&));

} // namespace ScriptConversionDetail

template <typename V, typename Enable = void>
struct ScriptValue; // no reader or pusher for other types

#define ZORV_SCRIPT_NUMBER_VALUE(Type, Name, getExpr, pushExpr)                                          \
    template <>                                                                                        \
    struct ScriptValue<Type> {                                                                         \
        static constexpr bool mayRunScript = false;                                                    \
        static bool check(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t,            \
                          ScriptCallError& error) {                                                    \
            return ScriptConversionDetail::expect(ctx, index, position, duk_is_number(ctx, index) != 0, \
                                                  Name, error);                                        \
        }                                                                                              \
        static Type get(duk_context* ctx, duk_idx_t index) { return getExpr; }                         \
        static void push(duk_context* ctx, Type value) { pushExpr; }                                   \
    };

ZORV_SCRIPT_NUMBER_VALUE(int32_t, "int32_t", static_cast<int32_t>(duk_get_int(ctx, index)),
                         duk_push_int(ctx, value))
ZORV_SCRIPT_NUMBER_VALUE(uint32_t, "uint32_t", static_cast<uint32_t>(duk_get_uint(ctx, index)),
                         duk_push_uint(ctx, value))
ZORV_SCRIPT_NUMBER_VALUE(uint8_t, "uint8_t", static_cast<uint8_t>(duk_get_uint(ctx, index) & 0xFFu),
                         duk_push_uint(ctx, value))
ZORV_SCRIPT_NUMBER_VALUE(char, "char",
                         static_cast<char>(static_cast<int8_t>(static_cast<uint8_t>(duk_get_int(ctx, index) & 0xFF))),
                         duk_push_int(ctx, value))
ZORV_SCRIPT_NUMBER_VALUE(float, "float", static_cast<float>(duk_get_number(ctx, index)),
                         duk_push_number(ctx, static_cast<double>(value)))
ZORV_SCRIPT_NUMBER_VALUE(double, "double", duk_get_number(ctx, index), duk_push_number(ctx, value))

#undef ZORV_SCRIPT_NUMBER_VALUE

template <>
struct ScriptValue<bool> {
    static constexpr bool mayRunScript = false;
    static bool check(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t, ScriptCallError& error) {
        return ScriptConversionDetail::expect(ctx, index, position, duk_is_boolean(ctx, index) != 0, "bool", error);
    }
    static bool get(duk_context* ctx, duk_idx_t index) { return duk_get_boolean(ctx, index) != 0; }
    static void push(duk_context* ctx, bool value) { duk_push_boolean(ctx, value ? 1 : 0); }
};

// A text pointer: valid only while the script string stays on the stack (the native call).
template <>
struct ScriptValue<const char*> {
    static constexpr bool mayRunScript = false;
    static bool check(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t, ScriptCallError& error) {
        return ScriptConversionDetail::expect(ctx, index, position, duk_is_string(ctx, index) != 0, "string", error);
    }
    static const char* get(duk_context* ctx, duk_idx_t index) { return duk_get_string(ctx, index); }
    static void push(duk_context* ctx, const char* value) {
        if (value == nullptr) {
            duk_push_null(ctx);
        } else {
            duk_push_string(ctx, value);
        }
    }
};

// An owned byte string: the bytes up to the first NUL, both ways.
template <>
struct ScriptValue<std::string> {
    static constexpr bool mayRunScript = false;
    static bool check(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t, ScriptCallError& error) {
        return ScriptConversionDetail::expect(ctx, index, position, duk_is_string(ctx, index) != 0, "std::string",
                                              error);
    }
    static std::string get(duk_context* ctx, duk_idx_t index) {
        const char* text = duk_get_string(ctx, index);
        return text != nullptr ? std::string(text) : std::string();
    }
    static void push(duk_context* ctx, const std::string& value) { duk_push_string(ctx, value.c_str()); }
};

// Lists of texts and of 32-bit integers: true script arrays.
template <typename Element>
struct ScriptValue<std::vector<Element>,
                   std::enable_if_t<std::is_same_v<Element, std::string> || std::is_same_v<Element, int32_t>>> {
    static constexpr bool mayRunScript = true;
    static bool check(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t elementPosition,
                      ScriptCallError& error) {
        return ScriptConversionDetail::snapshotArray(ctx, index, position, elementPosition, error,
                                                     &ScriptValue<Element>::check);
    }
    static std::vector<Element> get(duk_context* ctx, duk_idx_t index) {
        index = duk_normalize_index(ctx, index);
        const duk_size_t length = duk_get_length(ctx, index);
        std::vector<Element> values;
        values.reserve(length);
        for (duk_size_t i = 0; i < length; ++i) {
            duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i));
            values.push_back(ScriptValue<Element>::get(ctx, -1));
            duk_pop(ctx);
        }
        return values;
    }
    static void push(duk_context* ctx, const std::vector<Element>& values) {
        const duk_idx_t array = duk_push_array(ctx);
        for (size_t i = 0; i < values.size(); ++i) {
            ScriptValue<Element>::push(ctx, values[i]);
            duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
        }
    }
};

// The address of a bound class T: null, or a bound object of T or of a class linked to T with
// ScriptPrototypeRegistry::setBaseClass.
template <typename T>
struct ScriptValue<T*, std::enable_if_t<std::is_class_v<T>>> {
    static constexpr bool mayRunScript = false;
    static bool check(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t, ScriptCallError& error) {
        return ScriptConversionDetail::checkNativeObject(ctx, index, position, typeid(T), error);
    }
    static T* get(duk_context* ctx, duk_idx_t index) {
        return static_cast<T*>(ScriptConversionDetail::getNativeObject(ctx, index));
    }
    static void push(duk_context* ctx, const T* value) { pushScriptObject(ctx, value); }
};

// The type a parameter is read as: the parameter type without reference and cv-qualifiers.
template <typename P>
using ScriptArgument = std::remove_cv_t<std::remove_reference_t<P>>;

namespace ScriptConversionDetail {

template <typename... Args, size_t... Is>
bool checkEach([[maybe_unused]] duk_context* ctx, [[maybe_unused]] duk_idx_t elementPosition,
               [[maybe_unused]] ScriptCallError& error, std::index_sequence<Is...>) {
    bool ok = true;
    ((ok = ok && ScriptValue<Args>::check(ctx, static_cast<duk_idx_t>(Is), static_cast<duk_idx_t>(Is),
                                          elementPosition, error)),
     ...);
    return ok;
}

template <typename... Args, size_t... Is>
std::tuple<Args...> getEach([[maybe_unused]] duk_context* ctx, std::index_sequence<Is...>) {
    return std::tuple<Args...>{ScriptValue<Args>::get(ctx, static_cast<duk_idx_t>(Is))...};
}

} // namespace ScriptConversionDetail

// Checks positions 0 .. n-1 as Args, in order, stopping at the first rejection (returned in
// `error`, not raised). An array element reports the stack top at entry (the function's
// argument count). When an array was read, everything is checked again (see above).
template <typename... Args>
bool checkScriptArguments(duk_context* ctx, ScriptCallError& error) {
    const duk_idx_t elementPosition = duk_get_top(ctx);
    const auto indexes = std::index_sequence_for<Args...>{};
    if (!ScriptConversionDetail::checkEach<Args...>(ctx, elementPosition, error, indexes)) {
        return false;
    }
    if constexpr ((false || ... || ScriptValue<Args>::mayRunScript)) {
        return ScriptConversionDetail::checkEach<Args...>(ctx, elementPosition, error, indexes);
    }
    return true;
}

// Converts positions 0 .. n-1 after checkScriptArguments accepted them.
template <typename... Args>
std::tuple<Args...> getScriptArguments(duk_context* ctx) {
    return ScriptConversionDetail::getEach<Args...>(ctx, std::index_sequence_for<Args...>{});
}

// Reads one value as V, raising the TypeError when it is rejected (before anything is made).
template <typename V>
V readScriptArgument(duk_context* ctx, duk_idx_t index) {
    ScriptCallError error;
    if (!ScriptValue<V>::check(ctx, index, index, duk_get_top(ctx), error)) {
        error.raise(ctx);
    }
    return ScriptValue<V>::get(ctx, index);
}

// Reads a whole argument list (positions 0 .. n-1), raising the first rejection's TypeError
// before any value is converted.
template <typename... Args>
std::tuple<Args...> readScriptArguments(duk_context* ctx) {
    ScriptCallError error;
    if (!checkScriptArguments<Args...>(ctx, error)) {
        error.raise(ctx);
    }
    return getScriptArguments<Args...>(ctx);
}

template <typename V>
void pushScriptValue(duk_context* ctx, const V& value) {
    using Decayed = std::decay_t<V>;
    if constexpr (std::is_same_v<Decayed, char*>) {
        ScriptValue<const char*>::push(ctx, value);
    } else {
        ScriptValue<Decayed>::push(ctx, value);
    }
}

} // namespace Dvk
