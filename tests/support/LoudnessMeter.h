#pragma once
// Integrated loudness (LUFS) of a stereo take, as broadcast loudness meters measure it: both
// channels K-weighted (a high shelf of about +4 dB above 1.5 kHz, then a high-pass near 38 Hz,
// their coefficients derived for the take's rate), mean squares over 400 ms blocks every 100 ms,
// blocks below -70 LUFS dropped, then blocks more than 10 LU below the mean of the rest dropped.
// A full-scale 1 kHz sine in one channel reads about -3 LUFS. `noteLufs` reads a short take
// (a single note, shorter than the gates' blocks need) the same way without the gates: the
// K-weighted mean square of the whole take.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zorv::test {

class LoudnessMeter {
public:
    // Silence, or a take shorter than one block.
    static constexpr double kSilentLufs = -200.0;

    static double integratedLufs(const std::vector<float>& left, const std::vector<float>& right, double rate) {
        const std::vector<double> l = kWeighted(left, rate), r = kWeighted(right, rate);
        const auto block = static_cast<size_t>(0.4 * rate), hop = static_cast<size_t>(0.1 * rate);
        std::vector<double> powers;
        for (size_t from = 0; block > 0 && from + block <= l.size() && from + block <= r.size(); from += hop) {
            double sum = 0.0;
            for (size_t i = from; i < from + block; ++i)
                sum += l[i] * l[i] + r[i] * r[i];
            powers.push_back(sum / double(block));
        }
        const double absolute = meanAbove(powers, powerOf(-70.0));
        if (absolute <= 0.0)
            return kSilentLufs;
        const double gated = meanAbove(powers, absolute * 0.1); // 10 LU below
        return lufsOf(gated);
    }

    static double noteLufs(const std::vector<float>& left, const std::vector<float>& right, double rate) {
        const std::vector<double> l = kWeighted(left, rate), r = kWeighted(right, rate);
        const size_t frames = std::min(l.size(), r.size());
        double sum = 0.0;
        for (size_t i = 0; i < frames; ++i)
            sum += l[i] * l[i] + r[i] * r[i];
        return frames > 0 ? lufsOf(sum / double(frames)) : kSilentLufs;
    }

private:
    static double lufsOf(double power) { return power > 0.0 ? -0.691 + 10.0 * std::log10(power) : kSilentLufs; }
    static double powerOf(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }
    // The mean of the block powers above `gate` (0 when none is).
    static double meanAbove(const std::vector<double>& powers, double gate) {
        double sum = 0.0;
        size_t count = 0;
        for (double p : powers)
            if (p > gate) {
                sum += p;
                ++count;
            }
        return count > 0 ? sum / double(count) : 0.0;
    }

    struct Biquad {
        double b0, b1, b2, a1, a2;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        double operator()(double x) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    static std::vector<double> kWeighted(const std::vector<float>& in, double rate) {
        constexpr double kPi = 3.14159265358979323846;
        // The shelf.
        double k = std::tan(kPi * 1681.974450955533 / rate);
        double q = 0.7071752369554196;
        const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
        double a0 = 1.0 + k / q + k * k;
        Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                     2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
        // The high-pass.
        k = std::tan(kPi * 38.13547087602444 / rate);
        q = 0.5003270373238773;
        a0 = 1.0 + k / q + k * k;
        Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
        std::vector<double> out(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = highPass(shelf(double(in[i])));
        return out;
    }
};

} // namespace zorv::test
