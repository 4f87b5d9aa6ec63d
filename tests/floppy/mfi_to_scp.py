#!/usr/bin/env python3
"""Turns the flux of an MFI file (MAME's floppy image, version 2) into an
SCP file, so that the SCP reader is tested on flux another program made.

MFI v2: "MAMEFLOPPYIMAGE\\0", then cylinders, heads, form factor and variant
(32-bit little-endian each); per cylinder and head (cylinder x heads +
head) an entry of offset, compressed size, size and write splice; each
track a zlib stream of 32-bit words, the top nibble the kind (0: a flux
transition) and the rest the time since the previous word, in 1/200000000
of a revolution.

usage: mfi_to_scp.py IN.mfi OUT.scp [RPM [REVOLUTIONS]]
RPM is the speed of the capture (300): a 360-rpm medium captured at 300
rpm gives flux 1.2 times as long, as real captures of it do."""
import struct
import sys
import zlib

TURN = 200_000_000
TICK_NS = 25


def main():
    source, target = sys.argv[1], sys.argv[2]
    rpm = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    revolutions = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    data = open(source, "rb").read()
    if data[:16] != b"MAMEFLOPPYIMAGE\0":
        sys.exit(source + ": not an MFI v2 file")
    cylinders, heads = struct.unpack_from("<2I", data, 16)
    cylinders &= 0xFFFF
    ticks_per_turn = 60 * 1_000_000_000 // rpm // TICK_NS
    tracks = {}
    for cylinder in range(cylinders):
        for head in range(heads):
            entry = 32 + 16 * (cylinder * heads + head)
            offset, packed, size, _ = struct.unpack_from("<4I", data, entry)
            if size == 0:
                continue
            words = struct.unpack("<%dI" % (size // 4), zlib.decompress(data[offset:offset + packed]))
            flux, time, last = [], 0, 0
            for word in words:
                time += word & 0x0FFFFFFF
                if word >> 28 == 0:
                    tick = round(time * ticks_per_turn / TURN)
                    flux.append(tick - last)
                    last = tick
            if flux:
                # The next revolution's first interval runs on from the last
                # transition of this one.
                wrapped = [flux[0] + ticks_per_turn - last] + flux[1:]
                tracks[cylinder * 2 + head] = [flux] + [wrapped] * (revolutions - 1)
    out = bytearray(16 + 168 * 4)
    out[0:3] = b"SCP"
    out[3] = 0x19
    out[5] = revolutions
    out[6] = min(tracks) if tracks else 0
    out[7] = max(tracks) if tracks else 0
    out[8] = 0x01 | (0x04 if rpm == 360 else 0)
    for index, revs in sorted(tracks.items()):
        at = len(out)
        struct.pack_into("<I", out, 16 + index * 4, at)
        header = bytearray(b"TRK" + bytes([index]) + bytes(12 * revolutions))
        body = bytearray()
        for r, flux in enumerate(revs):
            words = bytearray()
            for interval in flux:
                while interval > 0xFFFF:
                    words += b"\0\0"
                    interval -= 0x10000
                words += struct.pack(">H", max(interval, 1))
            struct.pack_into("<3I", header, 4 + 12 * r, sum(flux), len(words) // 2,
                             len(header) + len(body))
            body += words
        out += header + body
    struct.pack_into("<I", out, 12, sum(out[16:]) & 0xFFFFFFFF)
    open(target, "wb").write(out)


main()
