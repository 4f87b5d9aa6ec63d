#!/bin/bash
# Seeds for fuzz_containers: small D88 files (both header sizes, several
# disks, every sector mark), IMD files (maps, fill records, mixed sizes) and
# starts of raw images of each geometry; and the archive files of
# fuzz_archives' seeds and the SCP and HFE seeds of fuzz_flux_images.
#   seed_fuzz_containers.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
mkdir -p "$corpus"
cp "$(cd "$(dirname "$0")" && pwd)"/seeds/fuzz_archives/* "$corpus"/
python3 - "$corpus" <<'PY'
import os, struct, sys
corpus = sys.argv[1]

def data(n, seed):
    return bytes((i * 7 + seed) & 0xFF for i in range(n))

def d88(tracks, media=0x20, protect=0, entries=164, name=b"SEED"):
    head = bytearray(0x20 + 4 * entries)
    head[:len(name)] = name
    head[0x1A] = protect
    head[0x1B] = media
    body = bytearray()
    for index, sectors in tracks:
        struct.pack_into("<I", head, 0x20 + 4 * index, len(head) + len(body))
        for c, h, r, n, fm, deleted, status, payload in sectors:
            body += bytes([c, h, r, n]) + struct.pack("<HBBB5xH", len(sectors), fm, deleted, status,
                                                      len(payload)) + payload
    out = head + body
    struct.pack_into("<I", out, 0x1C, len(out))
    return bytes(out)

def plain_track(c, h, count=2, n=1):
    return [(c, h, r, n, 0, 0, 0, data(128 << n, r + c)) for r in range(1, count + 1)]

marks = [(0, 0, 1, 1, 0, 0, 0x00, data(256, 1)),
         (0, 0, 2, 1, 0, 0x10, 0x10, data(256, 2)),
         (0, 0, 3, 1, 0, 0, 0xB0, data(256, 3)),
         (0, 0, 4, 1, 0, 0, 0xF0, b""),
         (0, 0, 5, 1, 0, 0, 0xA0, data(256, 4)),
         (0, 0, 6, 1, 0, 0, 0xE0, b""),
         (9, 9, 0xF1, 3, 0x40, 0, 0x00, data(300, 5))]
seeds = {
    "d88-marks": d88([(0, marks), (3, plain_track(1, 1))]),
    "d88-old": d88([(0, plain_track(0, 0)), (5, plain_track(2, 1))], media=0x10, entries=160),
    "d88-old-blank": d88([], media=0x10, entries=160),
    "d88-blank": d88([], protect=0x10),
    "d88-far-cylinders": d88([(161, plain_track(80, 1)), (163, plain_track(81, 1))]),
    "d88-two-disks": d88([(0, plain_track(0, 0))]) + d88([(1, plain_track(0, 1))], media=0x00),
    "d88-old-blank-two-disks": d88([], entries=160) + d88([], entries=160),
}

def imd(tracks, comment=b"seed\r\n"):
    out = bytearray(b"IMD 1.18: 01/02/2024 10:00:00\r\n" + comment + b"\x1a")
    for mode, c, h, numbers, size, extra, records in tracks:
        out += bytes([mode, c, h, len(numbers), size]) + bytes(numbers) + extra
        for record in records:
            out += record
    return bytes(out)

seeds["imd-plain"] = imd([(3, 0, 0, [1, 3, 2], 2, b"", [b"\x01" + data(512, 1), b"\x02\xe5", b"\x05" + data(512, 2)]),
                          (5, 1, 1, [1, 2], 1, b"", [b"\x03" + data(256, 3), b"\x00"])])
seeds["imd-maps"] = imd([(0, 0, 1 | 0xC0, [1, 2, 3], 0, bytes([0, 0, 7, 1, 1, 0]),
                          [b"\x04\x11", b"\x07" + data(128, 4), b"\x08\x33"])])
seeds["imd-sizes"] = imd([(3, 2, 0, [1, 2], 0xFF, struct.pack("<HH", 256, 1024),
                           [b"\x01" + data(256, 5), b"\x06\x44"])])
seeds["imd-empty"] = imd([], comment=b"")
for i in range(4):
    seeds["raw-%d" % i] = b"RAW" + bytes([i]) + b"\xeb\x3c\x90ZEB 0.1 " + data(1200, i)
for name, content in seeds.items():
    with open(os.path.join(corpus, "seed-" + name), "wb") as f:
        f.write(content)
PY
cp "$(cd "$(dirname "$0")" && pwd)"/seeds/fuzz_flux_images/* "$corpus"/
