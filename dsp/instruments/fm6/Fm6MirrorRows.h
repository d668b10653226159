#pragma once
// Vantor::Q6Z::FM6::Fm6MirrorRows: the descriptions one effect slot shows in its 36 mirror rows
// of the FM synth's table. A shown description is never rewritten: each effect type has a page
// of write-once entries (a few per row, for the rows an effect re-describes while it plays), and
// each row shows one of them through an atomic pointer (null: the table's own "--" row).
//
// Threading: `preparePage` allocates and runs on the main thread only (the slot's swap). `show`
// and `clear` run on any setting thread, the audio thread included (an effect re-describes a row
// from inside its setParameter): they neither allocate nor wait, and claim an entry before
// filling it, so two setters never write one entry. `shown` runs on any thread (display code):
// an entry it returns is complete and stays valid and unchanged while the synth lives. The texts
// and types copied into an entry are the effects' own, which live as long as the program (every
// effect offered in the slot describes its rows from static tables).

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/fm6/Fm6EffectChoices.h"

#include <atomic>
#include <cstdint>

namespace Vantor::Q6Z::FM6 {

class Fm6MirrorRows {
public:
    static constexpr int kRows = 36;
    // Descriptions one row of one effect type can take; no offered effect uses more than two.
    // Past this a row keeps the description it shows.
    static constexpr int kVariants = 4;

    Fm6MirrorRows() = default;
    ~Fm6MirrorRows();
    Fm6MirrorRows(const Fm6MirrorRows&) = delete;
    Fm6MirrorRows& operator=(const Fm6MirrorRows&) = delete;

    // Makes the page of effect `type` (1..27). Main thread. Throws std::bad_alloc.
    void preparePage(int type);
    // Row `i` shows `source` under the synth's row `base` (its index and group stay), on the
    // page of `type`; nothing happens without that page.
    void show(int type, int i, const xrParameterEntry& source, const xrParameterEntry& base) noexcept;
    void clear(int i) noexcept { shownRows[i].store(nullptr); }
    // The description row `i` shows, or null for the table's own row.
    const xrParameterEntry* shown(int i) const noexcept { return shownRows[i].load(); }

private:
    struct Page {
        xrParameterEntry entries[kRows][kVariants] = {};
        std::atomic<int32_t> claimed[kRows] = {};
        std::atomic<bool> ready[kRows][kVariants] = {};
    };

    std::atomic<Page*> pages[Fm6EffectChoices::kOptionCount] = {};
    std::atomic<const xrParameterEntry*> shownRows[kRows] = {};
};

} // namespace Vantor::Q6Z::FM6
