#pragma once
// Halvern::ModulationLinksModel: the ordered list of link models a modulator owns, saved as a
// JSON array (one object per link). It is also a data source whose item count is the number
// of links, so editor lists can watch it; the list itself never raises its events (the
// modulator posts the count change after adding or removing a link).
//
// Copies share the link models (the list of shared pointers is copied); a copy starts with no
// observers and no scheduled refresh.
//
// Link indices: every accessor checks its index. A getter answers the field's default for an
// index outside 0..size-1, a setter changes nothing and answers false. `setLinkParameter` and
// `setLinkSourceOutput` also refuse values outside the ranges of ModulationLinkModel.
//
// Threading: the list is changed on the main thread only, serialised with processing by the
// caller (run-time links keep their own reference to the models they use). The field setters
// may also run on the host's parameter thread; each writes one field of one model.

#include <picojson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/AbstractDataSource.h"
#include "framework/core/JsonSerializable.h"
#include "framework/core/ModulationLinkModel.h"

namespace Halvern {

class ModulationLinksModel : public IAbstractDataSource, public Serializable {
public:
    using Serializable::setState;
    using LinkModelPtr = std::shared_ptr<ModulationLinkModel>;

    ModulationLinksModel() = default;
    ModulationLinksModel(const ModulationLinksModel& other);
    ModulationLinksModel& operator=(const ModulationLinksModel& other);
    ~ModulationLinksModel() override;

    int32_t getCount() override { return static_cast<int32_t>(links.size()); }

    size_t size() const noexcept { return links.size(); }
    bool isValidIndex(int64_t index) const noexcept {
        return index >= 0 && static_cast<uint64_t>(index) < links.size();
    }
    // Appends a new model (defaults, new serial); answers its index.
    size_t addLink();
    // Removes the link; later links move down. False for a bad index.
    bool removeLink(int64_t index);
    void clear() { links.clear(); }

    // The shared model at `index`, or none.
    LinkModelPtr getLinkModel(int64_t index) const;

    bool isLinkEnabled(int64_t index) const;
    bool setLinkEnabled(int64_t index, bool enabled);
    bool getLinkX(int64_t index) const;
    bool setLinkX(int64_t index, bool x);
    float getLinkAmount(int64_t index) const;
    bool setLinkAmount(int64_t index, float amount);
    float getLinkMin(int64_t index) const;
    bool setLinkMin(int64_t index, float min);
    float getLinkMax(int64_t index) const;
    bool setLinkMax(int64_t index, float max);
    uint32_t getLinkMappingMode(int64_t index) const;
    bool setLinkMappingMode(int64_t index, uint32_t mode);
    bool isLinkOneShot(int64_t index) const;
    bool setLinkOneShot(int64_t index, bool oneShot);
    int32_t getLinkShape(int64_t index) const;
    bool setLinkShape(int64_t index, int32_t shape);
    float getLinkShapeAmount(int64_t index) const;
    bool setLinkShapeAmount(int64_t index, float shapeAmount);
    std::string getLinkUid(int64_t index) const;
    bool setLinkUid(int64_t index, const std::string& uid);
    uint64_t getLinkTarget(int64_t index) const;
    bool setLinkTarget(int64_t index, uint64_t target);
    int64_t getLinkParameter(int64_t index) const;
    // Refuses a parameter outside 0..ModulationLinkModel::kMaxParameters-1.
    bool setLinkParameter(int64_t index, int64_t parameter);
    int64_t getLinkSourceOutput(int64_t index) const;
    // Refuses a negative output or one above ModulationLinkModel::kMaxSourceOutput.
    bool setLinkSourceOutput(int64_t index, int64_t output);
    int64_t getLinkSerial(int64_t index) const;

    // Whether any link targets `uid`.
    bool hasLink(const std::string& uid) const;
    // Removes every link targeting `uid`; answers how many.
    size_t removeLinksByUid(const std::string& uid);

    // `value` becomes an array with one object per link, in order.
    void getState(picojson::value& value) override;
    // Anything but an array: false, the links stay. An array: every element is read into a
    // new link (new serials, in order); when any element is refused (see
    // ModulationLinkModel::fromJson) the whole state is refused and the links stay as they
    // were. Otherwise the new links replace the old ones; true.
    bool setState(const picojson::value& value) override;

private:
    ModulationLinkModel* at(int64_t index) const noexcept;

    std::vector<LinkModelPtr> links;
};

} // namespace Halvern
