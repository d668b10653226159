#pragma once
// The observable lists over an expansion's samples (".dvks" under "samples") and
// multisamples (".dvkm" under "multisamples") that editor lists and scripts read.
//
// Each source lists its expansion's files on first use (`getCount` or `getText` while the
// expansion has not listed them yet); the expansion then announces the new count on the
// source's `countChanged` (see DvkExpansion.h). Later calls answer from the list until a rescan
// that includes it. `changed` is never raised by these sources.
//
// `getText` (index) with an index at or beyond the count is a caller error and throws
// std::out_of_range (scripts reach the lists through the expansion, which answers null there).
//
// Threading: main thread only; observers receive `countChanged` there.

#include "engine/project/DvkExpansion.h"
#include "framework/core/AbstractDataSource.h"

namespace Dvk {

class DvkExpansion::IProjectDataSource : public Halvern::IAbstractTextDataSource {
public:
    explicit IProjectDataSource(DvkExpansion& expansion) : expansion(&expansion) {}
    DvkExpansion& getExpansion() const { return *expansion; }

protected:
    DvkExpansion* expansion;
};

class DvkExpansion::SamplesDataSource : public DvkExpansion::IProjectDataSource {
public:
    using IProjectDataSource::IProjectDataSource;
    int32_t getCount() override;
    const std::string& getText(uint64_t index) override;
};

class DvkExpansion::MultiSamplesDataSource : public DvkExpansion::IProjectDataSource {
public:
    using IProjectDataSource::IProjectDataSource;
    int32_t getCount() override;
    const std::string& getText(uint64_t index) override;
};

} // namespace Dvk
