#!/usr/bin/env python3
"""Makes the codec benchmark's twelve diskette images in DIR.

    bench/codec_corpus.py DIR [SEED]

1.44 MB, 720 KB and 1.2 MB images, each at 20, 60 and 95% full of a mix of
text, C sources, binaries and compressed files, and one more at 95% of text
and sources only. The files come from what a Debian machine holds
(/usr/share, /usr/include, /usr/bin, /usr/lib), chosen by SEED (default 1),
so one machine makes the same files in the same places every time (with
their own times; only the label's and the directories' entries carry the
time they were made). The sectors the files do not use hold F6h, as a
formatted diskette's do. Needs mkfs.fat and mtools.
"""
import os
import random
import subprocess
import sys

FORMATS = [("144", 1440), ("720", 720), ("120", 1200)]  # name, KB
FILLS = [
    (20, "mixed"),
    (60, "mixed"),
    (95, "mixed"),
    (95, "text"),
]
MIXES = {
    "mixed": {"text": 3, "source": 3, "binary": 3, "compressed": 1},
    "text": {"text": 1, "source": 1},
}
MAX_FILE = 200_000


def walk(roots, keep):
    found = []
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                try:
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    size = os.path.getsize(path)
                except OSError:
                    continue
                if 0 < size <= MAX_FILE and keep(name):
                    found.append((path, size))
    return found


def pools():
    packed = (".gz", ".xz", ".bz2", ".zst", ".zip", ".jar")
    return {
        "text": walk(["/usr/share/common-licenses", "/usr/share/doc"],
                     lambda n: not n.endswith(packed)),
        "source": walk(["/usr/include"], lambda n: n.endswith((".h", ".c", ".hpp", ".tcc")) or "." not in n),
        "binary": walk(["/usr/bin", "/usr/lib/x86_64-linux-gnu"],
                       lambda n: not n.endswith(packed + (".py", ".pl", ".sh", ".la", ".pc"))),
        "compressed": walk(["/usr/share/doc", "/usr/share/man"], lambda n: n.endswith(".gz")),
    }


def dos_name(rng, used, path):
    base = "".join(ch for ch in os.path.basename(path).upper() if ch.isalnum())[:6] or "FILE"
    ext = os.path.splitext(path)[1].upper().strip(".")
    ext = "".join(ch for ch in ext if ch.isalnum())[:3]
    while True:
        name = f"{base}{rng.randrange(100):02d}" + (f".{ext}" if ext else "")
        if name not in used:
            used.add(name)
            return name


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_image(path, kb, percent, mix, files, rng):
    with open(path, "wb") as f:
        f.write(b"\xf6" * (kb * 1024))
    run("mkfs.fat", "-n", "CORPUS", "-i", "12345678", path)
    kinds = [k for k, w in MIXES[mix].items() for _ in range(w)]
    target = kb * 1024 * percent // 100
    dirs = ["", "DOCS", "SRC", "BIN", "DOCS/OLD"]
    for d in dirs[1:]:
        run("mmd", "-i", path, "::/" + d)
    used_names = {d: set() for d in dirs}
    used = 0
    misses = 0
    while used < target and misses < 50:
        path_in, size = rng.choice(files[rng.choice(kinds)])
        if used + size > target + 4096:
            misses += 1
            continue
        d = rng.choice(dirs)
        name = dos_name(rng, used_names[d], path_in)
        result = subprocess.run(["mcopy", "-n", "-m", "-i", path, path_in, f"::/{d}/{name}" if d else f"::/{name}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            misses += 1
            continue
        used += size


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    out = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    os.makedirs(out, exist_ok=True)
    files = pools()
    for kind, found in files.items():
        if not found:
            sys.exit(f"no {kind} files on this machine")
    for name, kb in FORMATS:
        for percent, mix in FILLS:
            rng = random.Random(f"{seed}-{name}-{percent}-{mix}")
            make_image(os.path.join(out, f"{name}-{percent}-{mix}.img"), kb, percent, mix, files, rng)


if __name__ == "__main__":
    main()
