#pragma once
// Tables of the members of a bound script class, one row per member, turned into script cases
// (ScriptCaseTable.h) run on one object of the class:
// - a read-write property takes the accepted value (and reads it back as `readBack`) and
//   rejects the rejected value with `error`;
// - a read-only property reads as `readBack`, refuses every assignment with "Property does not
//   have getter or setter." and still reads the same afterwards;
// - a method has the declared argument count `count` (its "length"), answers the accepted
//   argument list with `readBack` and rejects the rejected list with `error`.
// An empty accepted or rejected text skips that case (a method without arguments has no
// rejected list; a call that would open a window is not made).

#include <string>
#include <vector>

#include "tests/engine/script/ScriptCaseTable.h"

namespace ScriptTest {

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
    const std::string readOnly = "TypeError: Property does not have getter or setter.";
    for (const MemberRow& row : rows) {
        const std::string member = object + "." + row.name;
        const std::string accepted = row.accepted, rejected = row.rejected;
        switch (row.kind) {
        case Member::ReadWrite:
            if (!accepted.empty())
                cases.push_back({"(" + member + " = " + accepted + ", " + member + ")", row.readBack});
            if (!rejected.empty())
                cases.push_back({"(" + member + " = " + rejected + ")", row.error});
            break;
        case Member::ReadOnly:
            cases.push_back({member, row.readBack});
            cases.push_back({"(function () { 'use strict'; try { " + member + " = " +
                                 (rejected.empty() ? std::string("1") : rejected) +
                                 "; } catch (e) { return String(e); } return 'assigned'; })()",
                             readOnly});
            cases.push_back({member, row.readBack});
            break;
        case Member::Method:
            cases.push_back({member + ".length", std::to_string(row.count)});
            if (!accepted.empty())
                cases.push_back({member + "(" + accepted + ")", row.readBack});
            if (!rejected.empty())
                cases.push_back({member + "(" + rejected + ")", row.error});
            break;
        }
    }
    return cases;
}

inline void expectMembers(duk_context* ctx, const std::string& object, const std::vector<MemberRow>& rows) {
    expectScriptCases(ctx, memberCases(object, rows));
}

} // namespace ScriptTest
