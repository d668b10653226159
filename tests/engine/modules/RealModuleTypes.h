#pragma once
// The module types whose creator in the creators table is real (not the placeholder of its
// kind), for the sweeps that check every module without a line of their own.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/instrument/CreatorsTable.h"

namespace zorv::test {

struct ModuleType {
    Dvk::ModuleKind kind;
    std::string typeId;
};

inline void PrintTo(const ModuleType& type, std::ostream* out) {
    *out << type.typeId;
}

// A creator is real when it is not the placeholder of its kind.
template <typename Kind>
bool isRealCreator(Dvk::ModuleCreator<Kind> creator) {
    return creator != nullptr && creator != &Dvk::noModule<Kind>;
}

inline bool hasRealCreator(Dvk::ModuleKind kind, std::string_view id) {
    switch (kind) {
    case Dvk::ModuleKind::oscillator: return isRealCreator(Dvk::ModuleCreators::oscillator(id));
    case Dvk::ModuleKind::effect: return isRealCreator(Dvk::ModuleCreators::effect(id));
    case Dvk::ModuleKind::modulator: return isRealCreator(Dvk::ModuleCreators::modulator(id));
    case Dvk::ModuleKind::midiPlayer: return isRealCreator(Dvk::ModuleCreators::midiPlayer(id));
    case Dvk::ModuleKind::utility: return isRealCreator(Dvk::ModuleCreators::utility(id));
    }
    return false;
}

inline std::vector<ModuleType> realModuleTypes() {
    std::vector<ModuleType> types;
    for (int k = 0; k < Dvk::kModuleKindCount; ++k) {
        const auto kind = static_cast<Dvk::ModuleKind>(k);
        for (std::string_view id : Dvk::ModuleCreators::typeIds(kind))
            if (hasRealCreator(kind, id))
                types.push_back({kind, std::string(id)});
    }
    return types;
}

// The type id's letters and digits: a test name.
inline std::string moduleTestName(const ::testing::TestParamInfo<ModuleType>& info) {
    std::string name;
    for (char c : info.param.typeId)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

} // namespace zorv::test
