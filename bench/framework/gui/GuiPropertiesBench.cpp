// What the style sheet costs the editor: building it from a skin of 500 style keys in 10 files
// with 50 PNG bitmaps (no fonts), the first look-up of every bitmap (decoding each file), and
// look-ups once the values are cached.
//
// - BM_LoadSkin: constructing the sheet (colour file, folder walk, parsing and merging).
// - BM_LoadSkinAndFirstBitmapLookups: the same plus the first getBitmap of all 50 bitmaps.
// - BM_CachedLookups: per iteration one colour, one int, one point and one bitmap look-up on a
//   built sheet whose bitmaps are cached.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CBitmap.h"

namespace {

namespace fs = std::filesystem;
using Halvern::GuiProperties;

constexpr int kFiles = 10;
constexpr int kKeysPerFile = 50;
constexpr int kBitmaps = 50;

// Writes the skin once per process into a private temporary folder; removed at exit.
struct BenchSkin {
    BenchSkin() {
        std::string pattern = (fs::temp_directory_path() / "zorv-bench-skin-XXXXXX").string();
        folder = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        std::ofstream(folder + "/colors.properties") << "RED=#FF0000\nBLUE=#0000FF\n";
        zorv::gui::CBitmap bitmap(16, 16);
        const auto png = bitmap.toPngBytes();
        fs::create_directories(folder + "/images");
        for (int b = 0; b < kBitmaps; ++b)
            std::ofstream(folder + "/images/b" + std::to_string(b) + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        int key = 0;
        for (int f = 0; f < kFiles; ++f) {
            fs::create_directories(folder + "/styles/group" + std::to_string(f % 3));
            std::ofstream out(folder + "/styles/group" + std::to_string(f % 3) + "/file" + std::to_string(f) +
                              ".properties");
            for (int k = 0; k < kKeysPerFile; ++k, ++key) {
                const std::string cls = "Class" + std::to_string(key / 5);
                switch (key % 5) {
                case 0: out << cls << ".color=red\n"; break;
                case 1: out << cls << ".size=(" << key << ", 20)\n"; break;
                case 2: out << cls << ".count=0x" << std::hex << key << std::dec << "\n"; break;
                case 3: out << cls << ".font=arial-" << 10 + key % 8 << "-bold\n"; break;
                default: out << cls << ".bitmap=images/b" << (key / 5) % kBitmaps << ".png\n"; break;
                }
            }
        }
        GuiProperties::setSkinFolder(folder);
    }
    ~BenchSkin() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::string folder;
};

const BenchSkin& skin() {
    static const BenchSkin instance;
    return instance;
}

void BM_LoadSkin(benchmark::State& state) {
    skin();
    for (auto _ : state) {
        GuiProperties sheet;
        benchmark::DoNotOptimize(sheet.properties.size());
    }
    state.counters["keys"] = static_cast<double>(GuiProperties().properties.size());
}
BENCHMARK(BM_LoadSkin)->Unit(benchmark::kMicrosecond);

void BM_LoadSkinAndFirstBitmapLookups(benchmark::State& state) {
    skin();
    for (auto _ : state) {
        GuiProperties sheet;
        for (int c = 0; c < kFiles * kKeysPerFile / 5; ++c)
            benchmark::DoNotOptimize(sheet.getBitmap("Class" + std::to_string(c), "bitmap", nullptr));
    }
}
BENCHMARK(BM_LoadSkinAndFirstBitmapLookups)->Unit(benchmark::kMicrosecond);

void BM_CachedLookups(benchmark::State& state) {
    skin();
    GuiProperties sheet;
    std::vector<std::string> classes;
    for (int c = 0; c < kFiles * kKeysPerFile / 5; ++c) {
        classes.push_back("Class" + std::to_string(c));
        sheet.getBitmap(classes.back(), "bitmap", nullptr);
    }
    size_t next = 0;
    for (auto _ : state) {
        const std::string& cls = classes[next++ % classes.size()];
        benchmark::DoNotOptimize(sheet.getColor(cls, "color", Halvern::kMagentaColor));
        benchmark::DoNotOptimize(sheet.getInt(cls, "count", 0));
        benchmark::DoNotOptimize(sheet.getPoint(cls, "size", {}));
        benchmark::DoNotOptimize(sheet.getBitmap(cls, "bitmap", nullptr));
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CachedLookups);

} // namespace
