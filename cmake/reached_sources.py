#!/usr/bin/env python3
"""The library sources a program reaches (cmake/ZorvReachedSources.cmake runs this at configure time).

Usage: reached_sources.py <project folder> <request file> <answer file>

The request holds lines "root <file>" (the program's own sources and headers it needs) and
"library <name> <file>" (every source of each library), paths relative to the project folder.
The answer holds "reached <file>" for each library source reached, "registry <file>" for each
reached registry source and "read <file>" for every file read (dependencies of the configuration).

A source is reached when a header it implements is reached; the sources and headers reached
have their quoted includes followed. A library source implements:
- the header of the same name beside it;
- the headers that declare a class whose members it defines ("Class::name(" at the start of a
  line or after the return type);
- the headers that name a free function it defines (a line that starts with the return type and
  opens no statement).
Where a declaration is looked for, the headers the source includes come first, then all that it
reaches: a class or function of the same name in a header it cannot see is another one. A header
the walk misses this way (a source defining what it never names on a line of its own) shows as an
undefined reference when the program links. A registry source (one that instantiates
createFactoryModule or creatorLine: the lists of every type) is reached like the others, but its
includes are not followed.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CLASS = re.compile(r'^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)'
                   r'(?:\s+final)?\s*(?::[^;{]*)?\{', re.M)
# A member defined outside its class: a line that starts with the return type (or the qualified
# name, for constructors) and names Outer::Inner::member( before any brace or semicolon; the
# outermost qualifier that is a class is the one whose header the source implements.
MEMBER = re.compile(r'^[A-Za-z_][^;{}()\n]*?\b((?:[A-Za-z_]\w*(?:<[^<>\n]*>)?::)+)~?[A-Za-z_]\w*\s*\(', re.M)
# A free function defined at namespace scope: a line that starts with the return type and names
# function( with no qualifier, ending without a semicolon (its body follows).
FUNCTION = re.compile(r'^(?!(?:return|else|if|for|while|switch|case|do|namespace|using|typedef|static_assert)\b)'
                      r'[A-Za-z_][\w:<>,*& ]*?[\s*&]\**&?([A-Za-z_]\w*)\s*\([^;]*$', re.M)
CALLED = re.compile(r'\b([A-Za-z_]\w*)\s*\(')
REGISTRY = re.compile(r'\b(?:createFactoryModule|createFactoryModuleWithFlag|creatorLine)<')


class Tree:
    def __init__(self, root):
        self.root = root
        self.texts = {}
        self.calls = {}
        self.included = {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = None
        return self.texts[path]

    def called(self, path):
        """The names that `path` writes as name( (declarations, definitions and calls)."""
        if path not in self.calls:
            self.calls[path] = set(CALLED.findall(self.text(path) or ""))
        return self.calls[path]

    def reached_headers(self, path):
        """Every file the quoted includes of `path` reach, through each other."""
        seen = set()
        stack = list(self.includes(path))
        while stack:
            header = stack.pop()
            if header not in seen:
                seen.add(header)
                stack.extend(self.includes(header))
        return seen

    def includes(self, path):
        if path not in self.included:
            text = self.text(path) or ""
            self.included[path] = [p for p in INCLUDE.findall(text) if os.path.isfile(os.path.join(self.root, p))]
        return self.included[path]


def headers_by_class(tree, sources):
    """Each class name declared in a header of the libraries' folders, to its headers."""
    folders = {os.path.dirname(s).split("/")[0] for s in sources}
    found = {}
    for top in sorted(folders):
        for base, _dirs, files in os.walk(os.path.join(tree.root, top)):
            for name in files:
                if not name.endswith(".h"):
                    continue
                header = os.path.relpath(os.path.join(base, name), tree.root)
                for cls in set(CLASS.findall(tree.text(header) or "")):
                    found.setdefault(cls, set()).add(header)
    return found


def implemented(tree, source, classes):
    """The headers the library source implements (see the module's text)."""
    own = set()
    beside = os.path.splitext(source)[0] + ".h"
    includes = tree.includes(source)
    text = tree.text(source) or ""
    if os.path.isfile(os.path.join(tree.root, beside)):
        own.add(beside)
    # A declaration among the headers the source includes, else among all it reaches (a class or
    # function of the same name elsewhere in the tree is another one).
    visible = tree.reached_headers(source)
    for name in set(FUNCTION.findall(text)):
        direct = {h for h in includes if name in tree.called(h)}
        own.update(direct or {h for h in visible if name in tree.called(h)})
    for chain in set(MEMBER.findall(text)):
        names = [re.sub(r"<.*", "", part) for part in chain.split("::") if part]
        for name in names:
            declared = classes.get(name, set())
            direct = declared.intersection(includes)
            if direct or declared.intersection(visible):
                own.update(direct or declared.intersection(visible))
                break
    return own


def main():
    root, request, answer = sys.argv[1:4]
    tree = Tree(root)
    queue = []
    libraries = []
    with open(request, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) == 2 and words[0] == "root":
                queue.append(words[1])
            elif len(words) == 3 and words[0] == "library":
                libraries.append(words[2])
    classes = headers_by_class(tree, libraries)
    implementers = {}
    for source in libraries:
        for header in implemented(tree, source, classes):
            implementers.setdefault(header, []).append(source)
    registries = {s for s in libraries if REGISTRY.search(tree.text(s) or "")}

    seen = set()
    while queue:
        path = queue.pop()
        if path in seen:
            continue
        seen.add(path)
        if path not in registries:
            queue.extend(h for h in tree.includes(path) if h not in seen)
        queue.extend(s for s in implementers.get(path, ()) if s not in seen)

    with open(answer, "w", encoding="utf-8") as out:
        for source in libraries:
            if source in seen:
                out.write(f"reached {source}\n")
                if source in registries:
                    out.write(f"registry {source}\n")
        for path in sorted(p for p, text in tree.texts.items() if text is not None):
            out.write(f"read {path}\n")


if __name__ == "__main__":
    main()
