/*
 * Each change to the inherited note list re-reads the whole list: the held notes become a set of
 * pitch classes, a crowded set is thinned to three, and the set, shifted down to its lowest class,
 * is looked up for a shape and root. The comparisons at the end of recognise then decide whether
 * that result replaces the stored chord. The chord code is written in accept alone, so it outlives
 * the notes that made it. Class weights remember how recently each class sounded and settle major
 * or minor for a bare fifth.
 */
#include "dsp/parts/midi/CurrentOrLastTriad.h"

#include <cstring>
#include <initializer_list>

namespace Vantor::Q6Z {

namespace {

// Indexed by root * 3 + kind with A as root 0: C is class 3, so C major is entry 9.
const char* const kTriadNames[36] = {"A-Maj",  "A-min",  "A-sus4", "Bb-Maj", "Bb-min",  "Bb-sus4", "B-Maj",   "B-min",
                                     "B-sus4", "C-Maj",  "C-min",  "C-sus4", "Db-Maj",  "Db-min",  "Db-sus4", "D-Maj",
                                     "D-min",  "D-sus4", "Eb-Maj", "Eb-min", "Eb-sus4", "E-Maj",   "E-min",   "E-sus4",
                                     "F-Maj",  "F-min",  "F-sus4", "Gb-Maj", "Gb-min",  "Gb-sus4", "G-Maj",   "G-min",
                                     "G-sus4", "Ab-Maj", "Ab-min", "Ab-sus4"};

// A set of pitch classes relative to its lowest (bit i = class i), its shape and root offset.
struct TriadShapeEntry {
    int set;
    int shape;
    int rootOffset;
};

constexpr int bitsOf(std::initializer_list<int> classes) {
    int bits = 0;
    for (const int c : classes)
        bits |= 1 << c;
    return bits;
}

// Each chord is listed once for every class that can be its lowest, so inversions match without
// rotating the set. F-A-C is {0, 3, 8}: offset 8 from A gives root 8 (F), code 24.
constexpr TriadShapeEntry kTriadShapes[] = {
    {bitsOf({0}), 1, 0},
    {bitsOf({0, 7}), 2, 0},
    {bitsOf({0, 5}), 2, 5},
    {bitsOf({0, 4}), 3, 0},
    {bitsOf({0, 8}), 3, 8},
    {bitsOf({0, 3}), 4, 0},
    {bitsOf({0, 9}), 4, 9},
    {bitsOf({0, 4, 7}), 5, 0},
    {bitsOf({0, 3, 8}), 5, 8},
    {bitsOf({0, 5, 9}), 5, 5},
    {bitsOf({0, 3, 7}), 6, 0},
    {bitsOf({0, 4, 9}), 6, 9},
    {bitsOf({0, 5, 8}), 6, 5},
    {bitsOf({0, 5, 7}), 7, 0},
    {bitsOf({0, 2, 7}), 7, 7},
    {bitsOf({0, 5, 10}), 7, 5},
    {bitsOf({0, 3, 7, 10}), 8, 0},
    {bitsOf({0, 4, 7, 9}), 8, 9},
    {bitsOf({0, 3, 5, 8}), 8, 5},
    {bitsOf({0, 2, 5, 9}), 8, 2},
    {bitsOf({0, 4, 7, 10}), 9, 0},
    {bitsOf({0, 3, 6, 8}), 9, 8},
    {bitsOf({0, 3, 5, 9}), 9, 5},
    {bitsOf({0, 2, 6, 9}), 9, 2},
    {bitsOf({0, 4, 7, 11}), 10, 0},
    {bitsOf({0, 3, 7, 8}), 10, 8},
    {bitsOf({0, 4, 5, 9}), 10, 5},
    {bitsOf({0, 1, 5, 8}), 10, 1},
};

// Kind of each shape (−1: decided by the weights) and its class for comparisons.
constexpr int kTriadShapeKind[11] = {-1, -1, -1, 0, 1, 0, 1, 2, 1, 0, 0};
// Shapes 3 and 5 share a class, as do 4 and 6, so filling in the fifth over a held third does not
// count as a new chord.
constexpr int kTriadShapeClass[11] = {0, 0, 0, 1, 2, 1, 2, 3, 4, 5, 6};
// Clash factor of an interval class 1..6 when thinning a crowded set.
constexpr float kTriadClash[7] = {0.0f, 5.0f, 4.0f, 1.5f, 1.5f, 0.1f, 8.0f};

} // namespace

const char* CurrentOrLastTriad::nameOf(int code) noexcept {
    return code >= 0 && code < 36 ? kTriadNames[code] : "";
}

int CurrentOrLastTriad::getName(char* buffer) const noexcept {
    if (buffer != nullptr) {
        const char* name = nameOf(chordCode);
        std::memcpy(buffer, name, std::strlen(name) + 1);
    }
    return chordCode;
}

void CurrentOrLastTriad::noteOn(int note) noexcept {
    HeldNotes::noteOn(note);
    recognise();
}

void CurrentOrLastTriad::noteOff(int note) noexcept {
    HeldNotes::noteOff(note);
    recognise();
}

// The chord survives an empty list; recognise then only fades the weights.
void CurrentOrLastTriad::clear() noexcept {
    HeldNotes::clear();
    recognise();
}

void CurrentOrLastTriad::accept(int shape, int root, int set) noexcept {
    int kind = kTriadShapeKind[shape];
    // A bare fifth takes the third heard more recently, and major on a tie: D-A after an F newer
    // than any F sharp gives 5 * 3 + 1 = 16, D minor.
    if (kind < 0)
        kind = classWeights[(root + 3) % 12] > classWeights[(root + 4) % 12] ? kMinor : kMajor;
    chordShape = shape;
    chordRoot = root;
    chordCode = root * 3 + kind;
    for (int i = 0; i < 12; ++i)
        lastChord[i] = static_cast<uint8_t>((set >> i) & 1);
}

void CurrentOrLastTriad::recognise() noexcept {
    bool present[12] = {};
    int counts[12] = {};
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int pc = pitchClassOf(notes[i]);
        if (!present[pc])
            ++n;
        present[pc] = true;
        ++counts[pc];
    }
    // Seven or more classes name no chord: the stored shape and root are forgotten, while the
    // reported chord, the weights and the last chord's set stay.
    if (n > 6) {
        // Until the next accept, shape() and root() read 0 while code() still names the earlier
        // chord.
        chordShape = 0;
        chordRoot = 0;
        return;
    }
    // With C, D, E, F and G held once each, the costs are 5.7, 9.6, 12, 10.6 and 5.7. E and F go,
    // and C-D-G reads as G-sus4.
    if (n >= 5) {
        float cost[12] = {};
        for (int r = 0; r < 12; ++r) {
            if (!present[r])
                continue;
            for (int i = 0; i < 12; ++i) {
                if (i == r || !present[i])
                    continue;
                int ic = r > i ? r - i : i - r;
                if (ic >= 7)
                    ic = 12 - ic;
                cost[r] += static_cast<float>(counts[i]) * kTriadClash[ic];
            }
        }
        // The costs are not recomputed between removals, and on a tie the lowest class goes first.
        for (int removed = 0; removed < n - 3; ++removed) {
            int worst = 0;
            float worstCost = present[0] && cost[0] > 0.0f ? cost[0] : 0.0f;
            for (int r = 1; r < 12; ++r)
                if (present[r] && cost[r] > worstCost) {
                    worst = r;
                    worstCost = cost[r];
                }
            present[worst] = false;
            counts[worst] = 0;
        }
        n = 3;
    }

    int set = 0;
    int lowest = -1;
    for (int i = 0; i < 12; ++i)
        if (present[i]) {
            set |= 1 << i;
            if (lowest < 0)
                lowest = i;
        }
    int shape = 0;
    int root = 0;
    if (lowest >= 0) {
        const int relative = set >> lowest;
        for (const TriadShapeEntry& entry : kTriadShapes)
            if (entry.set == relative) {
                shape = entry.shape;
                root = (lowest + entry.rootOffset) % 12;
                break;
            }
    }
    // This runs on every recognition that gets here, so fading counts note changes, not time.
    for (int i = 0; i < 12; ++i)
        classWeights[i] = present[i] ? 1.0f : classWeights[i] * 0.99f;

    const auto storeSet = [&] {
        for (int i = 0; i < 12; ++i)
            lastChord[i] = static_cast<uint8_t>(present[i] ? 1 : 0);
    };
    // With the same root and three or more classes the subset test is skipped, so a seventh chord
    // can fall back to its plain triad.
    if (n > 2 && root == chordRoot) {
        if (shape < 2) {
            if (shape == chordShape)
                storeSet();
            return;
        }
    } else {
        if (shape < 2)
            return;
        // Classes that all belong to the last chord are taken as a partial release of it, even if
        // they would spell another root.
        bool subset = true;
        for (int i = 0; i < 12; ++i)
            if (present[i] && lastChord[i] == 0)
                subset = false;
        if (subset)
            return;
    }
    if (shape == chordShape) {
        if (root != chordRoot)
            accept(shape, root, set);
        else if (n > 2)
            storeSet();
        return;
    }
    // On an unchanged root only shapes 3 to 9 of another class replace the chord; otherwise a
    // fuller set just widens what the subset test accepts.
    if (root != chordRoot || (shape >= 3 && shape <= 9 && kTriadShapeClass[shape] != kTriadShapeClass[chordShape]))
        accept(shape, root, set);
    else if (n >= 3)
        storeSet();
}

} // namespace Vantor::Q6Z
