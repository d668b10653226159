/*
 * Stores the ordered list of link descriptions and gives access to them by index or target uid.
 * Field access goes through one index check, so a bad index yields a default value or a refused
 * write instead of a stray access. Models are held by shared pointer: a run-time link connected
 * through `getLinkModel` sees later field edits at once, but keeps its old model when the list is
 * replaced or the entry is removed. Saving and loading turn the list into a JSON array and back,
 * in order.
 */
#include "framework/core/ModulationLinksModel.h"

#include <algorithm>

namespace Halvern {

namespace {
// Field defaults answered for a bad index: those of a new model.
const ModulationLinkModel& defaults() {
    // Built on first use and then shared by the getters. Building it also takes one serial from
    // the process-wide counter.
    static const ModulationLinkModel model;
    return model;
}
} // namespace

// Copies the pointers, not the models: afterwards both lists share each model, and a field set
// through one shows in the other.
ModulationLinksModel::ModulationLinksModel(const ModulationLinksModel& other)
    : IAbstractDataSource(), Serializable(other), links(other.links) {}

ModulationLinksModel& ModulationLinksModel::operator=(const ModulationLinksModel& other) {
    // Shares the models like the copy constructor. Only the list is assigned; the base classes
    // keep their own state.
    if (this != &other)
        links = other.links;
    return *this;
}

ModulationLinksModel::~ModulationLinksModel() = default;

// The plain pointer does not keep the model alive, so it is for use within a call; `getLinkModel`
// is the way to hold on to one.
ModulationLinkModel* ModulationLinksModel::at(int64_t index) const noexcept {
    return isValidIndex(index) ? links[static_cast<size_t>(index)].get() : nullptr;
}

size_t ModulationLinksModel::addLink() {
    // The vector may reallocate, but only pointers move. The models stay where they are, so
    // run-time links are not disturbed.
    links.push_back(std::make_shared<ModulationLinkModel>());
    return links.size() - 1;
}

bool ModulationLinksModel::removeLink(int64_t index) {
    if (!isValidIndex(index))
        return false;
    // Later links move down by one: after removing index 1 of three, the former index 2 is 1.
    // Indices held elsewhere must be adjusted.
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

ModulationLinksModel::LinkModelPtr ModulationLinksModel::getLinkModel(int64_t index) const {
    // Returns a shared reference, or an empty pointer for a bad index, which
    // `ModulationLink::connect` takes as a refusal.
    return isValidIndex(index) ? links[static_cast<size_t>(index)] : LinkModelPtr();
}

// Getter and setter of one field, index-checked.
#define HALVERN_LINK_FIELD(Type, getter, setter, field)                   \
    Type ModulationLinksModel::getter(int64_t index) const {              \
        const ModulationLinkModel* model = at(index);                     \
        return model != nullptr ? model->field : defaults().field;        \
    }                                                                     \
    bool ModulationLinksModel::setter(int64_t index, Type value) {        \
        ModulationLinkModel* model = at(index);                           \
        if (model == nullptr)                                             \
            return false;                                                 \
        model->field = value;                                             \
        return true;                                                      \
    }

// A write to an epoch-tracked field makes targets rebuild even if the value is unchanged. `x` and
// `target` are plain relaxed atomics and do not advance the epoch. Values are stored unchecked;
// the two index fields have handwritten setters below because they need a range.
HALVERN_LINK_FIELD(bool, isLinkEnabled, setLinkEnabled, enabled)
HALVERN_LINK_FIELD(bool, getLinkX, setLinkX, x)
HALVERN_LINK_FIELD(float, getLinkAmount, setLinkAmount, amount)
HALVERN_LINK_FIELD(float, getLinkMin, setLinkMin, min)
HALVERN_LINK_FIELD(float, getLinkMax, setLinkMax, max)
HALVERN_LINK_FIELD(uint32_t, getLinkMappingMode, setLinkMappingMode, mappingMode)
HALVERN_LINK_FIELD(bool, isLinkOneShot, setLinkOneShot, oneShot)
HALVERN_LINK_FIELD(int32_t, getLinkShape, setLinkShape, shape)
HALVERN_LINK_FIELD(float, getLinkShapeAmount, setLinkShapeAmount, shapeAmount)
HALVERN_LINK_FIELD(uint64_t, getLinkTarget, setLinkTarget, target)

#undef HALVERN_LINK_FIELD

std::string ModulationLinksModel::getLinkUid(int64_t index) const {
    const ModulationLinkModel* model = at(index);
    return model != nullptr ? model->uid : std::string();
}

bool ModulationLinksModel::setLinkUid(int64_t index, const std::string& uid) {
    ModulationLinkModel* model = at(index);
    if (model == nullptr)
        return false;
    // The text is not atomic, so this belongs on the main thread, unlike the numeric setters.
    model->uid = uid;
    return true;
}

int64_t ModulationLinksModel::getLinkParameter(int64_t index) const {
    const ModulationLinkModel* model = at(index);
    return model != nullptr ? model->parameter.load() : 0;
}

bool ModulationLinksModel::setLinkParameter(int64_t index, int64_t parameter) {
    ModulationLinkModel* model = at(index);
    // Accepts 0 to 127. The real target may have fewer parameters, which this list cannot know;
    // `ModulationLink::connect` compares against the actual count.
    if (model == nullptr || parameter < 0 || parameter >= ModulationLinkModel::kMaxParameters)
        return false;
    model->parameter = parameter;
    return true;
}

int64_t ModulationLinksModel::getLinkSourceOutput(int64_t index) const {
    const ModulationLinkModel* model = at(index);
    return model != nullptr ? model->sourceOutput.load() : 0;
}

bool ModulationLinksModel::setLinkSourceOutput(int64_t index, int64_t output) {
    ModulationLinkModel* model = at(index);
    // The largest output index itself is allowed, hence `>` here where the parameter check uses
    // `>=`.
    if (model == nullptr || output < 0 || output > ModulationLinkModel::kMaxSourceOutput)
        return false;
    model->sourceOutput = output;
    return true;
}

int64_t ModulationLinksModel::getLinkSerial(int64_t index) const {
    const ModulationLinkModel* model = at(index);
    // 0 cannot be mistaken for a real serial, since the counter hands out 1 first.
    return model != nullptr ? model->serial.load() : 0;
}

bool ModulationLinksModel::hasLink(const std::string& uid) const {
    // Dereferences without a null test: `addLink` and `setState` put only newly made models in the
    // list, and new code must keep it so.
    return std::any_of(links.begin(), links.end(),
                       [&uid](const LinkModelPtr& link) { return link->uid == uid; });
}

size_t ModulationLinksModel::removeLinksByUid(const std::string& uid) {
    // Several links may name the same target, so the number removed is the difference in size. The
    // remaining links keep their relative order but may get new indices.
    const size_t before = links.size();
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&uid](const LinkModelPtr& link) { return link->uid == uid; }),
                links.end());
    return before - links.size();
}

// An empty list is written as an empty array, which `setState` accepts and which clears the list.
void ModulationLinksModel::getState(picojson::value& value) {
    picojson::array array;
    array.reserve(links.size());
    for (const LinkModelPtr& link : links) {
        picojson::value element;
        link->toJson(element);
        array.push_back(std::move(element));
    }
    value = picojson::value(std::move(array));
}

bool ModulationLinksModel::setState(const picojson::value& value) {
    if (!value.is<picojson::array>())
        return false;
    const picojson::array& array = value.get<picojson::array>();
    // Models are built in a separate list so that one refused element leaves the current links
    // whole: if the third of five fails, none of them is taken over.
    std::vector<LinkModelPtr> loaded;
    loaded.reserve(array.size());
    for (const picojson::value& element : array) {
        auto model = std::make_shared<ModulationLinkModel>();
        if (!model->fromJson(element))
            return false;
        loaded.push_back(std::move(model));
    }
    // The loaded models are new objects, so run-time links still refer to the previous ones until
    // they are connected again.
    links = std::move(loaded);
    return true;
}

} // namespace Halvern
