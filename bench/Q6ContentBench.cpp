// The DSP library's content basics: nanoseconds per value of the packed 24-bit conversions
// (a block of 4096 values, read into every other float of an interleaved pair as a reader does,
// and written with and without dither), and microseconds to parse and to write a patch document
// of 500 elements.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/instruments/content/SampleConversion.h"
#include "dsp/instruments/xml/XmlDocument.h"

namespace zorv::bench::q6_content {
namespace {

using namespace Vantor::Q6Z;

constexpr int kQ6ContentBlock = 4096;

void BM_Q6Int24ToFloat(benchmark::State& state) {
    std::vector<uint8_t> packed(3 * kQ6ContentBlock);
    for (std::size_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<uint8_t>(i * 37);
    std::vector<float> interleaved(2 * kQ6ContentBlock);
    const bool bigEndian = state.range(0) != 0;
    for (auto _ : state) {
        int24ToFloat(interleaved.data(), packed.data(), kQ6ContentBlock, bigEndian, 2);
        benchmark::DoNotOptimize(interleaved.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQ6ContentBlock);
}

void BM_Q6FloatToInt24(benchmark::State& state) {
    std::vector<float> values(kQ6ContentBlock);
    for (int i = 0; i < kQ6ContentBlock; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>((i * 7919) % 2001 - 1000) * 0.001f;
    std::vector<uint8_t> packed(3 * kQ6ContentBlock);
    const bool dither = state.range(0) != 0;
    for (auto _ : state) {
        floatToInt24(packed.data(), values.data(), kQ6ContentBlock, dither);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQ6ContentBlock);
}

// A patch of 50 parts, each with a type, a name and 9 parameter elements: 500 elements.
std::unique_ptr<XmlNode> makeQ6BenchPatch() {
    auto root = std::make_unique<XmlNode>("Q6Patch", nullptr, 0);
    XmlNode* last = XmlNode::addNode(root.get(), 3, "Version", "1");
    for (int part = 0; part < 50; ++part) {
        last = XmlNode::addNode(last, 0, "Part", nullptr);
        XmlNode::addNode(XmlNode::addNode(last, 3, "Type", "Synth"), 1, "Name", "Part & 'name'");
        for (int p = 0; p < 9; ++p)
            XmlNode::addNodeFormatted(last, 2, "Param", "%.5f", p * 0.111);
    }
    return root;
}

void BM_Q6XmlWrite(benchmark::State& state) {
    const std::unique_ptr<XmlNode> root = makeQ6BenchPatch();
    for (auto _ : state) {
        int size = 0;
        std::unique_ptr<char[]> text(writeXml(root.get(), &size, nullptr, "UTF-8", false));
        benchmark::DoNotOptimize(text.get());
    }
}

void BM_Q6XmlParse(benchmark::State& state) {
    const std::unique_ptr<XmlNode> root = makeQ6BenchPatch();
    int size = 0;
    std::unique_ptr<char[]> text(writeXml(root.get(), &size, nullptr, "UTF-8", false));
    for (auto _ : state) {
        std::unique_ptr<XmlNode> parsed(parseXml(text.get(), size));
        benchmark::DoNotOptimize(parsed.get());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_Q6Int24ToFloat)->Arg(0)->Arg(1);
BENCHMARK(BM_Q6FloatToInt24)->Arg(0)->Arg(1);
BENCHMARK(BM_Q6XmlWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Q6XmlParse)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zorv::bench::q6_content
