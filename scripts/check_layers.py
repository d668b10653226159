#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer, or a library links one.

The layers, lowest first (a folder may include its own layer and every layer below it):
  framework, dsp          shared libraries of the whole product
  engine/project          files, packs, descriptions, project settings
  engine/model            the module model: module bases, racks, services, voices
  engine/modules          the module kinds (oscillators, sampler, modulators, ...)
  engine/instrument       the instrument and its layers
  engine/script           the script engine and the engine's plug-in face
  engine/gui              the engine's editor, panels and widgets (on framework/gui)
  shell, tools            the hosts of the engine

The same order is what the build's libraries link in. The links are checked too: every
`target_link_libraries(<target> ...)` of the CMakeLists.txt files under framework/, dsp/ and
engine/ (engine/gui/ among them) whose target is one of the layers' libraries (LINK_LAYERS)
must name no library of a higher layer; dsp may link framework, framework must not link dsp.
Other targets and names are not checked. The include check also catches an include of a
header-only piece, which the linker never sees.

Inside engine/modules each folder is a module family (oscillators, sampler, filters, ...) that
includes no other family: what several families use lives below (dsp/, framework/core/) or in
the shared folders of engine/modules that SHARED_MODULE_FOLDERS names, which include no family.

Inside dsp/effects each folder is an effect family (reverbs, delays, modulation, ...) that
includes no other family: a piece two families share lives in dsp/core/helpers/, and dsp/core/
includes no family. Only dsp/effects/multi/ (DSP_COMPOSING_FAMILY), the effects built from other
library effects, may include the families it composes.

Inside dsp the folders are inner layers, lowest first: core, parts (the patch framework and the
pieces instruments and effects share), effects, instruments, registry (the type registry and the
library's host); none includes a higher one (DSP_LAYERS), and no folder of dsp/instruments includes
another instrument's (a folder nested in an instrument's is its own).

Each folder of engine/modules closes its headers in the namespace engine/modules/README.md
names for it (MODULE_NAMESPACES): the last namespace a header opens must be that one, or one
nested in it where the folder's namespace is not plain `Dvk`. Every other folder of framework,
engine, shell and analytics closes its headers in the one namespace FOLDER_NAMESPACES names for it
(or one nested in it); a folder of headers without a line is refused.

Each folder of dsp closes its headers in the namespace dsp/README.md names for it
(DSP_NAMESPACES): the last namespace a header opens must be that one or one nested in it; inside
the library's plain `Vantor::Q6Z`, a nested namespace that is an instrument folder's own belongs
in that folder. A header of macros only opens none.

Usage: check_layers.py [repository root]  (exit status 1 on a violation)
"""
import os
import re
import sys

LAYERS = ["framework", "dsp", "project", "model", "modules", "instrument", "script", "gui", "shell", "tools"]
# framework and dsp are independent of each other: neither includes the other.
SAME_RANK = {("framework", "dsp"): 0, ("dsp", "framework"): 0}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Known upward includes still to be removed: (file, included header). None are left; do not
# add to this list.
EXCEPTIONS = set()

# The layer of each library target (the CMake names); zorv_engine is the whole engine for its
# hosts (an interface library on the script layer's).
LINK_LAYERS = {
    "zorv_framework": "framework",
    "zorv_gui_toolkit": "framework",
    "zorv_gui": "framework",
    "zorv_dsp": "dsp",
    "zorv_engine_project": "project",
    "zorv_engine_model": "model",
    "zorv_engine_modules": "modules",
    "zorv_engine_instrument": "instrument",
    "zorv_engine_script": "script",
    "zorv_engine": "script",
    "zorv_engine_gui": "gui",
}
LINK_CALL = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.IGNORECASE)
TARGET_NAME = re.compile(r"\bzorv_\w+")


# Folders of engine/modules that every family may include: the sample data (metadata, sample
# files and their readers, in-memory data and its loader, preloader, data sources), which the
# oscillators and the sampler both read.
SHARED_MODULE_FOLDERS = {"sampledata"}


# The namespace each folder of engine/modules closes its headers in (engine/modules/README.md's
# table); a sub-folder without a line takes its family's.
MODULE_NAMESPACES = {
    "oscillators": "Dvk::Osc",
    "sampler": "Dvk::Sampler",
    "modulators": "Dvk::Mod",
    "midiplayers": "Dvk::Midi",
    "filters": "Dvk::Filter",
    "effects": "Dvk",
    "effects/shaping": "Dvk::Fx",
    "effects/time": "Dvk::Fx",
    "effects/reverb": "Dvk::Fx",
    "effects/convolution": "Dvk::Conv",
    "utilities": "Dvk::Util",
    "libraryeffects": "Dvk",
    "sampledata": "Dvk",
}

# Headers that still close another namespace, to be moved. None are left; do not add to this list.
NAMESPACE_DRIFT = set()
COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.DOTALL)
NAMESPACE_TOKEN = re.compile(r"\bnamespace\s+([\w:]+)\s*\{|[{}]")


def closing_namespace(text):
    """The namespace a header's last top-level namespace block opens, with the namespaces that fill
    the whole of it (`namespace Dvk { namespace Sampler { ... } }` is Dvk::Sampler). A nested block
    with other code beside it (a forward declaration `namespace Sampler { class Engine; }` inside
    `namespace Dvk {`) does not count."""
    code = COMMENT_OR_LITERAL.sub(" ", text)
    root = {"name": None, "children": [], "other": False}
    stack = [root]
    position = 0
    for match in NAMESPACE_TOKEN.finditer(code):
        if code[position:match.start()].strip():
            stack[-1]["other"] = True
        position = match.end()
        if match.group(0) == "}":
            if len(stack) > 1:
                stack.pop()
            continue
        block = {"name": match.group(1), "children": [], "other": False}
        stack[-1]["children"].append(block)
        stack.append(block)
    tops = [block for block in root["children"] if block["name"]]
    if not tops:
        return None
    block = tops[-1]
    name = block["name"]
    while not block["other"] and len(block["children"]) == 1 and block["children"][0]["name"]:
        block = block["children"][0]
        name += "::" + block["name"]
    return name


def namespace_violations():
    """Headers of engine/modules closing a namespace other than their folder's, and stale drift lines."""
    violations = []
    drifting = set()
    for folder, _, files in sorted(os.walk(os.path.join("engine", "modules"))):
        relative = os.path.relpath(folder, os.path.join("engine", "modules")).replace("\\", "/")
        key = relative if relative in MODULE_NAMESPACES else relative.split("/")[0]
        wanted = MODULE_NAMESPACES.get(key)
        if wanted is None:
            continue
        for name in sorted(files):
            if not name.endswith(".h"):
                continue
            path = os.path.join(folder, name).replace("\\", "/")
            with open(path, encoding="utf-8", errors="replace") as text:
                last = closing_namespace(text.read())
            if last == wanted or (wanted != "Dvk" and last is not None and last.startswith(wanted + "::")):
                continue
            if path in NAMESPACE_DRIFT:
                drifting.add(path)
                continue
            violations.append(f"{path}: closes namespace {last}, its folder's is {wanted} (engine/modules/README.md)")
    for path in sorted(NAMESPACE_DRIFT - drifting):
        if not os.path.exists(path):
            continue  # gone (or a tree without it): nothing to keep apart
        violations.append(f"stale namespace drift line (remove it from check_layers.py): {path}")
    return violations


# The namespace each folder of dsp closes its headers in (dsp/README.md's table); a folder without
# a line takes the line of the nearest folder above it that has one (every effect family takes
# "effects", modernanalog/models its instrument's).
DSP_LIBRARY_NAMESPACE = "Vantor::Q6Z"
DSP_NAMESPACES = {
    "core/base": DSP_LIBRARY_NAMESPACE,
    "core/dynamics": DSP_LIBRARY_NAMESPACE,
    "core/helpers": DSP_LIBRARY_NAMESPACE,
    "core/kernels": "Halvern::Dsp",
    "core/va_filters": "Garrow",
    "effects": DSP_LIBRARY_NAMESPACE,
    # The patch framework and the pieces instruments and effects share.
    "parts": DSP_LIBRARY_NAMESPACE,
    # The type registry and the library's host.
    "registry": DSP_LIBRARY_NAMESPACE,
    # The instruments, one namespace each (the plain synth family keeps the library's).
    "instruments/synth": DSP_LIBRARY_NAMESPACE,
    "instruments/analoguepoly": "Vantor::Q6Z::AnaloguePoly",
    "instruments/bassline": "Vantor::Q6Z::Bassline",
    "instruments/drumsynth": "Vantor::Q6Z::DrumSynth",
    "instruments/drumsynth/drum": "Vantor::Q6Z::Drum",
    "instruments/epiano": "Vantor::Q6Z::EPiano",
    "instruments/fm6": "Vantor::Q6Z::FM6",
    "instruments/fmbass": "Vantor::Q6Z::FMBass",
    "instruments/granular": "Vantor::Q6Z::Granular",
    "instruments/j106": "Vantor::Q6Z::J106",
    "instruments/miniclone": "Vantor::Q6Z::MiniClone",
    "instruments/modernanalog": "Vantor::Q6Z::ModernAnalog",
    "instruments/obsynth": "Vantor::Q6Z::OBSynth",
    "instruments/organ": "Vantor::Q6Z::Organ",
    "instruments/scratcher": "Vantor::Q6Z::Scratcher",
    "instruments/sh101": "Vantor::Q6Z::SH101",
    "instruments/small": "Vantor::Q6Z::Small",
}

# Instrument folders (DSP_NAMESPACES keys) whose headers still close the library's plain
# namespace, to be moved. None are left; do not add to this list.
DSP_NAMESPACE_DRIFT = set()
PREPROCESSOR_LINE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.MULTILINE)


def macros_only(text):
    """True when a header holds nothing but preprocessor lines (and comments)."""
    return not PREPROCESSOR_LINE.sub(" ", COMMENT_OR_LITERAL.sub(" ", text)).strip()


def dsp_table_key(relative):
    """The DSP_NAMESPACES line of a folder of dsp (relative to dsp/), or None."""
    parts = relative.split("/")
    for end in range(len(parts), 0, -1):
        key = "/".join(parts[:end])
        if key in DSP_NAMESPACES:
            return key
    return None


def dsp_namespace_fits(last, wanted):
    """Whether a header closing `last` keeps to its folder's namespace `wanted`."""
    if last == wanted:
        return True
    if last is None or not last.startswith(wanted + "::"):
        return False
    # A namespace nested in the folder's is the folder's own, unless it is (or lies inside) the
    # namespace of another folder nested in it (an instrument's inside the library's).
    return not any(other.startswith(wanted + "::") and (last == other or last.startswith(other + "::"))
                   for other in DSP_NAMESPACES.values())


def dsp_namespace_violations():
    """Headers of dsp closing a namespace other than their folder's, folders without a line, and
    stale drift lines."""
    violations = []
    drifting = set()
    present = set()
    for folder, _, files in sorted(os.walk("dsp")):
        headers = sorted(name for name in files if name.endswith(".h"))
        if folder == "dsp" or not headers:
            continue
        relative = os.path.relpath(folder, "dsp").replace("\\", "/")
        key = dsp_table_key(relative)
        if key is None:
            violations.append(f"dsp/{relative}: no namespace for its headers in check_layers.py (dsp/README.md's table)")
            continue
        present.add(key)
        wanted = DSP_NAMESPACES[key]
        for name in headers:
            path = os.path.join(folder, name).replace("\\", "/")
            with open(path, encoding="utf-8", errors="replace") as text:
                code = text.read()
            last = closing_namespace(code)
            if dsp_namespace_fits(last, wanted) or (last is None and macros_only(code)):
                continue
            if key in DSP_NAMESPACE_DRIFT:
                drifting.add(key)
                continue
            violations.append(f"{path}: closes namespace {last}, its folder's is {wanted} (dsp/README.md)")
    for key in sorted((DSP_NAMESPACE_DRIFT & present) - drifting):
        violations.append(f"stale namespace drift line (remove it from check_layers.py): dsp/{key}")
    return violations


# The namespace each folder of framework, engine (outside engine/modules, which has its own table
# above), shell and analytics closes its headers in: one root namespace per folder, nested as its
# layer names it (README.md, "Layout"). A folder without a line is refused. GLOBAL: the VST 2.4
# ABI's own classes, which keep their global names.
GLOBAL = "(global)"
FOLDER_NAMESPACES = {
    "framework/core": "Halvern",
    "framework/core/vst": GLOBAL,
    "framework/gui": "Halvern",
    # The GUI toolkit the framework's widgets are drawn with.
    "framework/gui/toolkit": "zorv::gui",
    "framework/gui/toolkit/vst": GLOBAL,
    "engine/project": "Dvk",
    "engine/model": "Dvk",
    "engine/instrument": "Dvk",
    "engine/script": "Dvk",
    "engine/gui": "Dvk",
    "engine/gui/frontend": "Dvk",
    "engine/gui/settings": "Dvk",
    "engine/gui/widgets": "Dvk",
    # The framework's scriptable panel classes and displays, which the engine's script layer
    # builds: they carry the framework's names (Halvern::CustomKnob, Halvern::CurveDisplayer).
    "engine/gui/panels": "Halvern",
    "engine/gui/display": "Halvern",
    "shell": "zorv::juce_host",
    "shell/product": "zorv::juce_host",
    "shell/state": "zorv::juce_host",
    # The engine's product face the shell hosts: the engine's own classes (Dvk::Zorv).
    "shell/engineface": "Dvk",
    "analytics": "Analytics",
}
FOLDER_NAMESPACE_TOPS = ("framework", "engine", "shell", "analytics")


def folder_namespace_violations():
    """Headers of framework, engine (but engine/modules), shell and analytics closing a namespace
    other than their folder's, and folders with headers but no line."""
    violations = []
    for top in FOLDER_NAMESPACE_TOPS:
        for folder, _, files in sorted(os.walk(top)):
            relative = folder.replace("\\", "/")
            if relative == "engine/modules" or relative.startswith("engine/modules/"):
                continue
            headers = sorted(name for name in files if name.endswith(".h"))
            if not headers:
                continue
            wanted = FOLDER_NAMESPACES.get(relative)
            if wanted is None:
                violations.append(f"{relative}: no namespace for its headers in check_layers.py (FOLDER_NAMESPACES)")
                continue
            for name in headers:
                path = f"{relative}/{name}"
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as text:
                    code = text.read()
                last = closing_namespace(code)
                if last is None and (wanted == GLOBAL or macros_only(code)):
                    continue
                if last is not None and (last == wanted or last.startswith(wanted + "::")):
                    continue
                violations.append(f"{path}: closes namespace {last}, its folder's is {wanted} (scripts/check_layers.py)")
    return violations


def module_folder_of(path):
    """The family folder of a path inside engine/modules, or None."""
    parts = path.replace("\\", "/").split("/")
    if len(parts) > 3 and parts[0] == "engine" and parts[1] == "modules":
        return parts[2]
    return None


def family_violation(source_path, header):
    """Why an include of `header` from `source_path` crosses module families, or None."""
    source = module_folder_of(source_path)
    target = module_folder_of(header)
    if source is None or target is None or source == target:
        return None
    if target in SHARED_MODULE_FOLDERS and source not in SHARED_MODULE_FOLDERS:
        return None
    return f"engine/modules/{source}/ must not include the family engine/modules/{target}/"


# The one dsp/effects family that may include the others: its effects are built from theirs.
DSP_COMPOSING_FAMILY = "multi"


def effect_family_of(path):
    """The family folder of a path inside dsp/effects, or None."""
    parts = path.replace("\\", "/").split("/")
    if len(parts) > 3 and parts[0] == "dsp" and parts[1] == "effects":
        return parts[2]
    return None


def effect_family_violation(source_path, header):
    """Why an include of `header` from `source_path` crosses dsp effect families, or None."""
    target = effect_family_of(header)
    if target is None:
        return None
    parts = source_path.replace("\\", "/").split("/")
    if len(parts) > 2 and parts[0] == "dsp" and parts[1] == "core":
        return f"dsp/core/ must not include the effect family dsp/effects/{target}/"
    source = effect_family_of(source_path)
    if source is None or source == target or source == DSP_COMPOSING_FAMILY:
        return None
    return (f"dsp/effects/{source}/ must not include the family dsp/effects/{target}/"
            " (a piece two families share goes to dsp/core/helpers/)")


# The DSP library's inner layers, lowest first: a folder of dsp includes its own layer and the
# layers below it (dsp/README.md, "Layers"). core is the numeric base; parts the patch framework
# and the pieces instruments and effects share (events, voices, content, MIDI parts, modulation);
# effects the effect families; instruments one folder an instrument; registry the factory that
# names every type and the library's host, which include them all.
DSP_LAYERS = ["core", "parts", "effects", "instruments", "registry"]


def dsp_layer_of(path):
    """The inner layer of a path inside dsp/ (its first folder), or None outside dsp/."""
    parts = path.replace("\\", "/").split("/")
    if len(parts) > 2 and parts[0] == "dsp":
        return parts[1]
    return None


def dsp_layer_violation(source_path, header):
    """Why an include of `header` from `source_path` crosses dsp's inner layers upward or joins two
    instruments, or None."""
    source = dsp_layer_of(source_path)
    target = dsp_layer_of(header)
    if source is None or target is None:
        return None
    for layer in (source, target):
        if layer not in DSP_LAYERS:
            return f"dsp/{layer}/ is no layer of dsp ({', '.join(DSP_LAYERS)}: dsp/README.md)"
    if DSP_LAYERS.index(target) > DSP_LAYERS.index(source):
        return f"dsp/{source}/ must not include dsp/{target}/, a higher layer of dsp"
    if source == target == "instruments":
        mine = source_path.replace("\\", "/").split("/")[2]
        theirs = header.split("/")[2]
        if mine != theirs:
            return (f"dsp/instruments/{mine}/ must not include the instrument dsp/instruments/{theirs}/"
                    " (a piece two instruments share goes to dsp/parts/)")
    return None


def layer_of(path):
    parts = path.replace("\\", "/").split("/")
    if parts[0] == "engine" and len(parts) > 1:
        return parts[1]
    return parts[0]


def rank(layer):
    return LAYERS.index(layer) if layer in LAYERS else None


def cmake_code(text):
    """The text without its comments (a # outside a quoted argument up to the end of its line)."""
    code = []
    for line in text.splitlines():
        quoted = False
        for index, char in enumerate(line):
            if char == '"' and (index == 0 or line[index - 1] != "\\"):
                quoted = not quoted
            elif char == "#" and not quoted:
                line = line[:index]
                break
        code.append(line)
    return "\n".join(code)


def link_violations():
    """Links from a layer's library to a library of a higher layer, in the CMakeLists.txt files."""
    violations = []
    for top in ("framework", "dsp", "engine"):
        for folder, _, files in sorted(os.walk(top)):
            if "CMakeLists.txt" not in files:
                continue
            path = os.path.join(folder, "CMakeLists.txt")
            with open(path, encoding="utf-8", errors="replace") as text:
                code = cmake_code(text.read())
            for call in LINK_CALL.finditer(code):
                # Variables (${...}) name no target here; generator expressions may ($<...:name>).
                arguments = re.sub(r"\$\{[^}]*\}", " ", call.group(1)).split()
                if not arguments or arguments[0] not in LINK_LAYERS:
                    continue
                target = arguments[0]
                source = LINK_LAYERS[target]
                for argument in arguments[1:]:
                    for other in TARGET_NAME.findall(argument):
                        layer = LINK_LAYERS.get(other)
                        if layer is not None and rank(layer) > rank(source):
                            violations.append(f"{path}: {target} ({source}) must not link {other} ({layer})")
    return violations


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
                        crossing = (family_violation(path, header) or effect_family_violation(path, header)
                                    or dsp_layer_violation(path, header))
                        if crossing:
                            violations.append(f"{path}:{number}: {crossing} ({header})")
                            continue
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
    violations += namespace_violations()
    violations += dsp_namespace_violations()
    violations += folder_namespace_violations()
    links = link_violations()
    for violation in violations + links:
        print(violation)
    if violations or links:
        print(f"{len(violations)} include(s) or namespace(s) and {len(links)} link(s) against the layers (see scripts/check_layers.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
