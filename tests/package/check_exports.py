#!/usr/bin/env python3
"""check_exports.py SOURCE_DIR LIBKWAVLO LIBKWAVEVENT [LIBKWAVEVENT_NET]

The shared libraries export the public API and nothing else: every defined
dynamic symbol must be a name that a public header (include/) declares; for
libkwavlo also the names of the runtime headers that say they are shared with
the event library. And every C entry a public header declares is exported by
one of the libraries. libkwavevent may also export the operations that its
headers mark for the live-update library (LIVEUPDATE_MARK). Exits 1 and lists the offenders otherwise."""
import glob, os, re, subprocess, sys

PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "non-virtual thunk to ",
            "virtual thunk to ", "construction vtable for ")
SHARED_MARK = "#pragma GCC visibility push(default)"
LIVEUPDATE_MARK = "KWAV_LIVEUPDATE_API"

def read(paths):
    return "\n".join(open(p, encoding="utf-8").read() for p in paths)

def exported(lib):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", lib], check=True,
                         capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "TWVDBRu":
            names.append(parts[2])
    return names

def top_name(symbol):
    for p in PREFIXES:
        if symbol.startswith(p):
            symbol = symbol[len(p):]
    symbol = symbol.split("(")[0].split("<")[0].strip()
    parts = symbol.split("::")
    if parts[0] == "KWAV" and len(parts) > 1:
        return parts[1]
    return parts[0]

def offenders(lib, allowed_text):
    bad = []
    for sym in exported(lib):
        name = top_name(sym)
        if not re.search(r"\b%s\b" % re.escape(name), allowed_text):
            bad.append(sym)
    return bad

def main():
    src, kwavlo, kwavevent = sys.argv[1:4]
    kwavevent_net = sys.argv[4] if len(sys.argv) > 4 else None
    public = sorted(glob.glob(os.path.join(src, "include", "*.h*")))
    shared = [p for d in ("src", "posix/src", "kwavlo/internal")
              for p in sorted(glob.glob(os.path.join(src, d, "*.h")))
              if SHARED_MARK in open(p, encoding="utf-8").read()]
    marked = [p for p in sorted(glob.glob(os.path.join(src, "kwav_event", "*", "*.h")))
              if LIVEUPDATE_MARK in open(p, encoding="utf-8").read()]
    # Names are checked by their class, so the classes of those headers pass.
    marked_text = "\n".join(l for p in marked for l in open(p, encoding="utf-8").read().splitlines()
                            if LIVEUPDATE_MARK in l)
    marked_text += "\n" + " ".join(sorted(set(re.findall(r"^class (\w+)", read(marked), re.M)))) if marked else ""
    public_text = read(public)
    failures = []
    libs = [(kwavlo, public_text + read(shared)), (kwavevent, public_text + marked_text)]
    if kwavevent_net:
        libs.append((kwavevent_net, public_text))
    for lib, text in libs:
        for sym in offenders(lib, text):
            failures.append("%s exports %s, which no public header declares" % (os.path.basename(lib), sym))
    c_entries = set(re.findall(r"^\s*(?:const\s+)?\w+\s*\*?\s*(KWAV_[A-Za-z0-9]+_\w+|KWAV_ErrorName)\s*\(",
                               public_text, re.M))
    both = set(top_name(s) for lib, _ in libs for s in exported(lib))
    for entry in sorted(c_entries - both):
        failures.append("%s is declared in a public header but neither library exports it" % entry)
    for f in failures:
        print(f)
    print("%d exported names checked, %d C entries declared" % (len(both), len(c_entries)))
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
