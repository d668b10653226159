/*
 * Translates between VST 2.4 speaker arrangements and JUCE channel sets. One table, indexed by
 * arrangement type, serves both directions: type to set is a lookup, set to type a linear search.
 * What the table lacks becomes discrete channels one way and the user-defined type the other.
 * SpeakerArrangementBlock builds on the search and on the per-channel mapping to fill the
 * variable-length structure.
 */
#include "shell/SpeakerMappings.h"

#include <initializer_list>
#include <vector>

namespace zorv::juce_host {

namespace {

using CT = juce::AudioChannelSet::ChannelType;

const std::vector<juce::AudioChannelSet>& arrangementSets() {
    // Built once, on the first call. An entry's position is its arrangement type, so inserting or
    // reordering entries would change both directions of the mapping.
    static const std::vector<juce::AudioChannelSet> sets = [] {
        auto make = [](std::initializer_list<CT> channels) {
            juce::AudioChannelSet set;
            // A channel set records membership, not insertion order: channels come back in the
            // order of JUCE's channel type values, however the list is written.
            for (const auto c : channels)
                set.addChannel(c);
            return set;
        };
        const CT L = CT::left, R = CT::right, C = CT::centre, Lfe = CT::LFE, Ls = CT::leftSurround,
                 Rs = CT::rightSurround, Lc = CT::leftCentre, Rc = CT::rightCentre, S = CT::centreSurround,
                 Sl = CT::leftSurroundSide, Sr = CT::rightSurroundSide;
        return std::vector<juce::AudioChannelSet>{
            juce::AudioChannelSet::mono(),             // 0 mono
            juce::AudioChannelSet::stereo(),           // 1 stereo
            make({Ls, Rs}),                            // 2 stereo surround
            make({Lc, Rc}),                            // 3 stereo centre
            make({Sl, Sr}),                            // 4 stereo side
            make({C, Lfe}),                            // 5 stereo centre + LFE
            make({L, R, C}),                           // 6 3.0 cine
            make({L, R, S}),                           // 7 3.0 music
            make({L, R, C, Lfe}),                      // 8 3.1 cine
            make({L, R, Lfe, S}),                      // 9 3.1 music
            make({L, R, C, S}),                        // 10 4.0 cine
            make({L, R, Ls, Rs}),                      // 11 4.0 music
            make({L, R, C, Lfe, S}),                   // 12 4.1 cine
            make({L, R, Lfe, Ls, Rs}),                 // 13 4.1 music
            make({L, R, C, Ls, Rs}),                   // 14 5.0
            make({L, R, C, Lfe, Ls, Rs}),              // 15 5.1
            make({L, R, C, Ls, Rs, S}),                // 16 6.0 cine
            make({L, R, Ls, Rs, Sl, Sr}),              // 17 6.0 music
            make({L, R, C, Lfe, Ls, Rs, S}),           // 18 6.1 cine
            make({L, R, Lfe, Ls, Rs, Sl, Sr}),         // 19 6.1 music
            make({L, R, C, Ls, Rs, Lc, Rc}),           // 20 7.0 cine
            make({L, R, C, Ls, Rs, Sl, Sr}),           // 21 7.0 music
            make({L, R, C, Lfe, Ls, Rs, Lc, Rc}),      // 22 7.1 cine
            make({L, R, C, Lfe, Ls, Rs, Sl, Sr}),      // 23 7.1 music
            make({L, R, C, Ls, Rs, Lc, Rc, S}),        // 24 8.0 cine
            make({L, R, C, Ls, Rs, S, Sl, Sr}),        // 25 8.0 music
            make({L, R, C, Lfe, Ls, Rs, Lc, Rc, S}),   // 26 8.1 cine
            make({L, R, C, Lfe, Ls, Rs, S, Sl, Sr}),   // 27 8.1 music
            make({L, R, C, Lfe, Ls, Rs, CT::topFrontLeft, CT::topFrontCentre, CT::topFrontRight,
                  CT::topRearLeft, CT::topRearRight, CT::LFE2}),  // 28 10.2
        };
    }();
    return sets;
}

} // namespace

juce::AudioChannelSet channelSetForArrangementType(VstInt32 type, int numChannels) {
    if (type == kSpeakerArrEmpty)
        return {};
    if (type >= 0 && type < static_cast<VstInt32>(arrangementSets().size()))
        return arrangementSets()[static_cast<size_t>(type)];
    return juce::AudioChannelSet::discreteChannels(juce::jmax(0, numChannels));
}

// The individual speaker entries are not read, so a user-defined arrangement keeps its channel
// count but loses its speaker types.
juce::AudioChannelSet channelSetForArrangement(const VstSpeakerArrangement& arrangement) {
    return channelSetForArrangementType(arrangement.type, arrangement.numChannels);
}

VstInt32 arrangementTypeForChannelSet(const juce::AudioChannelSet& set) {
    if (set.isDisabled())
        return kSpeakerArrEmpty;
    const auto& sets = arrangementSets();
    // Only an exact match of channel types counts: left and right give 1, but two discrete
    // channels are not stereo and end as user-defined.
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i] == set)
            return static_cast<VstInt32>(i);
    return kSpeakerArrUserDefined;
}

VstInt32 speakerTypeForChannel(CT channel) {
    switch (channel) {
    case CT::left: return kSpeakerL;
    case CT::right: return kSpeakerR;
    case CT::centre: return kSpeakerC;
    case CT::LFE: return kSpeakerLfe;
    case CT::leftSurround: return kSpeakerLs;
    case CT::rightSurround: return kSpeakerRs;
    case CT::leftCentre: return kSpeakerLc;
    case CT::rightCentre: return kSpeakerRc;
    case CT::centreSurround: return kSpeakerS;
    case CT::leftSurroundSide: return kSpeakerSl;
    case CT::rightSurroundSide: return kSpeakerSr;
    case CT::topMiddle: return kSpeakerTm;
    case CT::topFrontLeft: return kSpeakerTfl;
    case CT::topFrontCentre: return kSpeakerTfc;
    case CT::topFrontRight: return kSpeakerTfr;
    case CT::topRearLeft: return kSpeakerTrl;
    case CT::topRearCentre: return kSpeakerTrc;
    case CT::topRearRight: return kSpeakerTrr;
    case CT::LFE2: return kSpeakerLfe2;
    // Discrete channels, among others, have no speaker type here.
    default: return kSpeakerUndefined;
    }
}

SpeakerArrangementBlock::SpeakerArrangementBlock(const juce::AudioChannelSet& set) {
    const int n = set.size();
    // Room for at least eight speakers, more when the set needs them: stereo gets eight entries
    // with six left zero, 10.2 gets twelve.
    const size_t bytes = offsetof(VstSpeakerArrangement, speakers) +
                         sizeof(VstSpeakerProperties) * static_cast<size_t>(juce::jmax(8, n));
    storage.calloc(bytes);
    auto* arrangement = get();
    arrangement->type = arrangementTypeForChannelSet(set);
    arrangement->numChannels = n;
    // Reached by offset from the block's start, because the entries may run past the array bound
    // the structure declares.
    auto* speakers = reinterpret_cast<VstSpeakerProperties*>(storage.getData() +
                                                             offsetof(VstSpeakerArrangement, speakers));
    // Entry i describes channel i in the set's own order, which is the order a reader must assume
    // for the buffers.
    for (int i = 0; i < n; ++i)
        speakers[i].type = speakerTypeForChannel(set.getTypeOfChannel(i));
}

} // namespace zorv::juce_host
