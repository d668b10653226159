#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The layers, lowest first (a folder may include its own layer and every layer below it):
  framework, dsp          shared libraries of the whole product
  engine/project          files, packs, descriptions, project settings
  engine/model            the module model: module bases, racks, services, voices
  engine/modules          the module kinds (oscillators, sampler, modulators, ...)
  engine/instrument       the instrument and its layers
  engine/script           the script engine and the engine's plug-in face
  engine/gui              the engine's editor (on the GUI framework)
  shell, tools            the hosts of the engine

The same order is what the build's libraries link in (engine/CMakeLists.txt); this check also
catches an include of a header-only piece, which the linker never sees.

Usage: check_layers.py [repository root]  (exit status 1 on a violation)
"""
import os
import re
import sys

LAYERS = ["framework", "dsp", "project", "model", "modules", "instrument", "script", "gui", "shell", "tools"]
# framework and dsp are independent of each other: neither includes the other.
SAME_RANK = {("framework", "dsp"): 0, ("dsp", "framework"): 0}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Known upward includes still to be removed: (file, included header). Each one is a debt; do
# not add to this list.
EXCEPTIONS = {
    # The project's default environment asks the module factory which kinds exist and starts
    # the shared sample loader.
    ("engine/project/DvkProject.cpp", "engine/model/PluginFactory.h"),
    ("engine/project/DvkProject.cpp", "engine/modules/sampler/SampleLoaderThread.h"),
}


def layer_of(path):
    parts = path.replace("\\", "/").split("/")
    if parts[0] == "engine" and len(parts) > 1:
        return parts[1]
    return parts[0]


def rank(layer):
    return LAYERS.index(layer) if layer in LAYERS else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    os.chdir(root)
    violations = []
    used = set()
    for top in ("framework", "dsp", "engine"):
        for folder, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".c")):
                    continue
                path = os.path.join(folder, name)
                source = layer_of(path)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = match.group(1)
                        target = layer_of(header)
                        if rank(source) is None or rank(target) is None or source == target:
                            continue
                        if (source, target) in SAME_RANK or rank(target) > rank(source):
                            if (path, header) in EXCEPTIONS:
                                used.add((path, header))
                                continue
                            violations.append(f"{path}:{number}: {source} must not include {header} ({target})")
    for entry in sorted(EXCEPTIONS - used):
        violations.append(f"stale exception (remove it from check_layers.py): {entry[0]} -> {entry[1]}")
    for violation in violations:
        print(violation)
    if violations:
        print(f"{len(violations)} include(s) against the layers (see scripts/check_layers.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
