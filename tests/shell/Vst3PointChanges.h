#pragma once
// A block's parameter changes as a VST3 host hands them to a component's process(): a queue of
// points per parameter. COM objects living on the test's stack: no reference counting. Include
// after <juce_audio_processors/format_types/juce_VST3Headers.h> with
// JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY set (see tests/shell/CMakeLists.txt).

#include <utility>
#include <vector>

namespace zorv::test {

namespace sb = Steinberg;

// A host's point: a parameter's value from a sample offset of a block on.
struct Point {
    int offset;
    double value;
};

class PointQueue : public sb::Vst::IParamValueQueue {
public:
    PointQueue(sb::Vst::ParamID id, std::vector<Point> points) : id(id), points(std::move(points)) {}
    sb::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    sb::int32 PLUGIN_API getPointCount() override { return static_cast<sb::int32>(points.size()); }
    sb::tresult PLUGIN_API getPoint(sb::int32 index, sb::int32& sampleOffset, sb::Vst::ParamValue& value) override {
        if (index < 0 || index >= getPointCount())
            return sb::kResultFalse;
        sampleOffset = points[static_cast<size_t>(index)].offset;
        value = points[static_cast<size_t>(index)].value;
        return sb::kResultTrue;
    }
    sb::tresult PLUGIN_API addPoint(sb::int32, sb::Vst::ParamValue, sb::int32&) override { return sb::kResultFalse; }
    sb::tresult PLUGIN_API queryInterface(const sb::TUID, void** obj) override {
        *obj = nullptr;
        return sb::kNoInterface;
    }
    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }

private:
    sb::Vst::ParamID id;
    std::vector<Point> points;
};

class PointChanges : public sb::Vst::IParameterChanges {
public:
    explicit PointChanges(std::vector<PointQueue>& queues) : queues(queues) {}
    sb::int32 PLUGIN_API getParameterCount() override { return static_cast<sb::int32>(queues.size()); }
    sb::Vst::IParamValueQueue* PLUGIN_API getParameterData(sb::int32 index) override {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
    }
    sb::Vst::IParamValueQueue* PLUGIN_API addParameterData(const sb::Vst::ParamID&, sb::int32&) override {
        return nullptr;
    }
    sb::tresult PLUGIN_API queryInterface(const sb::TUID, void** obj) override {
        *obj = nullptr;
        return sb::kNoInterface;
    }
    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<PointQueue>& queues;
};

} // namespace zorv::test
