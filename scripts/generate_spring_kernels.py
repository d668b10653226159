#!/usr/bin/env python3
"""Generates the spring reverb's two dispersive kernels (dsp/effects/reverbs/SpringKernels.cpp).

One continuous chirp of 16.6 ms, sampled at 14,700 Hz (244 taps) and 16,000 Hz (266 taps): a
cosine whose frequency rises from 1150 Hz to 6900 Hz (u^1.6 in time), under an envelope that grows
into the deepest trough (about 1.1 ms in), falls quickly to a plateau level P and then decays
exponentially to 0.0022 at the end. The first nine taps are the measured onset of the spring; the
positive swing is held at its measured peak and the trough set to its measured depth; P is chosen
by bisection so that each kernel has its measured energy. Run once; the output is kept as data.
"""
import math
import sys

ONSETS = {
    244: [-0.0527, -0.0997, -0.1118, -0.0560, 0.0633, 0.2134, 0.3519, 0.4476, 0.4878],
    266: [-0.0375, -0.0835, -0.1133, -0.0957, -0.0178, 0.1056, 0.2444, 0.3669, 0.4506],
}
# taps, rate, trough tap, trough, peak, energy
KERNELS = [(244, 14700.0, 16, -0.950, 0.512, 5.49), (266, 16000.0, 18, -0.945, 0.515, 5.98)]


def chirp(n_taps, rate, trough_tap, plateau, end_level=0.0022, f_start=1150.0, f_end=6900.0):
    tm = trough_tap / rate
    end = (n_taps - 1) / rate
    tau = (end - tm) / math.log(plateau / end_level)
    tp = tm - 0.5 / f_start

    def freq(x):
        u = min(max((x - tp) / (end - tp), 0.0), 1.0)
        return f_start + (f_end - f_start) * u ** 1.6

    h, phi, x = [], 0.0, tp
    for n in range(n_taps):
        tn = n / rate
        if tn > x:
            dx = (tn - x) / 400
            for k in range(400):
                phi += 2 * math.pi * freq(x + (k + 0.5) * dx) * dx
            x = tn
        if tn <= tm:
            a = 0.512 + (0.95 - 0.512) * max(0.0, tn - tp) / (tm - tp)
        else:
            d = tn - tm
            a = (0.95 - plateau) * math.exp(-d / 0.00025) + plateau * math.exp(-d / tau)
        h.append(a * math.cos(phi) if tn >= tp else 0.0)
    return h


def kernel(n_taps, rate, trough_tap, trough, peak, energy):
    def make(plateau):
        h = chirp(n_taps, rate, trough_tap, plateau)
        h[:9] = ONSETS[n_taps]
        h = [min(v, peak) for v in h]
        h[trough_tap] = trough
        return [round(v, 6) for v in h]

    lo, hi = 0.05, 0.5
    for _ in range(50):
        mid = (lo + hi) / 2
        if sum(v * v for v in make(mid)) < energy:
            lo = mid
        else:
            hi = mid
    return make(mid)


def main():
    out = ['#include "dsp/effects/reverbs/SpringKernels.h"\n\nnamespace Vantor::Q6Z::SpringKernels {\n',
           '// Generated once by scripts/generate_spring_kernels.py and kept as data.\n', '// clang-format off\n']
    for spec in KERNELS:
        h = kernel(*spec)
        out.append(f'const std::array<float, {len(h)}> kKernel{len(h)} = {{\n')
        for i in range(0, len(h), 8):
            out.append('    ' + ', '.join(f'{v:.6f}f' for v in h[i:i + 8]) + ',\n')
        out.append('};\n\n')
    out.append('// clang-format on\n\n} // namespace Vantor::Q6Z::SpringKernels\n')
    sys.stdout.write(''.join(out))


if __name__ == '__main__':
    main()
