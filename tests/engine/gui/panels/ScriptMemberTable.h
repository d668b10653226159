#pragma once
// A script class's surface as tables, checked against a live context. From one row per member
// the checks are generated: the member sits on the class's own prototype; a property reads as
// its type, takes an accepted value, rejects a value of another type with the exact message at
// position 0, or, when read-only, refuses every assignment; a method declares its argument
// count, rejects each argument at its position, and (unless its effect is tested on its own)
// answers a result of its type. A constructor row checks the global's argument count and base
// link, the call without `new`, each argument's rejection, and a constructed object.
//
// Type words (the argument readers' messages): int "int32_t", float "float", double "double",
// bool "bool", string "string" (a text pointer), text "std::string" (an owned text); any other
// word is a bound class (item, gradient, bitmap, font, canvas), accepted as null and rejected
// for a plain object with "expected native object (missing type_info)".
#include <string>
#include <vector>

#include "tests/engine/script/ScriptCaseTable.h"

namespace zorv::test {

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

namespace ScriptMemberTableDetail {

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

} // namespace ScriptMemberTableDetail

// Checks of the properties and methods of a class: `object` is a script expression of a live
// object of the class (or of a derived one), `prototype` one of the prototype the members
// belong to.
inline std::vector<ScriptTest::ScriptCase> scriptMemberCases(const std::string& object, const std::string& prototype,
                                                             const std::vector<ScriptPropertyRow>& properties,
                                                             const std::vector<ScriptMethodRow>& methods) {
    using namespace ScriptMemberTableDetail;
    std::vector<ScriptTest::ScriptCase> cases;
    for (const ScriptPropertyRow& p : properties) {
        const TypeWord word = typeWord(p.type);
        const std::string member = object + "." + p.name;
        cases.push_back({prototype + ".hasOwnProperty('" + p.name + "')", "true"});
        cases.push_back({"typeof " + member, word.typeOf});
        if (p.writable) {
            cases.push_back({"(" + member + " = " + word.accepted + ", typeof " + member + ")", word.typeOf});
            cases.push_back({member + " = " + word.rejected, at(word.message, 0)});
        } else {
            cases.push_back({member + " = " + word.accepted, "TypeError: Property does not have getter or setter."});
        }
    }
    for (const ScriptMethodRow& m : methods) {
        const std::string member = object + "." + m.name;
        cases.push_back({prototype + ".hasOwnProperty('" + m.name + "')", "true"});
        cases.push_back({member + ".length", std::to_string(m.arguments.size())});
        for (size_t i = 0; i < m.arguments.size(); ++i)
            cases.push_back(
                {member + "(" + argumentList(m.arguments, i) + ")", at(typeWord(m.arguments[i]).message, i)});
        if (m.call)
            cases.push_back({"typeof " + member + "(" + argumentList(m.arguments, m.arguments.size()) + ")",
                             typeWord(m.result).typeOf});
    }
    return cases;
}

// Checks of global constructors; each constructed object is handed to `adopt` (a script
// function expression taking the object) so that a panel owns it.
inline std::vector<ScriptTest::ScriptCase> scriptConstructorCases(const std::vector<ScriptConstructorRow>& rows,
                                                                  const std::string& adopt) {
    using namespace ScriptMemberTableDetail;
    std::vector<ScriptTest::ScriptCase> cases;
    for (const ScriptConstructorRow& c : rows) {
        const std::string name = c.name;
        const std::string accepted = argumentList(c.arguments, c.arguments.size());
        cases.push_back({name + ".length", std::to_string(c.arguments.size())});
        cases.push_back({"Object.getPrototypeOf(" + name + ".prototype) === " + c.base, "true"});
        cases.push_back({name + "(" + accepted + ")", "TypeError: Constructor must be called with new T()."});
        for (size_t i = 0; i < c.arguments.size(); ++i)
            cases.push_back(
                {"new " + name + "(" + argumentList(c.arguments, i) + ")", at(typeWord(c.arguments[i]).message, i)});
        cases.push_back({"(function (o) { (" + adopt + ")(o); return Object.getPrototypeOf(o) === " + name +
                             ".prototype; })(new " + name + "(" + accepted + "))",
                         "true"});
    }
    return cases;
}

} // namespace zorv::test
