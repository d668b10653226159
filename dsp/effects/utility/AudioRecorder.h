#pragma once
// Vantor::Q6Z::AudioRecorder: records the signal passing through it into a 16-second stereo loop
// buffer in step with the song's bars and plays the last 1, 2 or 4 bars back as a loop. "Mode":
// Record passes the input and records it; Pause passes the input; Play outputs only the loop.
// Leaving Record finishes the bar being recorded first. A loop longer than the buffer is halved
// until it fits. Beside it a three-level min/max waveform overview (W points a bar, 2 bars and 4
// bars; W = 1..320, 160 by default) for a display, and the loop written to a 24-bit WAV file.
// The overview and the bar length follow every block's tempo and the width at once (update is
// not waited for), and a bar gathers its W points in double precision, so none is lost to
// rounding: the display's window of W points always lines up with the bars.
//
// Properties: set 9 (int32) the overview width W, clamped to 1..320; set 8 (a NUL-terminated
// path) writes the loop; get 5 the overview change counter (int32), 6 the last W points of the
// level that matches "Bars" (W × {int16 low, int16 high}), 7 the loop's playback progress 0..1
// (−1 while no loop plays).
//
// Threading: prepare while not processing; process, setParameter and update on the audio thread.
// Writing the loop (set 8) opens and writes a file: main thread only; it is refused on the
// thread that processes this recorder. It reads the loop through relaxed atomic loads and the
// loop's end and length from a snapshot the audio thread publishes after every block; loop
// values are stored through relaxed atomic stores, so the two threads never race. One display
// thread reads properties 5 to 7 (into answer buffers of this object): the overview's relaxed
// atomic points, the change counter, and the progress and view settings the last block published.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class AudioRecorder : public Q6Effect {
public:
    enum Parameter { kBars, kMode, kCompensateVolume, kOverviewScrollMode, kNumParameters };
    enum Mode { kRecord, kPause, kPlay };
    enum Property {
        kChangesProperty = 5,
        kWindowProperty = 6,
        kProgressProperty = 7,
        kWriteProperty = 8,
        kWidthProperty = 9
    };
    static constexpr int kMaxWidth = 320;
    static constexpr int kLevelPoints = 4 * kMaxWidth;

    AudioRecorder(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~AudioRecorder() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;

    int getBars() const noexcept { return bars; }
    int getOverviewWidth() const noexcept { return overviewWidth.load(std::memory_order_relaxed); }
    // Next point of overview level 0..2 (0..2W − 1).
    int getOverviewIndex(int level) const noexcept { return levelIndex[level].load(std::memory_order_relaxed); }
    int getLoopCapacity() const noexcept { return loopCapacity; }
    // Frames one loop plays: bars × the bar's whole frames, halved until it fits the buffer.
    int loopFrames() const noexcept;
    // Frames the written loop holds: the bars' frames (bars × the bar, rounded down once), the
    // bar count halved until they fit the buffer.
    int fileFrames() const noexcept;

private:
    struct Point {
        int16_t low;
        int16_t high;
    };

    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset,
                      double position) noexcept;
    void refreshBarLength() noexcept;
    int wrap(int index) const noexcept;
    void storeValue(int index, float value) noexcept;
    float loadValue(int index) const noexcept;
    void clearLoop() noexcept;
    void clearOverview() noexcept;
    void addOverviewFrame(float left, float right, int frame, double position) noexcept;
    Point pointAt(int level, int index) const noexcept;
    void storePoint(int level, int index, Point point, int width) noexcept;
    void countChange(int frame, double position) noexcept;
    void publish() noexcept;
    bool writeLoop(const char* path) const;

    // loopCapacity values, stored and loaded relaxed: the file writer reads them on another thread.
    std::unique_ptr<std::atomic<float>[]> loop;
    int loopCapacity = 0;
    int loopSize = 0; // values allocated
    int writeIndex = 0;
    int playIndex = 0;
    int bars = 0;
    bool running = false;
    bool appliedRunning = false;
    bool playing = false;
    bool looping = false;
    bool continuousScroll = false;
    double samplesPerBar = 1.0;
    int loopStart = 0;
    float gain = 0.0f;
    float inverseGain = 0.0f;
    std::atomic<uint32_t> overview[3][kLevelPoints];
    std::atomic<int> levelIndex[3];
    std::atomic<int> overviewChanges{0};
    std::atomic<double> overviewPhase{0.0};
    std::atomic<float> progress{-1.0f};
    std::atomic<int> overviewWidth{160};
    // What the window answer needs, as the last block left it.
    std::atomic<bool> recordingView{true};
    std::atomic<int> viewBars{2};
    std::atomic<bool> viewContinuous{false};
    float pendingLow = 0.0f;
    float pendingHigh = 0.0f;
    // Points gathered; double, so a bar adds up to exactly W points.
    double pointAccumulator = 0.0;
    double pointsPerSample = 0.0;
    // Loop end (values) and length (frames) for the file writer, packed in one word.
    std::atomic<uint64_t> loopSnapshot{0};
    std::atomic<std::thread::id> audioThread{};
    Point window[kMaxWidth] = {};
    int32_t changesAnswer = 0;
    float progressAnswer = -1.0f;
};

} // namespace Vantor::Q6Z
