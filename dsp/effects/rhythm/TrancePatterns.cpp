/*
 * Turns a compact text table into the trance gate's built-in pattern records and into the option
 * string that names them. The first call of builtInTrancePattern parses all the texts into a
 * static table, and later calls return references into it. Each parse starts from the neutral
 * record, so a text holds only what differs from it. The names are joined from the same rows,
 * which keeps option n of the string and record n of the table together.
 */
#include "dsp/effects/rhythm/TrancePatterns.h"

#include <cstdlib>
#include <string>

namespace Vantor::Q6Z {

namespace {

// Each built-in pattern as its step count and its steps separated by '/', each step listed by the
// fields that differ from 75: G gate length, F cutoff, R resonance, L level, P pan. An empty step,
// and every step after the last one listed, is neutral. "LL/RR Pan" holds 16 steps of data but
// plays 4 until its step count is raised.
struct TrancePatternText {
    const char* name; // its option in the "Pattern" list
    // Copied to byte 0 of the record without being compared with the text, so it has to be kept
    // within 1..32 by hand.
    int steps;
    // Must not be null, since parseTrancePattern reads its first character without a test.
    const char* text;
};

// A row's position is its slot number, both in the record table and in the names, so moving a row
// changes what an index selects. The array needs its full kTrancePatternCount rows: a missing one
// would be zero-filled and hand the parser a null text.
const TrancePatternText kTrancePatternTexts[kTrancePatternCount] = {
    {"Straight", 16, ""},
    {"Pulse", 16, "L96//L48/L40/L104//L56/L32/L104//L48/L40/L104//L48/L40"},
    {"Pumper", 16, "L32//G104/L80/L40//G104/L80/L32//G104/L80/L24//G96/L72"},
    {"Marching", 16, "G128,L112/L0/G150/L0/G150/L0/G150/G40,L56/G150,L88/L0/G150/L0/G150/L0/G150/G24"},
    {"Fader", 16, "L32/L32/L56/L56//L96/L104/L128/L150/L128/L120/L88//L56/L40/L16"},
    {"Offbeats", 16, "L0//L0//L0//L0//L0//L0//L0//L0"},
    {"Off+Pan", 16,
     "L0/G64,F88,R80,P104/L0/F104,P48/L0/F120,P104/L0/G104,F80,P40/L0/G96,F72,P112/L0/G136,F112,P40/L0/"
     "G112,F104,R40,P104/G0,L0/G88,F104,P40"},
    {"L/R Pan", 16, "P0/P150/P0/P150/P0/P150/P0/P150/P0/P150/P0/P150/P0/P150/P0/P150"},
    {"LL/RR Pan", 4, "P0/P0/P150/P150/P0/P0/P150/R0,P150/P0/P0/P150/P150/P0/P0/P150/P150"},
    {"Slow Pan", 16, "P150/P128/P112/P104//P56/P40/P32/P0/P16/P24/P40//P88/P120/P128"},
    {"Rand Pan", 16, "P120/P104/P48/P40/P112/P136/P120/P40/P56///P120/P112//P48/P24"},
    {"Shorter", 16, "G150/G112//G0/G150/G120//G0/G150/G120//G0/G150/G112//G0"},
    {"Longer", 16, "G0/G40/G104/G150/G0/G64/G104/G150/G0/G56/G104/G150/G0/G48/G104/G150"},
    {"Reverse", 16,
     "G120,L32,P112/G88,L56,P96/G56,L96/G32,L150/G0,F150,R72,L96,P56/P40/G96,L56,P32/G120,L56,P32/G104,P88/L88,P96/"
     "L104,P104/G32,L128,P112/G0,F150,R40,L104,P112/L72,P104/G0,L56,P96/G136,F80,R32,L32,P80"},
    {"Random", 28,
     "G88,R72,L96,P32/G24,F96,L24,P64/G64,F96,R56,L96,P48/G104,F72,L96,P136/G32,F72,L16/G56,F40,R72,L72,P0/"
     "G120,R56,L48/G24,L88,P32/F48,R104,L40/G104,F48,R24,L88,P104/G104,L24,P136/G40,F88,R96,L104/G80,L32,P8/"
     "G24,F56,R96,L8,P48/G88,F96,R96,L88,P128/G40,F96,R56,L56/R128,L32/G64,F96,L120/R150//G120,F40,R40,L40/R40,L32/"
     "G128,F64,R48,L112/F48,R72,L24/G88,R32,L104/G32,R88,L120/G32,F88,R80,L24/G104,F56,L144"},
    {"Keyed 1", 8,
     "G56,F56,R150,P40/G40,F80,P56/G150,F150,R150,L96,P104/G32,F80,R80,P88/G0,F32,R112,P104/G40,F64,P104/"
     "G150,F150,R96,L96,P40/G0,F104,R80,P80"},
    {"Keyed 2", 16,
     "G112,F72,R32,L112/F0,L0/G16,F136,L56/G40,F150/G128,R40,L88/L0/G24,F150,L40/G48,F104/G120,R40,L104/G0,L72/"
     "G48,F150,L40/G56,F128/G150,L120/L0/G16,F150/G56,F112"},
    {"Half Time", 16,
     "G150,P120/G0,F0,L32/G150,F104,R32,P32/G0,L48/G150,P112/G0,R32,L56/G150,R24,P24/G0,L48/G150,F56,R48,P112/G0,L40/"
     "G150,F88,R104,P32/G0,L40/G150,F104,R32,P128/G0,L32/G150,F96,R40,P32/G0,L48"},
    {"12-Step", 12, "G150,L96,P112/G40/G80,L40/G48,P40/G16,R32/G56,R24,L96/G150,R112,L120,P40/G32/G56/G104,P104"},
    {"Ducked", 16,
     "G24,F40,L48/G150,F16,R96,L88/G0,L40/G0/G56,L96/G104,F32,L104/G0/G0/G24/G150,F0,L104/G0/G0/G0/G48/G56,F32/"
     "G128,F24,R104,L88"},
    {"Trance 1", 16, "G120/G48//L32,P104/L40,P40///G128/L0/L32,P104//G120/L0/G80,L56/G112,L72/G104,L48,P40"},
    {"Trance 2", 16,
     "G150,L96,P112/G0,P32/G112,L56,P16/G150,L96,P120/G0,P32/G150,L96,P104/G0,P40/L48,P16/G150,L104,P128/G0,P16/"
     "G150,L88,P128/G0,P40/G88,P48/G150,L104,P112/G0/P96"},
    {"Trance 3", 16,
     "G150,L150,P104/G32,F40,L40/L56/G150,L150,P32/G24,F24,L40/G88,L64/G24,F88,L48,P72/G96,L120,P40/G150,L150,P112/"
     "G32,L48/L56/G150,L150,P32/G24,L32/L72/G0,L48/G48"},
    {"Trance 4", 16,
     "G150,F40,R120,L96,P112/R40,P56/P24/R104,P40/P88/G150,F24,R80,L104,P112/G56,R40,L88/R56,P64/R88,P48/P48//"
     "G150,F24,L96,P104/R48,P48/R80,P48/R104,P56"},
    {"Trance 5", 16,
     "G120,P32/G0,F72,L64,P120/G0,F88,L56,P48/G64,P112/G150,P56/G0,F88,L56,P112/G24,F72,P56/G88,P112/G136,P48/"
     "G40,L56,P112/G32,F96,P48/G128,F88,R104,P112/G16,P48/G40,F80,P96/G104,P48/G32,P96"},
    {"Trance 6", 16,
     "G150,F104,L80,P40/G150,F72,R64,P48/G0,P56/G104,F150,R40,P48/G150,F80,P72/G0,P56/G150,F150,P72/G150,P56/G56,P72/"
     "G150/G0//G150,F150/G24,P0/G96,F72,R56,P80/G112,F56,P150"},
    {"Tech 1", 16,
     "G104,F0,R64,L96/F40,L64,P88/F88,R72,P104/G150,F120,R48,L120,P128/G0,F120,L40,P104/G16,F96,P88/G80,F56/G88,F8,P56/"
     "G128,F56,P32/F56,R48,P56/F88,R32/G48,F104,P112/G120,F72,P120/F40,L40,P96/G0,L40/G96,F112"},
    {"Tech 2", 16,
     "G104,F112,R104,L120,P112/G0,F56,R0,L0,P0/G112,F0,R48,P32/G0,F72,R88,P0/G112,F120,L112,P104/G0,F8,R0,L16,P0/"
     "G16,R80,L32/G112,F104,R112,L104,P32/G0,L40,P0/G104,F112,R40,L104,P104/G0,F40,L32,P0/G24,F120,L40/"
     "G150,R112,L104,P40/G0,F120,R112,L24,P0/G128,L40,P104/G0,L40,P0"},
    {"Tech 3", 16,
     "G0,L16,P24/F40,P112/G0,L16,P32/G120,F112,R16,P112/G0,L16,P40/F150,R48,P112/G0,L8,P40/G112,F96,P104/G0,L8,P40/"
     "G56,F40,R40,P104/G0,L32,P40/G120,F120,P96/G0,L16,P40/F96,P96/G0,L16,P40/G120,F48,R48,P104"},
    {"Tech 4", 16,
     "G150,F80,R72,L96/G56,R88,P96/G40,P112/G150,F112,R112,L112,P136/G32,L64,P120/G48,L40,P112/G150,F104,L80,P96/"
     "G56,F80,L80,P64/G24,P40/G150,F104,R64,L88,P32/G56,P24/G40,L56,P16/G150,F88,R136,L88,P32/G24,P48/G40,L88,P64/"
     "L104"},
    {"Tech 5", 16,
     "F0,R112,L48/F64,L48,P56/G150,F96,R40,P40/F136,R128,L96,P32/G48,F128,P48/F88,L64,P64/G32,F88,L48,P64/"
     "G64,F48,R128,L24/F0,R0,L64,P80/F56,R120,L64,P104/G24,F104,L80,P104/F128,R0,L80,P120/F104,P104/"
     "G32,F80,R40,L48,P96/F48,P88/G32,F96"},
    {"Tech 6", 16,
     "F72,R0,L48/F40,L48,P56/F150,R40,P40/R56,L96,P32/G48,F128,P48/F24,L64,P64/G32,F128,L48,P64/G64,F120,L24/"
     "F56,R0,L64,P80/F88,L64,P104/G24,F24,L80,P104/F128,R0,L80,P120/P104/G32,F32,R40,L48,P96/F48,P88/G32,F96"},
};

// Walks the text once, with `step` counting the slashes passed. For "L96//L48", L96 goes to byte 1
// + 5*0 + 3 = 4, the two slashes move to step 2, and L48 goes to byte 1 + 5*2 + 3 = 14; step 1
// keeps its neutral bytes.
TrancePatternRecord parseTrancePattern(const TrancePatternText& pattern) noexcept {
    TrancePatternRecord record = neutralTrancePattern();
    record[0] = static_cast<uint8_t>(pattern.steps);
    int step = 0;
    // The step limit keeps the write below in bounds: the highest index is 1 + 5*31 + 4 = 160, the
    // last byte of the record.
    for (const char* p = pattern.text; *p != '\0' && step < kTranceMaxSteps;) {
        if (*p == '/') {
            ++step;
            ++p;
            continue;
        }
        if (*p == ',') {
            ++p;
            continue;
        }
        int field = 0;
        switch (*p) {
        case 'G': field = 0; break;
        case 'F': field = 1; break;
        case 'R': field = 2; break;
        case 'L': field = 3; break;
        // P has no case of its own: a letter other than G, F, R and L is stored as pan, so a
        // mistyped field goes unnoticed.
        default: field = 4; break;
        }
        char* end = nullptr;
        // strtol leaves `end` at the first character after the digits, a comma, a slash or the
        // terminator, and the loop resumes there. Without digits it yields 0 and `end` is p + 1,
        // so the loop still moves on.
        const long value = std::strtol(p + 1, &end, 10);
        // The cast does not clamp, so the texts themselves have to stay within 0..150.
        record[static_cast<size_t>(1 + 5 * step + field)] = static_cast<uint8_t>(value);
        p = end;
    }
    return record;
}

struct BuiltInTrancePatterns {
    std::array<TrancePatternRecord, kTrancePatternCount> records{};
    // Runs during the first builtInTrancePattern call and fills the slots in table order.
    BuiltInTrancePatterns() noexcept {
        for (int i = 0; i < kTrancePatternCount; ++i)
            records[static_cast<size_t>(i)] = parseTrancePattern(kTrancePatternTexts[i]);
    }
};

} // namespace

const char* trancePatternNames() noexcept {
    // Built once by the static's initialiser, which C++ runs under a lock if several threads
    // arrive together. The returned pointer refers to this string, so callers must not free it.
    static const std::string names = [] {
        std::string joined;
        for (const TrancePatternText& pattern : kTrancePatternTexts)
            joined += std::string(joined.empty() ? "" : "|") + pattern.name;
        return joined;
    }();
    return names.c_str();
}

TrancePatternRecord neutralTrancePattern() noexcept {
    TrancePatternRecord record{};
    record.fill(kTranceNeutral);
    // Has to follow the fill, which also sets byte 0 to 75, a count above the 32 steps a record
    // can hold.
    record[0] = 16;
    return record;
}

const TrancePatternRecord& builtInTrancePattern(int slot) noexcept {
    static const BuiltInTrancePatterns patterns;
    // An index outside the table falls back to slot 0, so the reference returned is valid for
    // every argument.
    if (slot < 0 || slot >= kTrancePatternCount)
        slot = 0;
    return patterns.records[static_cast<size_t>(slot)];
}

} // namespace Vantor::Q6Z
