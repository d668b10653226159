#!/usr/bin/env python3
"""scripts/check_function_length.py on small trees: the function bodies it must find too long and
the code it must let pass (tables, comments, strings, initialisers); every folder is read.

Usage: CheckFunctionLengthTest.py [repository root]  (exit status 1 on a failure)
"""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "check_function_length.py")


def body(lines, statement="    x += 1;\n"):
    """A function body of exactly `lines` lines, braces included."""
    return "{\n" + statement * (lines - 2) + "}\n"


# (file, text, the lines the check must print; empty: the tree passes).
CASES = [
    ("engine/a/Long.cpp", "void f(int x) " + body(151),
     ["engine/a/Long.cpp:1: f runs 151 lines (at most 150)"]),
    ("engine/a/Limit.cpp", "void f(int x) noexcept " + body(150), []),
    # Members inside namespaces and classes, a qualified name, a const member.
    ("dsp/effects/b/Member.cpp",
     "namespace A::B {\nstruct S {\n    int g() const " + body(160) + "};\n"
     "int S::h(int a) const noexcept " + body(152) + "} // namespace A::B\n",
     ["dsp/effects/b/Member.cpp:3: g runs 160 lines (at most 150)",
      "dsp/effects/b/Member.cpp:164: S::h runs 152 lines (at most 150)"]),
    # A constructor whose initialiser list holds braces and parentheses.
    ("framework/c/Ctor.cpp", "Thing::Thing(int n)\n    : table{1, 2}, count(n), name{\"}\"} " + body(155),
     ["framework/c/Ctor.cpp:2: Thing::Thing runs 155 lines (at most 150)"]),
    # Tables, braces in comments, strings and characters, a long lambda at namespace scope.
    ("engine/d/Table.cpp",
     "const int kTable[] = {\n" + "    1, 2,\n" * 200 + "};\n"
     "// void commented() {\n/* { { */ const char* s = \"{{\"; char c = '{';\n"
     "const auto kLambda = [](int v) " + body(151).rstrip("\n") + ";\n",
     ["engine/d/Table.cpp:205: kLambda runs 151 lines (at most 150)"]),
    # Nested blocks count towards their function; short functions around them pass.
    ("engine/e/Nested.cpp",
     "int a() { return 1; }\nvoid b() {\n    if (a()) {\n" + "        a();\n" * 150 + "    }\n}\nint c() { return 2; }\n",
     ["engine/e/Nested.cpp:2: b runs 154 lines (at most 150)"]),
    # No folder is left out: the instruments' folders are read like the rest.
    ("dsp/instruments/modernanalog/Apply.cpp", "void apply() " + body(300),
     ["dsp/instruments/modernanalog/Apply.cpp:1: apply runs 300 lines (at most 150)"]),
    # A preprocessor line with a brace and a raw string with braces.
    ("engine/f/Macro.cpp", "#define OPEN {\nconst char* kRaw = R\"x({{)x\";\nvoid g() " + body(20), []),
    # Digit separators are no character literals: the brace after them still opens a body.
    ("engine/f/Digits.cpp", "const int kBig = 1'000;\nint k() { return '}'; }\nvoid g() " + body(151),
     ["engine/f/Digits.cpp:3: g runs 151 lines (at most 150)"]),
]


def run(tree):
    return subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True)


def main():
    failures = 0
    for path, text, expected in CASES:
        with tempfile.TemporaryDirectory() as tree:
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w") as f:
                f.write(text)
            result = run(tree)
            printed = result.stdout.splitlines()
            if printed != expected or result.returncode != (1 if expected else 0):
                print(f"{path}: expected {expected} (exit {1 if expected else 0}), got {printed} "
                      f"(exit {result.returncode}) {result.stderr}")
                failures += 1
    # A generated table on the allowed list passes; the same function elsewhere does not.
    spec = importlib.util.spec_from_file_location("check_function_length", SCRIPT)
    check = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(check)
    with tempfile.TemporaryDirectory() as tree:
        for folder in ("engine/g", "engine/h"):
            os.makedirs(os.path.join(tree, folder))
            with open(os.path.join(tree, folder, "Tables.cpp"), "w") as f:
                f.write("const Row* rows() " + body(400, "    {1, 2},\n"))
        check.GENERATED_TABLES.add(("engine/g/Tables.cpp", "rows"))
        with contextlib.redirect_stdout(io.StringIO()) as printed:
            refused = check.main(["check", tree])
        if refused != 1 or printed.getvalue() != "engine/h/Tables.cpp:1: rows runs 400 lines (at most 150)\n":
            print("a generated table outside the allowed list passed")
            failures += 1
        check.GENERATED_TABLES.add(("engine/h/Tables.cpp", "rows"))
        if check.main(["check", tree]) != 0:
            print("the allowed generated tables were refused")
            failures += 1
    print(f"{len(CASES) + 2 - failures} of {len(CASES) + 2} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
