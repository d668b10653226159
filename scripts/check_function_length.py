#!/usr/bin/env python3
"""Fails when a C++ function body under the checked folders runs past MAX_LINES lines.

A function's length is the number of lines from the line of its opening brace to the line of
its closing brace, both counted. Functions are found by a light scan, not a compiler: comments,
string and character literals and preprocessor lines are blanked first; then every brace that
is not inside a function body is classed by the text before it since the last `;`, `{` or `}`
of its level:
  - `namespace`, `class`, `struct`, `union`, `enum` or `extern` start a scope whose braces are
    looked into (class bodies hold member functions);
  - a brace after a closing parenthesis, or after `const`, `noexcept`, `override`, `final`,
    `mutable` or a trailing return type, opens a function body (member functions, free
    functions, lambdas at namespace scope, constructors after their initialiser list, also
    when it ends with a brace initialiser);
  - any other brace (an aggregate initialiser, a member's brace initialiser in a constructor's
    list) is skipped with what it holds.
Nested braces inside a function body (blocks, local lambdas, local classes) count towards that
function.

Generated tables (functions that are mostly data written by a generator) are allowed in
GENERATED_TABLES as (path, name) pairs; keep that list to generated code.

Usage: check_function_length.py [repository root [folder ...]]  (exit status 1 on a violation)
The folders default to CHECKED_FOLDERS, relative to the root.
"""
import os
import re
import sys

MAX_LINES = 150
CHECKED_FOLDERS = ["dsp", "engine", "framework", "shell", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
# (path relative to the root, function name as printed) of generated tables.
GENERATED_TABLES = set()

SCOPE_KEYWORDS = re.compile(r"\b(namespace|class|struct|union|enum|extern)\b")
STRUCTURE = re.compile(r"[{};\n]")
BODY_AFTER = {"const", "noexcept", "override", "final", "mutable", "try"}
NAME = re.compile(r"([~\w:]+(?:<[^<>]*>)?(?:::[~\w]+)*)\s*\($")


# What blank_code replaces: comments, raw strings, string and character literals (a quote after a
# letter or digit is a digit separator, 1'000) and preprocessor lines with their continuations.
NOT_CODE = re.compile(
    r"//[^\n]*"
    r"|/\*.*?(?:\*/|\Z)"
    r'|(?<![0-9A-Za-z_])R"([^(\s"]*)\(.*?(?:\)\1"|\Z)'
    r'|"(?:\\.|[^"\\\n])*"?'
    r"|(?<![0-9A-Za-z_])'(?:\\.|[^'\\\n])*'?"
    r"|^[ \t]*#(?:\\\n|[^\n])*",
    re.S | re.M,
)


def blank_code(text):
    """The text with comments, literals and preprocessor lines replaced by spaces (newlines kept)."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def opens_body(header):
    """Whether a brace after `header` (the text since the last ; { or } of its level) opens a
    function body."""
    text = header.strip()
    if not text or "(" not in text:
        return False
    if text.endswith(")"):
        return True
    # A constructor whose initialiser list ends with a brace initialiser: `: a(1), b{2} {`.
    if text.endswith("}") and re.search(r"\)\s*(noexcept\s*)?:(?!:)", text):
        return True
    last = re.findall(r"[\w>]+$", text)
    if last and last[0] in BODY_AFTER:
        return True
    # A trailing return type: `auto f(...) -> Type {`.
    return re.search(r"\)\s*(const\s*)?(noexcept\s*)?->\s*[\w:<>,\s*&]+$", text) is not None


def function_name(header):
    text = re.sub(r"\s+", " ", header.strip())
    # The name stands before the parameter list's opening parenthesis: find the outermost one.
    depth = 0
    for k in range(len(text) - 1, -1, -1):
        ch = text[k]
        if ch == ")":
            depth += 1
        elif ch == "(":
            depth -= 1
            if depth == 0:
                before = text[:k].rstrip()
                # A constructor's initialiser list: the parameter list is the first group.
                if re.search(r"[)}]\s*[:,]\s*[\w:]+$", before):
                    continue
                lambda_name = re.search(r"(\w+)\s*=\s*\[[^\]]*\]$", before)
                if lambda_name:
                    return lambda_name.group(1)
                match = NAME.search(before + "(")
                return match.group(1) if match else before.split(" ")[-1] or "?"
    return "?"


def long_functions(text, limit=MAX_LINES):
    """(name, first line, line count) of each function body in `text` longer than `limit`."""
    code = blank_code(text)
    found = []
    # Scopes: "scope" (looked into), "body" (a function body), "skip" (an initialiser).
    stack = []
    header_start = 0
    body_depth = 0
    body_line = 0
    body_name = ""
    line = 1
    for token in STRUCTURE.finditer(code):
        i = token.start()
        c = code[i]
        if c == "\n":
            line += 1
            continue
        if body_depth:
            if c == "{":
                body_depth += 1
            elif c == "}":
                body_depth -= 1
                if body_depth == 0:
                    count = line - body_line + 1
                    if count > limit:
                        found.append((body_name, body_line, count))
                    header_start = i + 1
            continue
        if c == ";":
            header_start = i + 1
        elif c == "{":
            header = code[header_start:i]
            if stack and stack[-1] == "skip":
                stack.append("skip")
            elif SCOPE_KEYWORDS.search(header) and "(" not in header.split("{")[0].split("=")[0]:
                stack.append("scope")
                header_start = i + 1
            elif opens_body(header):
                body_depth = 1
                body_line = line
                body_name = function_name(header)
            else:
                stack.append("skip")
        elif c == "}":
            kind = stack.pop() if stack else "scope"
            if kind == "scope":
                header_start = i + 1
    return found


def source_files(root, folders):
    for folder in folders:
        base = os.path.join(root, folder)
        for directory, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(directory, name)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    folders = argv[2:] or CHECKED_FOLDERS
    failures = 0
    for path in source_files(root, folders):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        relative = os.path.relpath(path, root).replace(os.sep, "/")
        for name, first, count in long_functions(text):
            if (relative, name) in GENERATED_TABLES:
                continue
            print(f"{relative}:{first}: {name} runs {count} lines (at most {MAX_LINES})")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
