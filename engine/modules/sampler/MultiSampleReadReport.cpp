/*
 * Tallies reading problems by reason and turns the tally into log lines. The map's reader calls
 * note for each region in file order, which passes its findings to add, and then calls write once.
 * Nothing clears the tally, so one report serves one read.
 */
#include "engine/modules/sampler/MultiSampleReadReport.h"

#include <fmt/format.h>

#include "engine/modules/sampler/Region.h"
#include "engine/project/SampleFileContent.h"
#include "framework/core/LogLines.h"

namespace Dvk::Sampler {

void MultiSampleReadReport::add(Reason reason, std::string first) {
    Found& entry = found[reason];
    // Only the first hit keeps its text: if regions 3 and 7 are reversed, the count is 2 and the
    // text is region 3's.
    if (entry.count++ == 0)
        entry.first = std::move(first);
}

// The tests are independent, so one region can count under several reasons. Equal low and high
// values are a valid range of one key or velocity.
void MultiSampleReadReport::note(size_t index, const Region& region) {
    if (region.lowNote.value > region.highNote.value)
        add(ReversedKeys, fmt::format("region {}, keys {} to {}", index, region.lowNote.value, region.highNote.value));
    if (region.lowVelocity.value > region.highVelocity.value)
        add(ReversedVelocities, fmt::format("region {}, velocities {} to {}", index, region.lowVelocity.value,
                                            region.highVelocity.value));
    if (!region.samplePath.empty() && !isContainedSamplePath(region.samplePath))
        add(OutsideContent, fmt::format("region {}, \"{}\"", index, Halvern::cutForDisplay(region.samplePath, 80)));
    if ((region.heldOnRead & Region::kTransposeHeld) != 0)
        add(TransposeHeld, fmt::format("region {}", index));
    if ((region.heldOnRead & Region::kRootKeyHeld) != 0)
        add(RootKeyHeld, fmt::format("region {}", index));
}

void MultiSampleReadReport::write(const std::string& file) const {
    // Indexed by Reason, so the texts must stay in the enum's order, one for each value before
    // kReasons.
    static constexpr const char* kTexts[kReasons] = {
        "with a reversed key range, which never sound",
        "with a reversed velocity range, which never sound",
        "naming a sample outside the content, which stay silent",
        "with a transpose beyond ±127 semitones, held there",
        "with a root key outside 0..127, which play at their sample's own root key",
    };
    for (size_t reason = 0; reason < kReasons; ++reason) {
        const Found& entry = found[reason];
        if (entry.count != 0)
            Halvern::logProblem(file, fmt::format("{} region(s) {} (the first: {})", entry.count, kTexts[reason],
                                                  entry.first));
    }
}

} // namespace Dvk::Sampler
