#!/usr/bin/env python3
"""cmake/reached_sources.py on a small tree: the library sources a program reaches (the header
beside a source, members and free functions defined in files of other names, through includes)
and those it must leave out (a registry's includes, classes and functions of the same name that
the defining file cannot see, sources nothing reaches).

Usage: ReachedSourcesTest.py [repository root]  (exit status 1 on a failure)
"""
import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "cmake", "reached_sources.py")

TREE = {
    # The program: includes Plugin.h and the factory, and a header-only helper.
    "tests/Prog.cpp": '#include "lib/Plugin.h"\n#include "lib/Factory.h"\n#include "lib/Inline.h"\n',
    "lib/Inline.h": "inline int twice(int x) { return 2 * x; }\n",
    # Beside its header.
    "lib/Plugin.h": '#include "lib/Pan.h"\nclass Plugin {\npublic:\n    void run();\n    float pan(float) const;\n};\n',
    "lib/Plugin.cpp": '#include "lib/Plugin.h"\nvoid Plugin::run() {}\n',
    # Members of Plugin defined in a file of another name (which includes Plugin.h).
    "lib/PluginHelpers.cpp": '#include "lib/Plugin.h"\nfloat Plugin::pan(float x) const {\n    return x;\n}\n',
    # A free function declared in Pan.h, defined in a file with no header of its own.
    "lib/Pan.h": "float panLaw(float x);\n",
    "lib/PanLaw.cpp": '#include "lib/Pan.h"\nfloat panLaw(float x) {\n    return x;\n}\n',
    # The registry: names every type; its includes are not followed.
    "lib/Factory.h": "void registerAll();\n",
    "lib/Factory.cpp": ('#include "lib/Factory.h"\n#include "lib/Unused.h"\n'
                        "void registerAll() { add(createFactoryModule<Unused>); }\n"),
    "lib/Unused.h": "class Unused {\npublic:\n    Unused();\n};\n",
    "lib/Unused.cpp": '#include "lib/Unused.h"\nUnused::Unused() {}\n',
    # A class and a function named as reached ones, in headers their defining files cannot see.
    "other/Plugin.h": "class Plugin {\n    void run();\n};\n",
    "other/PluginImpl.cpp": '#include "other/Plugin.h"\nvoid Plugin::run() {}\n',
    "other/Pan.h": "float panLaw(float x);\n",
    "other/PanLaw.cpp": '#include "other/Pan.h"\nfloat panLaw(float x) {\n    return -x;\n}\n',
    # Nothing reaches it.
    "lib/Alone.cpp": "int alone() {\n    return 1;\n}\n",
}
LIBRARY = ["lib/Plugin.cpp", "lib/PluginHelpers.cpp", "lib/PanLaw.cpp", "lib/Factory.cpp", "lib/Unused.cpp",
           "other/PluginImpl.cpp", "other/PanLaw.cpp", "lib/Alone.cpp"]
REACHED = ["lib/Plugin.cpp", "lib/PluginHelpers.cpp", "lib/PanLaw.cpp", "lib/Factory.cpp"]
REGISTRIES = ["lib/Factory.cpp"]


def main():
    with tempfile.TemporaryDirectory() as tree:
        for path, text in TREE.items():
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                f.write(text)
        request = os.path.join(tree, "request.txt")
        answer = os.path.join(tree, "answer.txt")
        with open(request, "w", encoding="utf-8") as f:
            f.write("root tests/Prog.cpp\n")
            f.writelines(f"library lib {source}\n" for source in LIBRARY)
        subprocess.run([sys.executable, SCRIPT, tree, request, answer], check=True)
        with open(answer, encoding="utf-8") as f:
            lines = [line.split() for line in f]
    reached = [words[1] for words in lines if words[0] == "reached"]
    registries = [words[1] for words in lines if words[0] == "registry"]
    read = {words[1] for words in lines if words[0] == "read"}
    failures = []
    if sorted(reached) != sorted(REACHED):
        failures.append(f"reached {sorted(reached)}, expected {sorted(REACHED)}")
    if registries != REGISTRIES:
        failures.append(f"registries {registries}, expected {REGISTRIES}")
    if not {"tests/Prog.cpp", "lib/Plugin.h", "lib/Pan.h"} <= read:
        failures.append(f"the files read miss what the walk followed: {sorted(read)}")
    for failure in failures:
        print(failure)
    print(f"{3 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
