#include "dsp/parts/common/ParameterNameStore.h"

#include <memory>
#include <utility>

namespace Vantor::Q6Z {

ParameterNameStore::~ParameterNameStore() {
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        delete *it;
}

const char* ParameterNameStore::store(std::string&& text) {
    // Room in the array first, so that a failure to grow it cannot leave the new string unowned.
    // Growth stays geometric (reserve of exactly one more would copy the array on every add).
    if (texts.size() == texts.capacity())
        texts.reserve(texts.empty() ? 64 : texts.size() * 2);
    auto owned = std::make_unique<std::string>(std::move(text));
    const char* characters = owned->c_str();
    texts.push_back(owned.release());
    return characters;
}

const char* ParameterNameStore::add(const std::string& text) {
    return store(std::string(text));
}

const char* ParameterNameStore::addNumbered(const char* text, uint64_t n) {
    return store(std::string(text) + std::to_string(n));
}

const char* ParameterNameStore::addNumberedPair(const char* text, uint64_t n, uint64_t m) {
    return store(std::string(text) + std::to_string(n) + std::to_string(m));
}

const char* ParameterNameStore::addNumberedSuffix(const char* text, uint64_t n, const char* suffix) {
    return store(std::string(text) + std::to_string(n) + suffix);
}

} // namespace Vantor::Q6Z
