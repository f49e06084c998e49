#!/usr/bin/env python3
"""Prints the linker version script that exports the public interface of the
shared library: every function, constructor and member function declared,
and not defined inline, in the public headers, and the type information of
their classes with virtual members.

    public_symbols.py CLANGXX INCLUDE_DIR > src/exports.map

It reads clang's syntax tree of the public headers; the names come out of
c++filt in the form the linker matches.
"""
import json
import os
import subprocess
import sys

HEADERS = ["zelk.h", "zelkFu.h", "zelk/zelk.hpp"]


def syntax_tree(clang, include):
    source = "".join('#include "%s"\n' % h for h in HEADERS)
    out = subprocess.run(
        [clang, "-x", "c++", "-std=c++17", "-I", include, "-fsyntax-only",
         "-Xclang", "-ast-dump=json", "-"],
        input=source.encode(), stdout=subprocess.PIPE, check=True).stdout
    return json.loads(out)


class Walker:
    """Clang's tree names a node's file only where it differs from the one
    before; the walk keeps the last one it saw, in the tree's order."""

    def __init__(self, include):
        self.include = os.path.realpath(include)
        self.file = None
        self.mangled = []
        self.classes = []

    def note_files(self, value):
        if isinstance(value, dict):
            for key, inner in value.items():
                if key == "file":
                    self.file = inner
                elif key != "includedFrom":
                    self.note_files(inner)

    def public(self):
        return self.file is not None and os.path.realpath(self.file).startswith(
            self.include + os.sep)

    def walk(self, node, scope):
        self.note_files(node.get("loc"))
        here = self.public()
        self.note_files(node.get("range"))
        kind = node.get("kind")
        inner = node.get("inner", [])
        if kind in ("FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl",
                    "CXXDestructorDecl"):
            defined = any(i.get("kind") == "CompoundStmt" for i in inner)
            if here and not defined and not node.get("isImplicit") and \
                    not node.get("explicitlyDeleted") and not node.get("explicitlyDefaulted"):
                self.mangled.append(node["mangledName"])
            for i in inner:  # parameters: keep the file up to date
                self.skip(i)
            return
        if kind == "CXXRecordDecl" and here and node.get("completeDefinition") \
                and node.get("bases"):
            self.classes.append("::".join(scope + [node["name"]]))
        if kind in ("TranslationUnitDecl", "NamespaceDecl", "CXXRecordDecl", "LinkageSpecDecl"):
            inner_scope = scope + [node["name"]] if node.get("name") and kind != "TranslationUnitDecl" else scope
            for i in inner:
                self.walk(i, inner_scope)
        else:
            for i in inner:
                self.skip(i)

    def skip(self, node):
        self.note_files(node.get("loc"))
        self.note_files(node.get("range"))
        for i in node.get("inner", []):
            self.skip(i)


def main():
    clang, include = sys.argv[1], sys.argv[2]
    walker = Walker(include)
    walker.walk(syntax_tree(clang, include), [])
    names = subprocess.run(["c++filt"], input="\n".join(walker.mangled).encode(),
                           stdout=subprocess.PIPE, check=True).stdout.decode().split("\n")
    names = sorted(set(n for n in names if n))
    for c in sorted(set(walker.classes)):
        names += ["typeinfo for " + c, "typeinfo name for " + c, "vtable for " + c]
    print("# The symbols the shared library exports: the public interface of")
    print("# zelk.h, zelkFu.h and zelk/zelk.hpp, nothing else. Written by")
    print("# cmake/public_symbols.py; the test install.exports_public_interface")
    print("# checks it against the headers and the library.")
    print("{")
    print("  global:")
    print('    extern "C++" {')
    for n in names:
        print('      "%s";' % n)
    print("    };")
    print("  local: *;")
    print("};")


if __name__ == "__main__":
    main()
