/*
 * Publishes row descriptions to readers without locks: an entry is claimed, filled, marked ready
 * and only then pointed to by its row. preparePage must have made a type's page before show can
 * have any effect for that type.
 */
#include "dsp/instruments/fm6/Fm6MirrorRows.h"

namespace Vantor::Q6Z::FM6 {

namespace {

// The description text is compared by address, so equal text stored elsewhere counts as a new
// variant.
bool fm6SameDescription(const xrParameterEntry& a, const xrParameterEntry& b) noexcept {
    return a.id == b.id && a.name == b.name && a.type == b.type && a.description == b.description &&
           a.defaultValue == b.defaultValue && a.hint == b.hint && a.index == b.index && a.group == b.group;
}

} // namespace

Fm6MirrorRows::~Fm6MirrorRows() {
    for (std::atomic<Page*>& page : pages)
        delete page.exchange(nullptr);
}

void Fm6MirrorRows::preparePage(int type) {
    if (type <= 0 || type >= Fm6EffectChoices::kOptionCount || pages[type].load() != nullptr)
        return;
    pages[type].store(new Page);
}

void Fm6MirrorRows::show(int type, int i, const xrParameterEntry& source, const xrParameterEntry& base) noexcept {
    if (type <= 0 || type >= Fm6EffectChoices::kOptionCount || i < 0 || i >= kRows)
        return;
    Page* page = pages[type].load();
    if (page == nullptr)
        return;
    xrParameterEntry wanted = base;
    wanted.id = source.id;
    wanted.name = source.name;
    wanted.type = source.type;
    wanted.description = source.description != nullptr ? source.description : "";
    wanted.defaultValue = source.defaultValue;
    wanted.hint = source.hint;
    // An entry is read only once it is marked ready, and never written again after that.
    for (int v = 0; v < kVariants; ++v)
        if (page->ready[i][v].load() && fm6SameDescription(page->entries[i][v], wanted)) {
            shownRows[i].store(&page->entries[i][v]);
            return;
        }
    int32_t v = page->claimed[i].load();
    // A failed exchange reloads v, so the loop ends with an entry no other setter holds, or with v
    // at kVariants and the row full.
    while (v < kVariants && !page->claimed[i].compare_exchange_weak(v, v + 1)) {
    }
    if (v >= kVariants)
        return;
    page->entries[i][v] = wanted;
    // Must follow the copy, or another setter could compare a half-written entry.
    page->ready[i][v].store(true);
    shownRows[i].store(&page->entries[i][v]);
}

} // namespace Vantor::Q6Z::FM6
