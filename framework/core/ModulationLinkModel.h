#pragma once
// Halvern::ModulationLinkModel: the stored description of one modulation link (which output
// of a modulator drives which parameter of which module, and how).
//
// A model is shared (std::shared_ptr): the links model of the modulator that owns it and every
// run-time link connected to it hold it, and it lives as long as any of them.
//
// Index ranges: `parameter` must lie in 0..kMaxParameters-1 and `sourceOutput` must not be
// negative. `fromJson` refuses a model whose "p" or "s" is outside these ranges (or of a kind
// that is not a number), so a damaged preset can never make a link index past the 128-entry
// modulation arrays. The run-time side checks again against the real target and source (see
// ModulationLink::connect and ModulationTarget::computeModulations).
//
// Threading: the number fields are relaxed atomics (RelaxedAtomic, Field): the audio thread reads them
// through connected run-time links (and clears `enabled` of a one-shot link) while the main
// thread and the host's parameter thread write them, one field at a time; each read sees a
// whole value, the latest or the one before. The two uid texts are the main thread's only.
// Connecting or disconnecting links, and replacing models, is serialised with processing by
// the caller.

#include <picojson.h>

#include <cstdint>
#include <string>

#include "framework/core/ModulationEpoch.h"
#include "framework/core/RelaxedAtomic.h"

namespace Halvern {

class ModulationLinkModel {
public:
    // Parameters a link may address: the modulation arrays and change sets are 128 wide.
    static constexpr int64_t kMaxParameters = 128;
    // Largest output index a stored link may name.
    static constexpr int64_t kMaxSourceOutput = INT32_MAX;

    enum MappingMode : uint32_t {
        Scaled = 0,
        Bipolar = 1,
        CenterScaled = 2,
        ReverseScaled = 3,
        Unipolar = 4,
        ReverseUnipolar = 5,
    };
    static constexpr uint32_t kNumMappingModes = 6;

    enum Shape : int32_t {
        Linear = 0,
        Square,
        Cubic,
        InvSquare,
        InvCubic,
        SquareRoot,
        CubeRoot,
        Sine,
        DoubleSine,
        Quantize0025,
        Quantize0050,
        Quantize0075,
        Quantize2550,
        Quantize5075,
        Quantize75100,
    };
    static constexpr int32_t kNumShapes = 15;

    // A field the modulation walk reads: a RelaxedAtomic whose every write also advances the
    // ModulationEpoch, so targets that folded the link into their steady steps rebuild them.
    template <typename T>
    class Field {
    public:
        constexpr Field(T initial = T()) noexcept : value(initial) {}
        Field(const Field& other) noexcept : value(other.load()) {}
        Field& operator=(const Field& other) noexcept {
            store(other.load());
            return *this;
        }
        Field& operator=(T next) noexcept {
            store(next);
            return *this;
        }
        operator T() const noexcept { return value.load(); }
        T load() const noexcept { return value.load(); }
        void store(T next) noexcept {
            value.store(next);
            ModulationEpoch::advance();
        }

    private:
        RelaxedAtomic<T> value;
    };

    // Defaults below, and a new serial.
    ModulationLinkModel();

    Field<bool> enabled = true;                // "e"
    RelaxedAtomic<bool> x = true;              // "x": read by the owning modulator, not by the evaluation
    Field<float> amount = 1.0f;                // "k"
    Field<float> min = 0.0f;                   // "m"
    Field<float> max = 1.0f;                   // "M"
    Field<uint32_t> mappingMode = Scaled;      // "t", 0..5 (others: the link has no effect)
    Field<bool> oneShot = false;               // "o": disables itself after being applied once
    Field<int32_t> shape = Linear;             // "ls", 0..14 (others: linear)
    Field<float> shapeAmount = 1.0f;           // "lsa": 0 raw source value .. 1 shaped value
    std::string sourceUid;                         // not saved: uid of the modulator owning the link
    std::string uid;                               // "uid": uid of the target module
    RelaxedAtomic<uint64_t> target = 0;        // not saved: serial of the target module
    Field<int64_t> parameter = 0;              // "p"
    Field<int64_t> sourceOutput = 0;           // "s"
    RelaxedAtomic<int64_t> serial = 0;         // process-wide, renewed at every connection

    // Writes the saved fields into `value` (which becomes an object).
    void toJson(picojson::value& value) const;
    // Reads the saved fields. Old models name the target in "d" and the mode in the boolean
    // "b" (true: Bipolar, false: Scaled). Members of an unexpected kind read as absent, except
    // "p" and "s": a model whose "p" or "s" is not a number, or whose "p" is outside
    // 0..kMaxParameters-1 or "s" outside 0..kMaxSourceOutput, is refused. False (and the model
    // unchanged) for a refused model or a value that is not an object.
    bool fromJson(const picojson::value& value);

    // The next value of the process-wide serial counter (first value 1). Thread-safe.
    static int64_t takeNextSerial() noexcept;

    // Whether `parameter` may index a target with `parameterCount` modulation values.
    static bool isValidParameterIndex(int64_t parameter, int64_t parameterCount) noexcept {
        return parameter >= 0 && parameter < kMaxParameters && parameter < parameterCount;
    }
    // Whether `output` may index a source with `outputCount` outputs.
    static bool isValidOutputIndex(int64_t output, int64_t outputCount) noexcept {
        return output >= 0 && output < outputCount;
    }

    // Menu and display names ("Scaled", ..., "Linear", ...); empty text out of range.
    static const std::string& getMappingModeName(uint32_t mode);
    static const std::string& getShapeName(int32_t shape);
};

} // namespace Halvern
