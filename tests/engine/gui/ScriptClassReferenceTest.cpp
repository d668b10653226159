// The skin authors' reference of the script classes (docs/script-classes.md) against the live
// registration: every class that an engine's script context holds once the panel classes are
// in (its prototype, native class, base link and global constructor) and every member on its
// prototype (kind, read-only or not, declared argument count) must be in the reference as it
// is, and the reference may list nothing that is not registered.
//
// Reference format, one section per class (sections without a "Native" line are prose):
//     ## <title>
//     - Native: `<native class>`
//     - Constructor: `new <Name>(<argument: type>, ...)` or none
//     - Base: `<native class of the script base>` or none
//     | member | kind | type or arguments | access or result |
//     | `<name>` | property | <type> | get / get, set / set |
//     | `<name>` | method | <argument: type>, ... or none | <result> |
// A method's declared count is the number of "argument: type" entries (each has one colon).
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/script/ScriptHiddenKeys.h"
#include "engine/script/ScriptPrototypeRegistry.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/support/ExecutablePath.h"

namespace {

// What one class looks like, from the registration or from the reference.
struct ClassSurface {
    std::string title;
    std::string base;                          // native class, or "none"
    std::string constructor;                   // global name, or "none"
    int constructorCount = 0;
    std::map<std::string, std::string> members; // name -> "property get, set" / "method 2"
};

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::string unquote(const std::string& text) {
    std::string t = trim(text);
    if (t.size() >= 2 && t.front() == '`' && t.back() == '`')
        t = t.substr(1, t.size() - 2);
    return t;
}

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream stream(row);
    std::string cell;
    std::getline(stream, cell, '|');  // before the first bar
    while (std::getline(stream, cell, '|'))
        out.push_back(trim(cell));
    if (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

int colons(const std::string& text) {
    int count = 0;
    for (char c : text)
        count += c == ':' ? 1 : 0;
    return count;
}

// The reference, by native class.
std::map<std::string, ClassSurface> readReference(const std::string& path, std::vector<std::string>& problems) {
    std::map<std::string, ClassSurface> classes;
    std::ifstream in(path);
    if (!in) {
        problems.push_back("cannot read " + path);
        return classes;
    }
    std::string line, title, native;
    ClassSurface current;
    auto finish = [&] {
        // A section without a native class is prose (how to read the page).
        if (title.empty() || native.empty())
            return;
        if (!classes.emplace(native, current).second)
            problems.push_back("native class " + native + " has two sections");
    };
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            finish();
            title = trim(line.substr(3));
            native.clear();
            current = ClassSurface{};
            current.title = title;
            current.base = current.constructor = "?";
        } else if (title.empty()) {
            continue;
        } else if (line.rfind("- Native:", 0) == 0) {
            native = unquote(line.substr(9));
        } else if (line.rfind("- Base:", 0) == 0) {
            current.base = unquote(line.substr(7));
        } else if (line.rfind("- Constructor:", 0) == 0) {
            const std::string text = unquote(line.substr(14));
            if (text == "none") {
                current.constructor = "none";
            } else if (text.rfind("new ", 0) == 0 && text.find('(') != std::string::npos) {
                current.constructor = text.substr(4, text.find('(') - 4);
                current.constructorCount = colons(text);
            } else {
                problems.push_back("section \"" + title + "\": unreadable constructor " + text);
            }
        } else if (line.rfind("| `", 0) == 0 && !native.empty()) {
            const std::vector<std::string> row = cells(line);
            if (row.size() != 4) {
                problems.push_back("section \"" + title + "\": a member row needs four cells: " + line);
                continue;
            }
            const std::string name = unquote(row[0]);
            std::string surface;
            if (row[1] == "property")
                surface = "property " + row[3];
            else if (row[1] == "method")
                surface = "method " + std::to_string(row[2] == "none" ? 0 : colons(row[2]));
            else
                surface = row[1];
            if (!current.members.emplace(name, surface).second)
                problems.push_back("section \"" + title + "\" lists " + name + " twice");
        }
    }
    finish();
    return classes;
}

// Describes the prototype on the stack top: its members, and the global constructor whose
// "prototype" it is.
const char* const kDescribe = R"((function (proto) {
    var lines = [];
    function real(f) {
        try { f.call({}, undefined); } catch (e) { return String(e).indexOf('does not have getter or setter') < 0; }
        return true;
    }
    Object.getOwnPropertyNames(proto).forEach(function (name) {
        var d = Object.getOwnPropertyDescriptor(proto, name);
        if (d.get || d.set) {
            var access = [];
            if (d.get && real(d.get)) access.push('get');
            if (d.set && real(d.set)) access.push('set');
            lines.push('member|' + name + '|property ' + access.join(', '));
        } else {
            lines.push('member|' + name + '|' + (typeof d.value === 'function' ? 'method ' + d.value.length : typeof d.value));
        }
    });
    var global = new Function('return this')();
    Object.getOwnPropertyNames(global).forEach(function (name) {
        var value = global[name];
        if (typeof value === 'function' && value.prototype === proto)
            lines.push('constructor|' + name + '|' + value.length);
    });
    return lines.join('\n');
}))";

class ScriptClassReference : public zorv::test::PanelFixture {
protected:
    // The registered classes, by native class (the test's own classes left out).
    std::map<std::string, ClassSurface> liveClasses() {
        std::map<std::string, ClassSurface> classes;
        duk_eval_string(ctx, kDescribe);  // [describe]
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, Dvk::ScriptKeys::stashPrototypes);  // [describe stash prototypes]
        const duk_size_t count = duk_get_length(ctx, -1);
        for (duk_size_t i = 0; i < count; ++i) {
            duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
            const Dvk::ScriptTypeInfo* info = Dvk::ScriptPrototypeRegistry::getTypeInfo(ctx, -1);
            const std::string native = info != nullptr ? demangle(info->type.name()) : "?";
            ClassSurface surface;
            surface.base = info != nullptr && info->base != nullptr ? demangle(info->base->type.name()) : "none";
            surface.constructor = "none";
            duk_dup(ctx, -4);
            duk_swap(ctx, -1, -2);  // [... describe prototype]
            duk_call(ctx, 1);
            std::stringstream lines(duk_safe_to_string(ctx, -1));
            duk_pop(ctx);
            std::string line;
            while (std::getline(lines, line)) {
                const size_t first = line.find('|'), second = line.find('|', first + 1);
                const std::string kind = line.substr(0, first), name = line.substr(first + 1, second - first - 1);
                if (kind == "member") {
                    surface.members[name] = line.substr(second + 1);
                } else {
                    surface.constructor = name;
                    surface.constructorCount = std::stoi(line.substr(second + 1));
                }
            }
            if (native.rfind("zorv::test::", 0) != 0)
                classes[native] = surface;
        }
        duk_pop_3(ctx);
        return classes;
    }
};

// A section to paste for a class the reference lacks.
std::string skeleton(const std::string& native, const ClassSurface& live) {
    std::string text = "## " + (live.constructor != "none" ? live.constructor : native) + "\n\n- Native: `" + native +
                       "`\n- Constructor: " + (live.constructor != "none" ? "`new " + live.constructor + "(...)`" : "none") +
                       "\n- Base: " + (live.base != "none" ? "`" + live.base + "`" : "none") +
                       "\n\n| member | kind | type or arguments | access or result |\n|---|---|---|---|\n";
    for (const auto& [name, surface] : live.members)
        text += "| `" + name + "` | " + surface + " |\n";
    return text;
}

// The reference names classes as GCC's demangler spells them. Clang mangles a template argument
// that is the address of an array in a form that demangler cannot read, and the raw mangled name
// comes back (a nested name "N<digits>…" or a plain "<digits>…", which no readable name starts
// with). Such a class is matched by its constructor's name, and such a base is not compared.
const std::string kUnreadable = "(unreadable)";

bool readable(const std::string& name) {
    return !(name.size() > 1 && (std::isdigit(static_cast<unsigned char>(name[0])) ||
                                 (name[0] == 'N' && std::isdigit(static_cast<unsigned char>(name[1])))));
}

std::map<std::string, ClassSurface> readableNames(std::map<std::string, ClassSurface> live,
                                                  const std::map<std::string, ClassSurface>& documented) {
    std::map<std::string, std::string> byConstructor;
    for (const auto& [native, doc] : documented)
        if (doc.constructor != "none")
            byConstructor[doc.constructor] = native;
    std::map<std::string, ClassSurface> named;
    for (auto& [native, surface] : live) {
        std::string key = native;
        if (!readable(native) && byConstructor.count(surface.constructor) != 0)
            key = byConstructor[surface.constructor];
        if (!readable(surface.base))
            surface.base = kUnreadable;
        named[key] = surface;
    }
    return named;
}

TEST_F(ScriptClassReference, EveryRegisteredClassAndMemberIsDocumentedAsRegistered) {
    std::vector<std::string> problems;
    const auto documented = readReference(std::string(ZORV_DOCS_DIR) + "/script-classes.md", problems);
    const auto live = readableNames(liveClasses(), documented);
    ASSERT_GT(live.size(), 20u) << "the panel, widget, engine and module classes are registered";

    for (const auto& [native, surface] : live) {
        const auto found = documented.find(native);
        if (found == documented.end()) {
            problems.push_back("not documented: " + native + "\n" + skeleton(native, surface));
            continue;
        }
        const ClassSurface& doc = found->second;
        if (doc.base != surface.base && surface.base != kUnreadable)
            problems.push_back(native + ": base is " + surface.base + ", the reference says " + doc.base);
        if (doc.constructor != surface.constructor)
            problems.push_back(native + ": constructor is " + surface.constructor + ", the reference says " +
                               doc.constructor);
        else if (surface.constructor != "none" && doc.constructorCount != surface.constructorCount)
            problems.push_back(native + ": the constructor takes " + std::to_string(surface.constructorCount) +
                               " arguments, the reference lists " + std::to_string(doc.constructorCount));
        for (const auto& [name, kind] : surface.members) {
            const auto member = doc.members.find(name);
            if (member == doc.members.end())
                problems.push_back(native + ": member not documented: " + name + " (" + kind + ")");
            else if (member->second != kind)
                problems.push_back(native + "." + name + " is \"" + kind + "\", the reference says \"" +
                                   member->second + "\"");
        }
        for (const auto& [name, kind] : doc.members)
            if (surface.members.count(name) == 0)
                problems.push_back(native + ": the reference lists " + name + ", which is not registered");
    }
    for (const auto& [native, doc] : documented)
        if (live.count(native) == 0)
            problems.push_back("the reference documents " + native + " (\"" + doc.title + "\"), which is not registered");

    for (const std::string& problem : problems)
        ADD_FAILURE() << problem;
}

} // namespace
