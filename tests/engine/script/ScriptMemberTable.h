#pragma once
// Tables of the members of a bound script class, turned into script cases (ScriptCaseTable.h)
// run in order on a live object of the class. Two styles of table share the case texts below.
//
// Explicit rows (`MemberRow`, `memberCases`), one per member with its own values:
// - a read-write property takes the accepted value (and reads it back as `readBack`) and
//   rejects the rejected value with `error`;
// - a read-only property reads as `readBack`, refuses every assignment with "Property does not
//   have getter or setter." and still reads the same afterwards;
// - a method has the declared argument count `count` (its "length"), answers the accepted
//   argument list with `readBack` and rejects the rejected list with `error`.
// An empty accepted or rejected text skips that case (a method without arguments has no
// rejected list; a call that would open a window is not made).
//
// Type-word rows (`ScriptPropertyRow`, `ScriptMethodRow`, `ScriptConstructorRow`;
// `scriptMemberCases`, `scriptConstructorCases`), the values coming from each member's type:
// the member sits on the class's own prototype; a property reads as its type, takes an accepted
// value, rejects a value of another type with the exact message at position 0, or, when
// read-only, refuses every assignment; a method declares its argument count, rejects each
// argument at its position, and (unless its effect is tested on its own) answers a result of its
// type. A constructor row checks the global's argument count and base link, the call without
// `new`, each argument's rejection, and a constructed object.
//
// Type words (the argument readers' messages): int "int32_t", float "float", double "double",
// bool "bool", string "string" (a text pointer), text "std::string" (an owned text); any other
// word is a bound class (item, gradient, bitmap, font, canvas), accepted as null and rejected
// for a plain object with "expected native object (missing type_info)".

#include <string>
#include <vector>

#include "tests/engine/script/ScriptCaseTable.h"

namespace ScriptTest {

// The case texts both table styles are made of. `reader` is put before a read: "" reads the
// value itself, "typeof " its type.
namespace MemberCase {

inline const std::string kReadOnlyError = "TypeError: Property does not have getter or setter.";

inline ScriptCase read(const std::string& member, const std::string& reader, const std::string& expected) {
    return {reader + member, expected};
}
inline ScriptCase assignAndRead(const std::string& member, const std::string& value, const std::string& reader,
                                const std::string& expected) {
    return {"(" + member + " = " + value + ", " + reader + member + ")", expected};
}
inline ScriptCase assign(const std::string& member, const std::string& value, const std::string& expected) {
    return {"(" + member + " = " + value + ")", expected};
}
// An assignment in strict code, which must throw the read-only refusal.
inline ScriptCase strictAssign(const std::string& member, const std::string& value) {
    return {"(function () { 'use strict'; try { " + member + " = " + value +
                "; } catch (e) { return String(e); } return 'assigned'; })()",
            kReadOnlyError};
}
inline ScriptCase length(const std::string& member, size_t count) {
    return {member + ".length", std::to_string(count)};
}
inline ScriptCase call(const std::string& member, const std::string& arguments, const std::string& reader,
                       const std::string& expected) {
    return {reader + member + "(" + arguments + ")", expected};
}
inline ScriptCase ownProperty(const std::string& prototype, const std::string& name) {
    return {prototype + ".hasOwnProperty('" + name + "')", "true"};
}

} // namespace MemberCase

// ---- Explicit rows ----

enum class Member { ReadWrite, ReadOnly, Method };

struct MemberRow {
    const char* name;
    Member kind;
    const char* accepted;  // property: a value to assign; method: an argument list
    const char* readBack;  // String() of the property afterwards, or of the method's result
    const char* rejected;  // property: a value to assign; method: an argument list
    const char* error;     // what the rejected case throws
    int count = 0;         // a method's declared argument count
};

inline std::vector<ScriptCase> memberCases(const std::string& object, const std::vector<MemberRow>& rows) {
    std::vector<ScriptCase> cases;
    for (const MemberRow& row : rows) {
        const std::string member = object + "." + row.name;
        const std::string accepted = row.accepted, rejected = row.rejected;
        switch (row.kind) {
        case Member::ReadWrite:
            if (!accepted.empty())
                cases.push_back(MemberCase::assignAndRead(member, accepted, "", row.readBack));
            if (!rejected.empty())
                cases.push_back(MemberCase::assign(member, rejected, row.error));
            break;
        case Member::ReadOnly:
            cases.push_back(MemberCase::read(member, "", row.readBack));
            cases.push_back(MemberCase::strictAssign(member, rejected.empty() ? std::string("1") : rejected));
            cases.push_back(MemberCase::read(member, "", row.readBack));
            break;
        case Member::Method:
            cases.push_back(MemberCase::length(member, static_cast<size_t>(row.count)));
            if (!accepted.empty())
                cases.push_back(MemberCase::call(member, accepted, "", row.readBack));
            if (!rejected.empty())
                cases.push_back(MemberCase::call(member, rejected, "", row.error));
            break;
        }
    }
    return cases;
}

inline void expectMembers(duk_context* ctx, const std::string& object, const std::vector<MemberRow>& rows) {
    expectScriptCases(ctx, memberCases(object, rows));
}

// ---- Type-word rows ----

struct ScriptPropertyRow {
    const char* name;
    const char* type;
    bool writable;
};

struct ScriptMethodRow {
    const char* name;
    std::vector<const char*> arguments;
    const char* result; // a type word, or "none"
    bool call = true;   // false: the method's effect is checked by a test of its own
};

struct ScriptConstructorRow {
    const char* name;
    const char* base; // script expression of the base prototype
    std::vector<const char*> arguments;
};

namespace TypeWordDetail {

struct TypeWord {
    std::string accepted;
    std::string typeOf;
    std::string rejected;
    std::string message; // "%d" stands for the position
};

inline TypeWord typeWord(const std::string& word) {
    const auto number = [](const char* native) {
        return TypeWord{"3", "number", "'3'", std::string("Argument %d: expected ") + native + ", got string"};
    };
    if (word == "int")
        return number("int32_t");
    if (word == "float")
        return number("float");
    if (word == "double")
        return number("double");
    if (word == "bool")
        return {"true", "boolean", "1", "Argument %d: expected bool, got number"};
    if (word == "string")
        return {"'a'", "string", "1", "Argument %d: expected string, got number"};
    if (word == "text")
        return {"'a'", "string", "1", "Argument %d: expected std::string, got number"};
    if (word == "none")
        return {"", "undefined", "", ""};
    return {"null", "object", "({})", "Argument %d: expected native object (missing type_info)"};
}

inline std::string at(const std::string& message, size_t position) {
    std::string text = message;
    text.replace(text.find("%d"), 2, std::to_string(position));
    return "TypeError: " + text;
}

// The argument list with every argument accepted, except the one at `rejected` (none: -1).
inline std::string argumentList(const std::vector<const char*>& types, size_t rejected) {
    std::string list;
    for (size_t i = 0; i < types.size(); ++i) {
        const TypeWord word = typeWord(types[i]);
        list += (i > 0 ? ", " : "") + (i == rejected ? word.rejected : word.accepted);
    }
    return list;
}

} // namespace TypeWordDetail

// Checks of the properties and methods of a class: `object` is a script expression of a live
// object of the class (or of a derived one), `prototype` one of the prototype the members
// belong to.
inline std::vector<ScriptCase> scriptMemberCases(const std::string& object, const std::string& prototype,
                                                 const std::vector<ScriptPropertyRow>& properties,
                                                 const std::vector<ScriptMethodRow>& methods) {
    using namespace TypeWordDetail;
    std::vector<ScriptCase> cases;
    for (const ScriptPropertyRow& p : properties) {
        const TypeWord word = typeWord(p.type);
        const std::string member = object + "." + p.name;
        cases.push_back(MemberCase::ownProperty(prototype, p.name));
        cases.push_back(MemberCase::read(member, "typeof ", word.typeOf));
        if (p.writable) {
            cases.push_back(MemberCase::assignAndRead(member, word.accepted, "typeof ", word.typeOf));
            cases.push_back(MemberCase::assign(member, word.rejected, at(word.message, 0)));
        } else {
            cases.push_back(MemberCase::assign(member, word.accepted, MemberCase::kReadOnlyError));
        }
    }
    for (const ScriptMethodRow& m : methods) {
        const std::string member = object + "." + m.name;
        cases.push_back(MemberCase::ownProperty(prototype, m.name));
        cases.push_back(MemberCase::length(member, m.arguments.size()));
        for (size_t i = 0; i < m.arguments.size(); ++i)
            cases.push_back(MemberCase::call(member, argumentList(m.arguments, i), "", at(typeWord(m.arguments[i]).message, i)));
        if (m.call)
            cases.push_back(MemberCase::call(member, argumentList(m.arguments, m.arguments.size()), "typeof ",
                                             typeWord(m.result).typeOf));
    }
    return cases;
}

// Checks of global constructors; each constructed object is handed to `adopt` (a script
// function expression taking the object) so that a panel owns it.
inline std::vector<ScriptCase> scriptConstructorCases(const std::vector<ScriptConstructorRow>& rows,
                                                      const std::string& adopt) {
    using namespace TypeWordDetail;
    std::vector<ScriptCase> cases;
    for (const ScriptConstructorRow& c : rows) {
        const std::string name = c.name;
        const std::string accepted = argumentList(c.arguments, c.arguments.size());
        cases.push_back(MemberCase::length(name, c.arguments.size()));
        cases.push_back({"Object.getPrototypeOf(" + name + ".prototype) === " + c.base, "true"});
        cases.push_back(MemberCase::call(name, accepted, "", "TypeError: Constructor must be called with new T()."));
        for (size_t i = 0; i < c.arguments.size(); ++i)
            cases.push_back(MemberCase::call(name, argumentList(c.arguments, i), "new ", at(typeWord(c.arguments[i]).message, i)));
        cases.push_back({"(function (o) { (" + adopt + ")(o); return Object.getPrototypeOf(o) === " + name +
                             ".prototype; })(new " + name + "(" + accepted + "))",
                         "true"});
    }
    return cases;
}

} // namespace ScriptTest
