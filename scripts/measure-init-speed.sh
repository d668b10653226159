#!/usr/bin/env bash
# Measures how fast the initial preset renders through the installed plug-in: installs the
# build's stripped bundle and data pack into a private home (a temporary folder, so the user's
# own install is left alone), then renders with the test host pinned to one processor, 600 s at
# 44.1 kHz in 512-frame blocks, for each case below, and prints each case's render times (the
# test host's own "render time", loading excluded) over the runs, and the median and the best
# speed as audio seconds per render second ("× real time") and as voice seconds per render
# second (the audio seconds times the notes held: "voice-s/s", the measure of a synthesizer's
# per-voice speed that does not charge the per-block work a render does once, whatever the
# number of voices, to a single voice). Read the median: the best run flatters a busy machine.
#
# Cases: silence (no note), one held C4, a four-note chord (C4 E4 G4 C5), one held C4 with the
# Reverb and Delay Mix at 0, and ten held notes a minor third apart from C3 (the notes of the
# peer benchmarks BM_FactoryPeerIndex and BM_BundlePeerIndex, here in the case's blocks).
#
# Usage: scripts/measure-init-speed.sh [--build DIR] [--cpu N] [--runs N] [--seconds S] [--case NAME]
#   --build DIR   the build folder (default: <repository>/build; build zorv_synth_VST3,
#                 zorv_content and zorv-testhost first)
#   --cpu N       the processor to pin to (default 0)
#   --runs N      runs of each case (default 5; the median of an even count is the mean of the
#                 middle two)
#   --seconds S   length of each render (default 600)
#   --case NAME   only this case: silence, note, chord, drymix or voices (repeatable)
# Run on an otherwise quiet machine: the figures are CPU-bound wall times.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build=$ROOT/build
cpu=0
runs=5
seconds=600
cases=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --case) cases+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,/^# Run on/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "measure-init-speed.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ ${#cases[@]} -gt 0 ] || cases=(silence note chord drymix voices)

host=$build/tools/testhost/zorv-testhost
[ -x "$host" ] || { echo "measure-init-speed.sh: $host is missing: build zorv-testhost" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME='' bash "$ROOT/scripts/install.sh" "$build" >/dev/null
bundle="$home/.vst3/Zorv Synth.vst3"
[ -d "$bundle" ] || { echo "measure-init-speed.sh: the bundle was not installed (build zorv_synth_VST3)" >&2; exit 1; }

held=$seconds
# Sets argv to the test host's note and parameter options of case $1, and notes to the number
# of notes it holds.
case_args() {
  argv=()
  case $1 in
    silence) ;;
    note) argv=(--note "60:100:0:$held") ;;
    chord) for key in 60 64 67 72; do argv+=(--note "$key:100:0:$held"); done ;;
    drymix) argv=(--note "60:100:0:$held" --param "Reverb Mix=0" --param "Delay Mix=0") ;;
    voices) for ((key = 48; key < 78; key += 3)); do argv+=(--note "$key:100:0:$held"); done ;;
    *) echo "measure-init-speed.sh: unknown case $1" >&2; exit 2 ;;
  esac
  notes=0
  for a in "${argv[@]}"; do [ "$a" = --note ] && notes=$((notes + 1)); done
  return 0
}

printf '%-8s %s\n' case "render seconds per run (median: × real time, voice-s/s; best: × real time, voice-s/s)"
for name in "${cases[@]}"; do
  case_args "$name"
  times=()
  best=
  for ((r = 0; r < runs; r++)); do
    out=$(HOME=$home XDG_DATA_HOME='' taskset -c "$cpu" "$host" "$bundle" --rate 44100 --block 512 \
      --length "$seconds" "${argv[@]}")
    t=$(printf '%s\n' "$out" | sed -n 's/^render time: \([0-9.]*\) s, real-time factor \([0-9.]*\)$/\1/p')
    [ -n "$t" ] || { echo "measure-init-speed.sh: no render time in the test host's output:" >&2; echo "$out" >&2; exit 1; }
    times+=("$t")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 }
    END { if (NR % 2) print t[(NR + 1) / 2]; else print (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  printf '%-8s %s (median: %s x, %s voice-s/s; best: %s x, %s voice-s/s)\n' "$name" "${times[*]}" \
    "$(awk -v s="$seconds" -v t="$median" 'BEGIN { printf "%.0f", s / t }')" \
    "$(awk -v s="$seconds" -v t="$median" -v n="$notes" 'BEGIN { printf "%.0f", s * n / t }')" \
    "$(awk -v s="$seconds" -v t="$best" 'BEGIN { printf "%.0f", s / t }')" \
    "$(awk -v s="$seconds" -v t="$best" -v n="$notes" 'BEGIN { printf "%.0f", s * n / t }')"
done
