#!/usr/bin/env python3
"""scripts/check_layers.py on small trees: the links, module and dsp folder namespaces, includes
across dsp effect families and instruments and up dsp's inner layers it must refuse, and the ones
it must let pass.

Usage: CheckLayersTest.py [repository root]  (exit status 1 on a failure)
"""
import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "check_layers.py")

# The links of a tree whose layers are in order.
LEGAL = {
    "framework/CMakeLists.txt": "target_link_libraries(zorv_framework PUBLIC fmt::fmt)\n",
    "framework/gui/CMakeLists.txt": "target_link_libraries(zorv_gui PUBLIC zorv_gui_toolkit zorv_framework)\n",
    "dsp/CMakeLists.txt": "target_link_libraries(zorv_dsp PUBLIC zorv_framework)\n",
    "engine/CMakeLists.txt": (
        "target_link_libraries(zorv_engine_project PUBLIC zorv_framework zorv_dsp)\n"
        "target_link_libraries(zorv_engine_model PRIVATE zorv_warnings PUBLIC ${LIBS} zorv_engine_project)\n"
        "# target_link_libraries(zorv_engine_model PRIVATE zorv_engine_instrument)  (a comment)\n"
        "target_link_libraries(zorv_engine_instrument PUBLIC zorv_engine_modules)\n"
    ),
    "engine/gui/CMakeLists.txt": "target_link_libraries(zorv_engine_gui PUBLIC zorv_engine zorv_gui)\n",
}

# (what is added, file it goes to, the line the check must print; None: the tree stays legal).
CASES = [
    ("target_link_libraries(zorv_engine_model\n  PRIVATE zorv_engine_instrument)\n", "engine/CMakeLists.txt",
     "engine/CMakeLists.txt: zorv_engine_model (model) must not link zorv_engine_instrument (instrument)"),
    ("TARGET_LINK_LIBRARIES(zorv_engine_project PRIVATE $<$<BOOL:ON>:zorv_engine_modules>)\n",
     "engine/CMakeLists.txt",
     "engine/CMakeLists.txt: zorv_engine_project (project) must not link zorv_engine_modules (modules)"),
    ("target_link_libraries(zorv_framework PUBLIC zorv_dsp)\n", "framework/CMakeLists.txt",
     "framework/CMakeLists.txt: zorv_framework (framework) must not link zorv_dsp (dsp)"),
    ("target_link_libraries(zorv_engine_script PRIVATE zorv_engine_gui)\n", "engine/gui/CMakeLists.txt",
     "engine/gui/CMakeLists.txt: zorv_engine_script (script) must not link zorv_engine_gui (gui)"),
    ("target_link_libraries(zorv_fuzz_support PUBLIC zorv_engine)\n", "engine/CMakeLists.txt", None),
]

# (a header of engine/modules and its text, the line the check must print; None: legal).
NAMESPACE_CASES = [
    ("engine/modules/modulators/Lfo.h", "#pragma once\nnamespace Dvk::Mod {\nclass Lfo;\n} // namespace Dvk::Mod\n", None),
    ("engine/modules/modulators/Lfo.h",
     "#pragma once\nnamespace Dvk {\nclass DvkPlugin;\n}\nnamespace Dvk::Mod::Detail {\nclass Lfo;\n}\n", None),
    ("engine/modules/modulators/Env.h", "#pragma once\nnamespace Dvk {\nclass Env;\n} // namespace Dvk\n",
     "engine/modules/modulators/Env.h: closes namespace Dvk, its folder's is Dvk::Mod (engine/modules/README.md)"),
    ("engine/modules/effects/Gain.h", "#pragma once\nnamespace Dvk::Other {\nclass Gain;\n}\n",
     "engine/modules/effects/Gain.h: closes namespace Dvk::Other, its folder's is Dvk (engine/modules/README.md)"),
    ("engine/modules/effects/time/Slow.h", "#pragma once\nnamespace Dvk::Fx {\nclass Slow;\n}\n", None),
    # A forward declaration in a nested block does not make the file's namespace.
    ("engine/modules/sampler/Voice.h",
     "#pragma once\nnamespace Dvk {\nnamespace Sampler {\nclass Engine;\n}\nclass Voice {};\n} // namespace Dvk\n",
     "engine/modules/sampler/Voice.h: closes namespace Dvk, its folder's is Dvk::Sampler (engine/modules/README.md)"),
    # Nested blocks that fill the outer one are one namespace; helpers nested inside stay inside.
    ("engine/modules/sampler/Voice.h",
     "#pragma once\nnamespace Dvk {\nnamespace Sampler {\nclass Voice {};\n}\n} // namespace Dvk\n", None),
    ("engine/modules/oscillators/Tables.h",
     "#pragma once\nnamespace Dvk::Osc {\nnamespace Detail {\nint f();\n}\nclass Tables {};\n} // namespace Dvk::Osc\n",
     None),
    # Namespaces named in comments and texts are not code.
    ("engine/modules/modulators/Lfo.h",
     "#pragma once\nnamespace Dvk::Mod {\nclass Lfo;\n}\n// namespace Dvk {\nconst char* t = \"namespace X {\";\n",
     None),
]

_DSP = " (dsp/README.md)"
# (a header of dsp and its text, the line the check must print; None: legal).
DSP_NAMESPACE_CASES = [
    # An instrument folder closes its own namespace, or one nested in it.
    ("dsp/instruments/j106/J106.h", "#pragma once\nnamespace Vantor::Q6Z::J106 {\nclass J106;\n}\n", None),
    ("dsp/instruments/j106/J106Rows.h",
     "#pragma once\nnamespace Vantor::Q6Z {\nclass Q6Patch;\n}\nnamespace Vantor::Q6Z::J106::Rows {\nint f();\n}\n",
     None),
    ("dsp/instruments/j106/J106.h", "#pragma once\nnamespace Vantor::Q6Z {\nclass J106;\n}\n",
     "dsp/instruments/j106/J106.h: closes namespace Vantor::Q6Z, its folder's is Vantor::Q6Z::J106" + _DSP),
    ("dsp/instruments/j106/J106.h", "#pragma once\nnamespace Vantor::Q6Z::SH101 {\nclass J106;\n}\n",
     "dsp/instruments/j106/J106.h: closes namespace Vantor::Q6Z::SH101, its folder's is Vantor::Q6Z::J106" + _DSP),
    # A sub-folder takes its instrument's line; a folder without one is refused.
    ("dsp/instruments/sh101/parts/Filter.h", "#pragma once\nnamespace Vantor::Q6Z::SH101 {\nclass Filter;\n}\n", None),
    ("dsp/instruments/newsynth/NewSynth.h", "#pragma once\nnamespace Vantor::Q6Z::NewSynth {\nclass NewSynth;\n}\n",
     "dsp/instruments/newsynth: no namespace for its headers in check_layers.py (dsp/README.md's table)"),
    # The shared folders keep the library's namespace; helpers nested in it pass, an instrument's
    # namespace does not.
    ("dsp/effects/delays/DjDelayTables.h", "#pragma once\nnamespace Vantor::Q6Z::DjDelayTables {\nint f();\n}\n", None),
    ("dsp/parts/patch/Q6Patch.h", "#pragma once\nnamespace Vantor::Q6Z {\nclass Q6Patch;\n}\n", None),
    ("dsp/effects/delays/Echo.h", "#pragma once\nnamespace Vantor::Q6Z::FM6::Echo {\nint f();\n}\n",
     "dsp/effects/delays/Echo.h: closes namespace Vantor::Q6Z::FM6::Echo, its folder's is Vantor::Q6Z" + _DSP),
    ("dsp/parts/voice/Pool.h", "#pragma once\nnamespace Dvk {\nclass Pool;\n}\n",
     "dsp/parts/voice/Pool.h: closes namespace Dvk, its folder's is Vantor::Q6Z" + _DSP),
    # core/kernels and core/va_filters have namespaces of their own.
    ("dsp/core/kernels/Biquad.h", "#pragma once\nnamespace Halvern::Dsp {\nstruct Biquad;\n}\n", None),
    ("dsp/core/va_filters/Ladder.h", "#pragma once\nnamespace Vantor::Q6Z {\nstruct Ladder;\n}\n",
     "dsp/core/va_filters/Ladder.h: closes namespace Vantor::Q6Z, its folder's is Garrow" + _DSP),
    # A header of macros only opens no namespace; one with code outside any namespace is refused.
    ("dsp/core/base/Macros.h", "#pragma once\n// a note\n#define ZORV_X \\\n    1\n", None),
    ("dsp/core/base/Loose.h", "#pragma once\nint loose();\n",
     "dsp/core/base/Loose.h: closes namespace None, its folder's is Vantor::Q6Z" + _DSP),
    # No instrument folder is left on the library's plain namespace.
    ("dsp/instruments/obsynth/OBSynth.h", "#pragma once\nnamespace Vantor::Q6Z {\nclass OBSynth;\n}\n",
     "dsp/instruments/obsynth/OBSynth.h: closes namespace Vantor::Q6Z, its folder's is Vantor::Q6Z::OBSynth" + _DSP),
    ("dsp/instruments/obsynth/OBSynth.h", "#pragma once\nnamespace Vantor::Q6Z::OBSynth {\nclass OBSynth;\n}\n", None),
]

_FOLDER = " (scripts/check_layers.py)"
# (a header of framework, engine, shell or analytics and its text, the line the check must print;
# None: legal): one root namespace a folder, the one its line names.
FOLDER_NAMESPACE_CASES = [
    ("framework/core/Json.h", "#pragma once\nnamespace Dvk {\nvoid write();\n}\n",
     "framework/core/Json.h: closes namespace Dvk, its folder's is Halvern" + _FOLDER),
    ("engine/gui/widgets/Vu.h", "#pragma once\nnamespace Halvern {\nclass Vu;\n}\n",
     "engine/gui/widgets/Vu.h: closes namespace Halvern, its folder's is Dvk" + _FOLDER),
    ("engine/model/Rack.h", "#pragma once\nnamespace Dvk::Detail {\nclass Rack;\n}\n", None),
    ("shell/Host.h", "#pragma once\nnamespace zorv::juce_host {\nclass Host;\n}\n", None),
    ("shell/Host.h", "#pragma once\nnamespace zorv {\nclass Host;\n}\n",
     "shell/Host.h: closes namespace zorv, its folder's is zorv::juce_host" + _FOLDER),
    ("framework/core/vst/Abi.h", "#pragma once\nstruct AEffect;\n", None),
    ("analytics/Loose.h", "#pragma once\nint loose();\n",
     "analytics/Loose.h: closes namespace None, its folder's is Analytics" + _FOLDER),
    ("engine/extras/Extra.h", "#pragma once\nnamespace Dvk {\nclass Extra;\n}\n",
     "engine/extras: no namespace for its headers in check_layers.py (FOLDER_NAMESPACES)"),
    # engine/modules keeps its own table.
    ("engine/modules/effects/Gain2.h", "#pragma once\nnamespace Dvk {\nclass Gain2;\n}\n", None),
]

# (a source of dsp/ and the header it includes, the line the check must print; None: legal).
_CROSSING = " (a piece two families share goes to dsp/core/helpers/)"
EFFECT_FAMILY_CASES = [
    ("dsp/effects/dj/DJReverb.h", "dsp/effects/reverbs/DiffusionStage.h",
     "dsp/effects/dj/DJReverb.h:2: dsp/effects/dj/ must not include the family dsp/effects/reverbs/" + _CROSSING
     + " (dsp/effects/reverbs/DiffusionStage.h)"),
    ("dsp/effects/utility/AudioInput.cpp", "dsp/effects/surround/SurroundStreamChannels.h",
     "dsp/effects/utility/AudioInput.cpp:2: dsp/effects/utility/ must not include the family dsp/effects/surround/"
     + _CROSSING + " (dsp/effects/surround/SurroundStreamChannels.h)"),
    ("dsp/core/helpers/Shared.h", "dsp/effects/reverbs/ReverbTank.h",
     "dsp/core/helpers/Shared.h:2: dsp/core/ must not include the effect family dsp/effects/reverbs/"
     " (dsp/effects/reverbs/ReverbTank.h)"),
    ("dsp/effects/dj/DJReverb.h", "dsp/effects/dj/DJReverbTank.h", None),
    ("dsp/effects/dj/DJReverb.h", "dsp/core/helpers/DiffusionStage.h", None),
    ("dsp/effects/multi/SynthMulti.cpp", "dsp/effects/modulation/Chorus.h", None),
    ("dsp/effects/multi/AlgorithmicReverb.h", "dsp/effects/multi/AlgorithmicReverbRows.h", None),
]


# (a source of dsp/ and the header it includes, the line the check must print; None: legal): the
# inner layers core <- parts <- effects <- instruments <- registry, and one instrument apart from
# another.
_UP = ", a higher layer of dsp"
DSP_LAYER_CASES = [
    ("dsp/core/helpers/Shared.cpp", "dsp/parts/patch/Q6Patch.h",
     "dsp/core/helpers/Shared.cpp:2: dsp/core/ must not include dsp/parts/" + _UP + " (dsp/parts/patch/Q6Patch.h)"),
    ("dsp/parts/midi/Arp.cpp", "dsp/effects/delays/Delay.h",
     "dsp/parts/midi/Arp.cpp:2: dsp/parts/ must not include dsp/effects/" + _UP + " (dsp/effects/delays/Delay.h)"),
    ("dsp/effects/delays/FinalDelay.cpp", "dsp/instruments/fm6/FM6.h",
     "dsp/effects/delays/FinalDelay.cpp:2: dsp/effects/ must not include dsp/instruments/" + _UP
     + " (dsp/instruments/fm6/FM6.h)"),
    ("dsp/instruments/fm6/FM6.cpp", "dsp/registry/PatchHost.h",
     "dsp/instruments/fm6/FM6.cpp:2: dsp/instruments/ must not include dsp/registry/" + _UP + " (dsp/registry/PatchHost.h)"),
    ("dsp/instruments/miniclone/MiniClone.cpp", "dsp/instruments/sh101/Sh101.h",
     "dsp/instruments/miniclone/MiniClone.cpp:2: dsp/instruments/miniclone/ must not include the instrument"
     " dsp/instruments/sh101/ (a piece two instruments share goes to dsp/parts/) (dsp/instruments/sh101/Sh101.h)"),
    ("dsp/extras/Extra.cpp", "dsp/core/base/Q6Processor.h",
     "dsp/extras/Extra.cpp:2: dsp/extras/ is no layer of dsp (core, parts, effects, instruments, registry:"
     " dsp/README.md) (dsp/core/base/Q6Processor.h)"),
    ("dsp/effects/pitch/Harmonizer.h", "dsp/parts/voice/Q6VoiceUser.h", None),
    ("dsp/instruments/fm6/Fm6EffectChoices.cpp", "dsp/effects/delays/Delay.h", None),
    ("dsp/instruments/miniclone/MiniClone.cpp", "dsp/instruments/miniclone/monosynth/Bank.h", None),
    ("dsp/parts/midi/Arp.cpp", "dsp/parts/patch/Q6Patch.h", None),
    ("dsp/registry/ModuleFactoryInstruments.cpp", "dsp/instruments/fm6/FM6.h", None),
]

def run(files):
    with tempfile.TemporaryDirectory(prefix="zorv-layers-") as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = []
    status, output = run(LEGAL)
    if status != 0:
        failures.append(f"the legal tree is refused:\n{output}")
    for added, path, expected in CASES:
        files = dict(LEGAL)
        files[path] = files[path] + added
        status, output = run(files)
        lines = output.splitlines()
        if expected is None and status != 0:
            failures.append(f"refused without cause ({added.strip()}):\n{output}")
        elif expected is not None and (status != 1 or expected not in lines):
            failures.append(f"not refused as '{expected}' (status {status}):\n{output}")
    for path, text, expected in NAMESPACE_CASES + DSP_NAMESPACE_CASES + FOLDER_NAMESPACE_CASES:
        files = dict(LEGAL)
        files[path] = text
        status, output = run(files)
        if expected is None and status != 0:
            failures.append(f"refused without cause ({path}):\n{output}")
        elif expected is not None and (status != 1 or expected not in output.splitlines()):
            failures.append(f"not refused as '{expected}' (status {status}):\n{output}")
    for path, header, expected in EFFECT_FAMILY_CASES + DSP_LAYER_CASES:
        files = dict(LEGAL)
        files[path] = f'#pragma once\n#include "{header}"\n'
        status, output = run(files)
        if expected is None and status != 0:
            failures.append(f"refused without cause ({path} -> {header}):\n{output}")
        elif expected is not None and (status != 1 or expected not in output.splitlines()):
            failures.append(f"not refused as '{expected}' (status {status}):\n{output}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
