#!/usr/bin/env python3
"""Remembers which translation units clang-tidy found clean, so a later pass checks only units
whose inputs changed. A unit's key is the hash of everything its findings can depend on: the
clang-tidy binary's version, the .clang-tidy file, the unit's compile command, and the content
of every file the compiler read for it (from the build's own dependency record, so no second
preprocessing). Paths inside the checkout are made relative, so a clone elsewhere hits as well.

    tidy-cache.py pending BUILD_DIR KEYS_FILE UNIT...   # prints the units to check, one a line
    tidy-cache.py record KEYS_FILE                      # marks those units clean

The cache lives in $VORN_TIDY_CACHE, else $XDG_CACHE_HOME/vorn7240-tidy (~/.cache/...). A unit
without a dependency record (never built) is always checked.
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys


def cache_dir():
    explicit = os.environ.get("VORN_TIDY_CACHE")
    if explicit:
        return explicit
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vorn7240-tidy")


def ninja_deps(build):
    """object path (relative to the build folder) -> list of absolute input paths"""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True,
                         text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            target, _, state = line.partition(": ")
            current = [] if "(VALID)" in state else None
            if current is not None:
                deps[target] = current
        elif current is not None:
            current.append(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def pending(build, keys_file, units):
    root = os.getcwd()
    build = os.path.abspath(build)
    tool = subprocess.run(["clang-tidy", "--version"], check=True, capture_output=True,
                          text=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        config = f.read()
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = {os.path.normpath(e["file"]): e for e in json.load(f)}
    deps = ninja_deps(build)
    file_hashes = {}

    def local(text):
        return text.replace(root + "/", "").replace(root, ".")

    def content_hash(path):
        if path not in file_hashes:
            try:
                with open(path, "rb") as f:
                    file_hashes[path] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                file_hashes[path] = "missing"
        return file_hashes[path]

    store = cache_dir()
    keys = {}
    for unit in units:
        entry = commands.get(os.path.normpath(unit))
        words = shlex.split(entry["command"]) if entry else []
        output = words[words.index("-o") + 1] if "-o" in words[:-1] else None
        inputs = deps.get(output) if output else None
        if not inputs:
            print(unit)
            continue
        h = hashlib.sha256()
        h.update(tool.encode())
        h.update(config)
        h.update(local(entry["command"]).encode())
        for path in sorted(inputs):
            h.update(local(path).encode())
            h.update(content_hash(path).encode())
        key = h.hexdigest()
        if os.path.exists(os.path.join(store, key[:2], key)):
            continue
        keys[unit] = key
        print(unit)
    with open(keys_file, "w", encoding="utf-8") as f:
        json.dump(keys, f)


def record(keys_file):
    with open(keys_file, encoding="utf-8") as f:
        keys = json.load(f)
    store = cache_dir()
    for key in keys.values():
        os.makedirs(os.path.join(store, key[:2]), exist_ok=True)
        with open(os.path.join(store, key[:2], key), "w", encoding="utf-8") as f:
            f.write("clean\n")


def main(argv):
    if len(argv) >= 3 and argv[1] == "pending":
        pending(argv[2], argv[3], argv[4:])
    elif len(argv) == 3 and argv[1] == "record":
        record(argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
