#!/usr/bin/env python3
"""Fails when objects the plug-in shares with the test libraries would differ in the plug-in.

The GUI libraries (and the shell sources the plug-in shares) are compiled once, against the
shared JUCE build's headers and macros, and linked into the tests and into the plug-in alike;
the plug-in's own JUCE has another configuration (JUCE's plug-in client, its JucePlugin_*
macros). That is sound only while each shared source reads the same under both
configurations. For every source given, this check preprocesses it (-E -P: no line markers;
with the common headers of its library, precompiled or not, as text) with the macros and
include folders it is compiled with and with those of the plug-in's own sources, and compares
the two texts; it also compares the code generation flags (optimisation, debug information,
visibility, position independence, language standard).

Usage: check_shared_objects.py [--text-only] <build dir> <plug-in target> <plug-in source> <shared targets> <source>...
  --text-only       compare the texts only: for a plug-in compiled otherwise by design (the
                    test fixture plug-in, unoptimised, links the product's optimised objects)
  <plug-in target>  the target whose own sources carry the plug-in's configuration
  <plug-in source>  one of its own sources, whose command gives that configuration
  <shared targets>  comma-separated targets that compile the shared objects
  <source>...       shared sources to check (their commands come from compile_commands.json)
Exit status 1 when a source differs (the first differing lines are shown).
"""
import concurrent.futures
import difflib
import json
import os
import shlex
import subprocess
import sys


def load_commands(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        return json.load(f)


def arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def split_flags(args):
    """(compiler, preprocessor flags, common headers, code generation flags) of a command."""
    compiler = args[0]
    prep, pch, codegen = [], [], []
    i = 1
    while i < len(args):
        a = args[i]
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if a == "-include" and "cmake_pch" in args[i + 1]:
            pch = [a, args[i + 1]]  # preprocessed as text: -E does not read the compiled form
            i += 2
            continue
        if a.startswith("-include") and len(a) > len("-include"):
            pch = [a]  # the target's common headers as text (cmake/ZorvSources.cmake)
            i += 1
            continue
        if a in ("-include", "-isystem", "-I", "-D", "-U", "-iquote"):
            prep += [a, args[i + 1]]
            i += 2
            continue
        if a.startswith(("-D", "-U", "-I", "-std=")):
            prep.append(a)
            if a.startswith("-std="):
                codegen.append(a)
        elif a.startswith(("-O", "-g", "-m")) or (a.startswith("-f") and a != "-fpch-preprocess"):
            codegen.append(a)
        i += 1
    return compiler, prep, pch, codegen


def effective(codegen):
    """The code generation flags in force: the last -O, -g and -std, every other flag once."""
    last = {}
    others = set()
    for flag in codegen:
        prefix = next((p for p in ("-O", "-g", "-std=") if flag.startswith(p)), None)
        if prefix:
            last[prefix] = flag
        else:
            others.add(flag)
    return last, others


def output_of(entry):
    if "output" in entry:
        return entry["output"]
    args = arguments(entry)
    return args[args.index("-o") + 1]


def in_target(entry, target):
    return f"/{target}.dir/" in "/" + output_of(entry)


def shared_commands(entries, targets):
    """Where the shared targets compile each file: {real path: (own commands, unity batches)}.

    A file compiled in a unity batch (cmake/ZorvSources.cmake) is found through the batch's
    includes. Built once: splitting every command again for each source took most of the check.
    """
    table = {}
    for e in entries:
        output = "/" + output_of(e)
        if not any(f"/{t}.dir/" in output for t in targets):
            continue
        if "/unity/" not in e["file"]:
            table.setdefault(os.path.realpath(e["file"]), ([], []))[0].append(e)
            continue
        folders = include_folders(e)
        with open(e["file"]) as f:
            for line in f:
                if not line.startswith('#include "'):
                    continue
                included = line.split('"')[1]
                for d in folders:
                    candidate = os.path.join(d, included)
                    if os.path.exists(candidate):
                        table.setdefault(os.path.realpath(candidate), ([], []))[1].append(e)
                        break
    return table


def include_folders(entry):
    args = arguments(entry)
    folders = [a[2:] for a in args if a.startswith("-I") and len(a) > 2]
    folders += [args[i + 1] for i, a in enumerate(args[:-1]) if a == "-I"]
    return [os.path.join(entry["directory"], f) for f in folders]


def preprocess(compiler, prep, source, directory):
    # A fixed build time: __DATE__ and __TIME__ (JUCE's core uses them) read the same in both runs.
    env = dict(os.environ, SOURCE_DATE_EPOCH="0")
    result = subprocess.run([compiler, *prep, "-E", "-P", source], cwd=directory,
                            capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"preprocessing {source} failed:\n{result.stderr[:2000]}")
    return result.stdout


def compare(p_compiler, p_prep, p_codegen, entry):
    """The lines to print for one compiled file (a source or a unity batch), and whether it differs.

    p_codegen None: the code generation flags are not compared (--text-only)."""
    compiler, prep, pch, codegen = split_flags(arguments(entry))
    if p_codegen is not None and effective(codegen) != effective(p_codegen):
        return [f"DIFFERENT CODE GENERATION FLAGS {entry['file']}:", f"  shared: {' '.join(codegen)}",
                f"  plug-in: {' '.join(p_codegen)}"], True
    # The object's common headers are part of what it reads, in both configurations.
    compiled = entry["file"]
    shared_text = preprocess(compiler, prep + pch, compiled, entry["directory"])
    plugin_text = preprocess(p_compiler, p_prep + pch, compiled, entry["directory"])
    if shared_text == plugin_text:
        return [], False
    lines = [f"DIFFERENT TEXT {compiled}:"]
    diff = difflib.unified_diff(shared_text.splitlines(), plugin_text.splitlines(),
                                "shared object", "plug-in configuration", lineterm="", n=1)
    for n, line in enumerate(diff):
        if n == 40:
            lines.append("  ...")
            break
        lines.append("  " + line)
    return lines, True


def main():
    args = sys.argv[1:]
    text_only = bool(args) and args[0] == "--text-only"
    if text_only:
        args = args[1:]
    if len(args) < 5:
        sys.exit(__doc__)
    build_dir, plugin_target, shared_targets = args[0], args[1], args[3].split(",")
    plugin_source, sources = os.path.abspath(args[2]), [os.path.abspath(s) for s in args[4:]]
    entries = load_commands(build_dir)
    plugin = [e for e in entries if os.path.realpath(e["file"]) == os.path.realpath(plugin_source)
              and in_target(e, plugin_target)]
    if not plugin:
        sys.exit(f"no command of {plugin_target} compiles {plugin_source}")
    # The plug-in's macros and include folders; its own common headers are not used.
    p_compiler, p_prep, _, p_codegen = split_flags(arguments(plugin[0]))
    if text_only:
        p_codegen = None

    # Each compiled file once: the sources of one unity batch share its command and its text.
    table = shared_commands(entries, shared_targets)
    checked = {}
    for source in sources:
        own, batches = table.get(os.path.realpath(source), ([], []))
        # A source compiled in a unity batch: the whole batch is what the object reads.
        own = own or batches
        if not own:
            sys.exit(f"{source} is not compiled by {', '.join(shared_targets)} in this build")
        for entry in own:
            checked.setdefault(output_of(entry), (entry, []))[1].append(source)

    # The preprocessor runs are independent: as many at once as this process has processors.
    workers = max(1, len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda item: compare(p_compiler, p_prep, p_codegen, item[0]),
                                checked.values()))
    failures = 0
    for (entry, covered), (lines, differs) in zip(checked.values(), results):
        failures += differs
        if differs:
            print("\n".join(lines))
        else:
            print(f"same: {entry['file']} ({', '.join(os.path.basename(s) for s in covered)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
