#!/usr/bin/env python3
"""Checks that every folder of src/ looks only down the layers, as the
moldrak_layer lines of CMakeLists.txt declare them (the one list the build uses).

  check_layers.py includes [--root DIR]
      Every #include of a file under src/ must name a header of the file's own
      layer or of a layer it may use (directly or through the layers it uses).
  check_layers.py links --cxx CXX --archive NAME=LIB... [--outside VAR=LIB...]
                  [--link-flag FLAG...] [--root DIR]
      Links each layer's whole library with only the libraries of the layers it
      may use (and the C and C++ runtime, threads, and the outside libraries its
      line names, such as ${FATHOM_LIBRARY}) into a program of its own: a symbol
      of a higher layer stays undefined and the link fails.
  check_layers.py planted --cxx CXX [--ar AR] --archive NAME=LIB... [as links]
                  [--views DIR]
      Shows that both checks catch a fault: plants a call from the evaluation up
      into the shell's engine_reset() into a copy of the evaluation library, and an
      #include of a shell header into a copy of the sources, and expects each
      check to fail on it. With --views (the build's layer-include folder, the
      include paths of the layers), it also expects the shell header not to
      compile on the evaluation's include path, and a board header to.
Exit status 0 when everything is in order, 1 with one line per fault otherwise."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYER_LINE = re.compile(r"^\s*moldrak_layer\(\s*(\w+)((?:\s+[^\s)]+)*)\s*\)", re.M)
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def read_layers(root):
    """{layer: (the layers it names, the outside libraries it names)} from the
    moldrak_layer lines of root/CMakeLists.txt."""
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        text = f.read()
    layers = {}
    for name, rest in LAYER_LINE.findall(text):
        words = rest.split()
        if words and words[0] == "USES":
            words = words[1:]
        elif words:
            sys.exit(f"check_layers: cannot read the moldrak_layer line of {name}: {rest.strip()}")
        uses = [w[len("moldrak_"):] for w in words if w.startswith("moldrak_")]
        outside = [w for w in words if not w.startswith("moldrak_")]
        layers[name] = (uses, outside)
    for name, (uses, _) in layers.items():
        for used in uses:
            if used not in layers:
                sys.exit(f"check_layers: layer {name} uses {used}, which has no moldrak_layer line")
    return layers


def reachable(layers, name):
    """The layers that name may use, directly or through the ones it uses, nearest
    first (the order a static link needs)."""
    order, stack = [], list(layers[name][0])
    while stack:
        layer = stack.pop(0)
        if layer not in order:
            order.append(layer)
            stack.extend(layers[layer][0])
    return order


def layer_of(src, path):
    relative = os.path.relpath(path, src)
    return None if relative.startswith("..") else relative.split(os.sep)[0]


def include_faults(root):
    layers = read_layers(root)
    src = os.path.join(root, "src")
    faults = []
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in layers:
            faults.append(f"src/{folder}: no moldrak_layer line in CMakeLists.txt, so nothing says what it may use")
    for name in sorted(layers):
        allowed = {name, *reachable(layers, name)}
        for directory, _, files in os.walk(os.path.join(src, name)):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, file)
                with open(path, errors="replace") as f:
                    text = f.read()
                for match in INCLUDE_LINE.finditer(text):
                    quote, header = match.groups()
                    # As the compiler looks: a quoted name beside the includer first,
                    # then under src/ (the include path every layer has).
                    candidates = [os.path.join(directory, header)] if quote == '"' else []
                    candidates.append(os.path.join(src, header))
                    found = next((c for c in candidates if os.path.exists(c)), None)
                    if found:
                        target = layer_of(src, os.path.normpath(found))
                    else:
                        first = header.split("/")[0]
                        target = first if "/" in header and first in layers else None
                    if target is not None and target not in allowed:
                        line = text.count("\n", 0, match.start()) + 1
                        faults.append(f"{os.path.relpath(path, root)}:{line}: layer {name} includes "
                                      f"{header} of layer {target}, which it may not use")
    return faults


def parse_pairs(pairs, what):
    result = {}
    for pair in pairs or []:
        key, sep, value = pair.partition("=")
        if not sep:
            sys.exit(f"check_layers: --{what} wants NAME=PATH, not {pair}")
        result[key] = value
    return result


def link_faults(root, cxx, archives, outside, link_flags, scratch, only=None):
    layers = read_layers(root)
    stub = os.path.join(scratch, "layer_main.cpp")
    with open(stub, "w") as f:
        f.write("int main() { return 0; }\n")
    stub_object = os.path.join(scratch, "layer_main.o")
    subprocess.run([cxx, "-c", stub, "-o", stub_object], check=True)
    faults = []
    for name in sorted(layers):
        if name not in archives or (only and name != only):
            continue  # a layer of headers only has no library to link
        below = reachable(layers, name)
        libraries = [archives[layer] for layer in below if layer in archives]
        extra = []
        for word in [w for layer in [name, *below] for w in layers[layer][1]]:
            if word == "Threads::Threads":
                continue  # -pthread is always given
            variable = word[2:-1] if word.startswith("${") and word.endswith("}") else word
            if variable not in outside:
                faults.append(f"layer {name}: its line names {word}; pass it to the check with --outside {variable}=PATH")
                continue
            if outside[variable] not in extra:
                extra.append(outside[variable])
        command = [cxx, *link_flags, stub_object, "-Wl,--whole-archive", archives[name], "-Wl,--no-whole-archive",
                   "-Wl,--start-group", *libraries, "-Wl,--end-group", *extra, "-pthread",
                   "-o", os.path.join(scratch, f"layer_{name}")]
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            undefined = sorted(set(re.findall(r"undefined reference to [`'](.+?)'", run.stderr)))
            if len(undefined) > 12:
                undefined = undefined[:12] + [f"and {len(undefined) - 12} more"]
            detail = "undefined " + ", ".join(undefined) if undefined else run.stderr.strip()
            allowed = "with only " + " ".join(below) + " below it" if below else "on its own"
            faults.append(f"layer {name} does not link {allowed}: {detail}")
    return faults


def planted(root, cxx, ar, archives, outside, link_flags, views, scratch):
    """Returns the lines of the plants a check failed to catch."""
    missed = []

    # The evaluation's own include path has no shell headers.
    if views:
        for header, compiles in (("board/position.h", True), ("shell/shell.h", False)):
            source = os.path.join(scratch, "planted_include.cpp")
            with open(source, "w") as f:
                f.write(f'#include "{header}"\n')
            run = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I", os.path.join(views, "eval"), source],
                                 capture_output=True, text=True)
            if (run.returncode == 0) != compiles:
                missed.append(f"{header} {'does not compile' if compiles else 'compiles'} on the evaluation's "
                              f"include path {os.path.join(views, 'eval')}: {run.stderr.strip()[:300]}")

    # An upward call: one small file that calls the shell's reset, added to a
    # copy of the evaluation library.
    call = os.path.join(scratch, "planted_call.cpp")
    with open(call, "w") as f:
        f.write('#include "shell/shell.h"\n\nvoid planted_upward_call() { engine_reset(); }\n')
    call_object = os.path.join(scratch, "planted_call.o")
    subprocess.run([cxx, "-std=c++20", "-I", os.path.join(root, "src"), "-c", call, "-o", call_object], check=True)
    eval_copy = os.path.join(scratch, "libmoldrak_eval.a")
    shutil.copyfile(archives["eval"], eval_copy)
    subprocess.run([ar, "r", eval_copy, call_object], check=True, capture_output=True)
    faults = link_faults(root, cxx, {**archives, "eval": eval_copy}, outside, link_flags, scratch, only="eval")
    if len(faults) != 1 or "undefined engine_reset()" not in faults[0]:
        missed.append("the link check did not fail on the evaluation's call to engine_reset(): "
                      + ("; ".join(faults) or "no fault found"))

    # An upward include: a copy of the sources whose evaluation includes a shell header.
    tree = os.path.join(scratch, "tree")
    shutil.copytree(os.path.join(root, "src"), os.path.join(tree, "src"))
    shutil.copyfile(os.path.join(root, "CMakeLists.txt"), os.path.join(tree, "CMakeLists.txt"))
    with open(os.path.join(tree, "src", "eval", "evaluate.cpp"), "a") as f:
        f.write('#include "shell/shell.h"\n')
    before = include_faults(root)
    faults = [f for f in include_faults(tree) if f not in before]
    if len(faults) != 1 or not faults[0].startswith("src/eval/evaluate.cpp:") or "shell/shell.h of layer shell" not in faults[0]:
        missed.append("the include check did not fail on the evaluation's include of shell/shell.h: "
                      + ("; ".join(faults) or "no fault found"))
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["includes", "links", "planted"])
    parser.add_argument("--root", default=ROOT, help="the source tree (CMakeLists.txt and src/)")
    parser.add_argument("--cxx", default="c++", help="the compiler that links")
    parser.add_argument("--ar", default="ar", help="the archiver, for the planted copy of a library")
    parser.add_argument("--archive", action="append", help="NAME=LIB: the library of layer NAME")
    parser.add_argument("--outside", action="append", help="VAR=LIB: the library a moldrak_layer line names as ${VAR}")
    parser.add_argument("--views", help="the folder of the layers' include paths, for the planted include")
    parser.add_argument("--link-flag", action="append", default=[], help="a flag every link takes (sanitizers)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    if args.mode == "includes":
        faults = include_faults(root)
        for fault in faults:
            print(fault)
        if not faults:
            print("includes: every layer includes only its own headers and those of the layers below it")
        return 1 if faults else 0

    archives, outside = parse_pairs(args.archive, "archive"), parse_pairs(args.outside, "outside")
    if not archives:
        sys.exit("check_layers: give the layers' libraries with --archive NAME=LIB")
    with tempfile.TemporaryDirectory(prefix="check_layers.") as scratch:
        if args.mode == "links":
            faults = link_faults(root, args.cxx, archives, outside, args.link_flag, scratch)
            ok = f"links: each of the {len(archives)} layer libraries links with the layers below it alone"
        else:
            faults = planted(root, args.cxx, args.ar, archives, outside, args.link_flag, args.views, scratch)
            ok = ("planted: the link check caught the call to engine_reset() and the include check the shell header"
                  + (", which the evaluation's include path does not reach" if args.views else ""))
    for fault in faults:
        print(fault)
    if not faults:
        print(ok)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
