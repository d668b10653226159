#pragma once
// The library module factory's built-in types, read from the factory itself: every name with its
// category (1 MIDI part, 2 instrument, 3 effect played from notes, 4 effect or container), in
// registration order. The sweeps over every type (conformance, tails, rates, levels, round trips,
// the renderer's) take their types from here, so a type registered in its family's registration
// function joins every sweep, and none can be left out. Names a test registers itself come after
// the built-in ones and are not listed.

#include "dsp/parts/patch/ModuleFactory.h"

#include <vector>

namespace zorv::test {

struct FactoryTypeRow {
    const char* name;
    int category;
};

inline const std::vector<FactoryTypeRow>& factoryTypes() {
    static const std::vector<FactoryTypeRow> rows = [] {
        std::vector<FactoryTypeRow> all;
        const int count = Vantor::Q6Z::ModuleFactory::getBuiltInTypeCount();
        for (int i = 0; i < count; ++i) {
            const char* name = Vantor::Q6Z::ModuleFactory::getTypeName(i);
            all.push_back({name, Vantor::Q6Z::ModuleFactory::getCategory(name)});
        }
        return all;
    }();
    return rows;
}

} // namespace zorv::test
