// ProfiledEQ: the parameter rows, the 32 profile records and which sections each profile uses.
#include <initializer_list>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"

namespace Vantor::Q6Z {

namespace {

// The depth, vary and depth offset rows share this object, so a change to its range or format
// shows in all three.
const xrParameterTypePercent kProfiledEqPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

// Built on the first call, so the table can take its address whatever the order of start-up
// construction. A name's position is its profile number: the seventh name, index 6, goes with
// record 6 and with bit 6 of the section masks. A name added, removed or moved here needs the same
// change in both.
const xrParameterTypeString& profiledEqProfileType() {
    static const xrParameterTypeString type(
        "Neutral|Amp Bass 1|Amp Bass 2|Amp Guitar 1|Amp Guitar 2|Dance Mix|Earbuds New|Earbuds Old|Boom Box 1|"
        "Boom Box 2|Gramophone 1|Gramophone 2|Headphones 1|Headphones 2|Into The Pale|Low & Soft|Megaphone 1|"
        "Megaphone 2|Phone Handset|Phone Mobile|Radio Transistor 1|Radio Transistor 2|Radio Tube 1|Radio Tube 2|"
        "Speaker Old 1|Speaker Old 2|Speaker Old 3|Studio Large|Studio Medium|Studio Old|Studio Small|Studio Tiny",
        -1);
    return type;
}

// The rows follow the Parameter enum; a row moved alone would put its name and type on another
// parameter's value. The array has kNumValues rows, 4, because kDepthOffset takes the index 3 of
// kNumEntries and so lies just past the three counted entries.
const xrParameterEntry* profiledEqTable() {
    static const xrParameterEntry rows[ProfiledEQ::kNumValues] = {
        {"EQDepth", "Timbre Depth", &kProfiledEqPercent, nullptr, 0, 0, 0.0f, 0},
        {"EQVary", "Timbre Vary", &kProfiledEqPercent, nullptr, 0, 0, 0.0f, 0},
        {"EQProfile", "Timbre Profile", &profiledEqProfileType(), nullptr, 0, 0, 0.0f, 0},
        {"EQDepthOffset", "Timbre Depth Offset", &kProfiledEqPercent, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

// Fields: 0, 1 high-pass frequencies; 3-5, 6-8, 9-11, 13-15 bands 1-4 (Hz, dB, Q); 16, 17 low-pass
// frequencies; 19 output gain (dB). Sections a profile does not use carry neutral numbers.
constexpr std::array<ProfiledEQ::Record, ProfiledEQ::kNumProfiles> kProfiledEqRecords{{
    {1.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0.7f, 2000.0f, 0.0f, 2.0f, 200.0f, 0.0f, 1.0f, 0.0f, 2000.0f, 0.0f, 1.0f, 20000.0f, 20000.0f, 6000.0f, 0.0f}, // 0 "Neutral"
    {20.0f, 20.0f, 0.0f, 383.0f, -2.2f, 1.94f, 141.0f, 16.6f, 1.0f, 2400.0f, 9.2f, 0.7f, 0.0f, 4830.0f, -4.5f, 8.1f, 16300.0f, 16300.0f, 6000.0f, -10.4f}, // 1 "Amp Bass 1"
    {49.0f, 49.0f, 0.0f, 315.0f, -2.7f, 0.94f, 331.0f, 6.3f, 4.5f, 1000.0f, -7.0f, 7.1f, 0.0f, 1900.0f, -5.9f, 7.6f, 4650.0f, 4650.0f, 6000.0f, 1.0f}, // 2 "Amp Bass 2"
    {80.0f, 80.0f, 0.0f, 100.0f, 0.0f, 0.7f, 368.0f, -3.1f, 2.9f, 460.0f, -8.1f, 0.6f, 0.0f, 4000.0f, 3.1f, 3.5f, 4500.0f, 20000.0f, 6000.0f, 4.4f}, // 3 "Amp Guitar 1"
    {87.0f, 87.0f, 0.0f, 169.0f, -3.8f, 0.4f, 609.0f, 1.3f, 2.6f, 1200.0f, -5.9f, 8.5f, 0.0f, 3500.0f, 1.6f, 1.6f, 5860.0f, 5860.0f, 6000.0f, 1.2f}, // 4 "Amp Guitar 2"
    {90.0f, 200.0f, 1.0f, 100.0f, 0.0f, 0.7f, 2000.0f, 0.0f, 2.0f, 8500.0f, 6.0f, 1.0f, 1.0f, 8500.0f, 7.0f, 0.9f, 14000.0f, 14000.0f, 5000.0f, -2.0f}, // 5 "Dance Mix"
    {153.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0.7f, 1600.0f, 6.5f, 9.5f, 2550.0f, -10.8f, 10.0f, 0.0f, 8500.0f, -8.6f, 8.6f, 7380.0f, 20000.0f, 6000.0f, 0.0f}, // 6 "Earbuds New"
    {1000.0f, 1000.0f, 0.0f, 100.0f, 0.0f, 0.7f, 2000.0f, 0.0f, 2.0f, 1550.0f, 6.3f, 4.2f, 0.0f, 2800.0f, 16.0f, 4.3f, 1550.0f, 1550.0f, 6000.0f, 2.2f}, // 7 "Earbuds Old"
    {160.0f, 160.0f, 0.0f, 431.0f, 0.9f, 3.14f, 955.0f, -6.8f, 3.7f, 8900.0f, 3.6f, 2.0f, 0.0f, 1200.0f, -7.6f, 0.4f, 7380.0f, 20000.0f, 6000.0f, 9.6f}, // 8 "Boom Box 1"
    {140.0f, 140.0f, 0.0f, 391.0f, 12.6f, 3.14f, 955.0f, 9.2f, 3.7f, 2100.0f, -7.7f, 1.2f, 0.0f, 5000.0f, 12.0f, 6.8f, 10600.0f, 10600.0f, 6000.0f, -4.4f}, // 9 "Boom Box 2"
    {370.0f, 370.0f, 0.0f, 415.0f, 6.7f, 6.91f, 860.0f, -11.0f, 1.2f, 5200.0f, -12.1f, 7.4f, 0.0f, 6500.0f, 7.6f, 7.7f, 4100.0f, 4100.0f, 6000.0f, 6.8f}, // 10 "Gramophone 1"
    {200.0f, 200.0f, 0.0f, 100.0f, 0.0f, 0.7f, 2000.0f, 6.0f, 2.0f, 200.0f, 0.0f, 1.0f, 0.0f, 2000.0f, 0.0f, 1.0f, 2800.0f, 2800.0f, 6000.0f, 2.5f}, // 11 "Gramophone 2"
    {144.0f, 1.0f, 0.0f, 507.0f, -18.0f, 2.49f, 5600.0f, -10.3f, 0.4f, 7140.0f, 5.6f, 6.5f, 0.0f, 9600.0f, -8.1f, 4.9f, 9770.0f, 20000.0f, 6000.0f, 11.2f}, // 12 "Headphones 1"
    {380.0f, 1.0f, 0.0f, 507.0f, -7.7f, 0.55f, 5600.0f, -12.4f, 0.4f, 7140.0f, 7.4f, 10.0f, 0.0f, 11500.0f, 9.0f, 10.0f, 7760.0f, 20000.0f, 6000.0f, 14.0f}, // 13 "Headphones 2"
    {77.0f, 1.0f, 0.0f, 317.0f, 7.4f, 0.94f, 400.0f, -11.3f, 5.3f, 734.0f, 9.9f, 8.5f, 0.0f, 1500.0f, -9.0f, 4.3f, 3420.0f, 20000.0f, 6000.0f, -0.2f}, // 14 "Into The Pale"
    {100.0f, 200.0f, 0.0f, 100.0f, 0.0f, 0.7f, 2000.0f, 0.0f, 2.0f, 200.0f, 0.0f, 1.0f, 0.0f, 2000.0f, 0.0f, 1.0f, 800.0f, 800.0f, 6000.0f, 0.0f}, // 15 "Low & Soft"
    {248.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0.7f, 430.0f, 7.9f, 3.2f, 1320.0f, 11.3f, 8.0f, 0.0f, 3000.0f, 14.2f, 7.6f, 3700.0f, 20000.0f, 6000.0f, -4.2f}, // 16 "Megaphone 1"
    {490.0f, 490.0f, 0.0f, 100.0f, 0.0f, 0.7f, 595.0f, -3.6f, 0.9f, 4940.0f, -12.4f, 5.5f, 0.0f, 7900.0f, -18.0f, 8.5f, 2860.0f, 20000.0f, 6000.0f, 4.4f}, // 17 "Megaphone 2"
    {1500.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0.7f, 800.0f, 5.0f, 7.9f, 200.0f, 0.0f, 1.0f, 0.0f, 2000.0f, 0.0f, 1.0f, 2270.0f, 2270.0f, 6000.0f, 8.4f}, // 18 "Phone Handset"
    {700.0f, 1.0f, 0.0f, 811.0f, 2.8f, 1.82f, 770.0f, -4.0f, 5.3f, 1950.0f, -1.6f, 10.0f, 0.0f, 4630.0f, -11.0f, 8.8f, 2720.0f, 2720.0f, 6000.0f, 3.6f}, // 19 "Phone Mobile"
    {600.0f, 600.0f, 0.0f, 535.0f, -15.8f, 6.17f, 1500.0f, -7.0f, 2.1f, 2260.0f, 2.9f, 6.5f, 0.0f, 2000.0f, 0.0f, 1.0f, 2580.0f, 20000.0f, 6000.0f, 7.6f}, // 20 "Radio Transistor 1"
    {980.0f, 980.0f, 0.0f, 100.0f, 0.0f, 0.7f, 2000.0f, 0.0f, 2.0f, 2260.0f, -4.9f, 1.1f, 0.0f, 6000.0f, -6.3f, 1.2f, 6170.0f, 6170.0f, 6000.0f, 7.0f}, // 21 "Radio Transistor 2"
    {80.0f, 80.0f, 0.0f, 124.0f, -9.4f, 0.4f, 610.0f, -9.9f, 4.1f, 1460.0f, 10.1f, 6.5f, 0.0f, 1800.0f, -13.7f, 2.3f, 3010.0f, 20000.0f, 6000.0f, 9.2f}, // 22 "Radio Tube 1"
    {50.0f, 50.0f, 0.0f, 205.0f, -8.5f, 3.14f, 200.0f, 7.4f, 1.5f, 600.0f, 8.1f, 6.8f, 0.0f, 2200.0f, 3.1f, 2.9f, 7010.0f, 20000.0f, 6000.0f, -1.6f}, // 23 "Radio Tube 2"
    {90.0f, 90.0f, 0.0f, 193.0f, -2.7f, 3.14f, 300.0f, 15.5f, 7.7f, 682.0f, 9.0f, 4.3f, 0.0f, 3800.0f, -16.6f, 6.7f, 3890.0f, 20000.0f, 6000.0f, -3.2f}, // 24 "Speaker Old 1"
    {100.0f, 100.0f, 0.0f, 249.0f, 12.2f, 3.14f, 2000.0f, 0.0f, 2.0f, 1200.0f, 9.2f, 10.0f, 0.0f, 1800.0f, -5.0f, 5.7f, 6010.0f, 20000.0f, 6000.0f, -2.8f}, // 25 "Speaker Old 2"
    {100.0f, 100.0f, 0.0f, 153.0f, 4.1f, 1.0f, 240.0f, -18.0f, 7.7f, 700.0f, 7.9f, 5.6f, 0.0f, 1650.0f, 7.2f, 3.1f, 5860.0f, 20000.0f, 6000.0f, -3.0f}, // 26 "Speaker Old 3"
    {65.0f, 65.0f, 0.0f, 139.0f, -9.2f, 3.93f, 560.0f, -7.6f, 9.2f, 4000.0f, 4.0f, 10.0f, 0.0f, 6900.0f, 4.7f, 5.6f, 16700.0f, 20000.0f, 6000.0f, 0.0f}, // 27 "Studio Large"
    {90.0f, 90.0f, 0.0f, 341.0f, 1.3f, 3.9f, 490.0f, -6.5f, 8.1f, 3340.0f, 7.7f, 9.4f, 0.0f, 4900.0f, 4.5f, 7.9f, 15100.0f, 20000.0f, 6000.0f, 0.2f}, // 28 "Studio Medium"
    {50.0f, 1.0f, 0.0f, 362.0f, 3.6f, 7.9f, 610.0f, 7.6f, 7.9f, 890.0f, -6.1f, 9.5f, 0.0f, 2000.0f, 0.0f, 1.0f, 7570.0f, 20000.0f, 6000.0f, -0.4f}, // 29 "Studio Old"
    {140.0f, 140.0f, 0.0f, 431.0f, -10.6f, 7.1f, 625.0f, -13.0f, 7.9f, 2500.0f, -6.3f, 0.5f, 0.0f, 2800.0f, -5.2f, 4.7f, 13300.0f, 13300.0f, 6000.0f, 7.4f}, // 30 "Studio Small"
    {480.0f, 1.0f, 0.0f, 535.0f, -6.5f, 2.59f, 880.0f, 6.5f, 7.9f, 940.0f, -8.6f, 0.4f, 0.0f, 8840.0f, 4.0f, 7.7f, 14700.0f, 20000.0f, 6000.0f, 9.0f}, // 31 "Studio Tiny"
}};

// Bit p set: profile p uses the section.
constexpr uint32_t profiledEqMaskWithout(std::initializer_list<int> profiles) {
    // Starts with all 32 profiles using the section and clears the listed ones, so a list names
    // exceptions only: {0} gives 0xfffffffe.
    uint32_t mask = 0xffffffffu;
    // Each number must lie in 0 to 31, since a shift by the full width of the type is undefined;
    // the unsigned 1 lets profile 31 reach the top bit. A thirty-third profile would need a wider
    // mask type.
    for (const int p : profiles)
        mask &= ~(1u << p);
    return mask;
}

// One mask per section, in the order of the Section enum. These masks, not the numbers in the
// records, decide what usesSection answers, so giving a gain to a band that its profile leaves out
// also means taking the profile off the list here. Profile 18 is absent from the lists of the
// first high-pass and band 2 only, so it uses those two and both low-passes; profile 0 uses the
// low-passes alone.
constexpr std::array<uint32_t, ProfiledEQ::kNumSections> kProfiledEqMasks{
    profiledEqMaskWithout({0}),
    profiledEqMaskWithout({0, 6, 12, 13, 14, 16, 18, 19, 29, 31}),
    profiledEqMaskWithout({0, 3, 5, 6, 7, 11, 15, 16, 17, 18, 21}),
    profiledEqMaskWithout({0, 5, 7, 15, 21, 25}),
    profiledEqMaskWithout({0, 11, 15, 18}),
    profiledEqMaskWithout({0, 11, 15, 18, 20, 29}),
    0xffffffffu,
    0xffffffffu,
};

} // namespace

// Gives the class access to the table, which has internal linkage in this file.
const xrParameterEntry* ProfiledEQ::parameterRows() { return profiledEqTable(); }

// Clamps instead of failing, so the reference is valid for any number: -3 gives record 0 and 40
// gives record 31. It refers to constant data that lives as long as the program.
const ProfiledEQ::Record& ProfiledEQ::record(int profile) noexcept {
    const int p = profile < 0 ? 0 : (profile >= kNumProfiles ? kNumProfiles - 1 : profile);
    return kProfiledEqRecords[static_cast<std::size_t>(p)];
}

// Unlike record, which clamps, this answers false for a number out of range: profile 40 reads
// record 31 but uses no section, not even the low-passes. The check also keeps the shift below 32
// bits and the index inside the mask array.
bool ProfiledEQ::usesSection(int profile, int section) noexcept {
    if (profile < 0 || profile >= kNumProfiles || section < 0 || section >= kNumSections)
        return false;
    // The shift binds tighter than the &, so the profile's bit moves to the bottom and is then
    // isolated. For band 3, profile 11 was cleared and gives false, while profile 12 gives true.
    return (kProfiledEqMasks[static_cast<std::size_t>(section)] >> profile & 1u) != 0;
}

} // namespace Vantor::Q6Z
