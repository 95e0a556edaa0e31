#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the seed inputs of the fuzz targets into corpus/<target>/: sound files and module answers, and
the inputs that once made the library or the simulator fail (kept as regression cases, named regress-*).
Inputs the fuzzer finds later are added to the same folders by hand."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def le32(*v):
    return b"".join(struct.pack("<I", x & 0xFFFFFFFF) for x in v)


def packet(cmd, param=0, size=0, flag=0):
    body = bytes([0x40, cmd]) + le32(param) + le32(size) + bytes([flag])
    return body + bytes([sum(body) & 0xFF, 0x0A])


def npacket(mid, cmd, param=0, size=0, flag=0):
    body = bytes([0x41, mid & 0xFF, mid >> 8, cmd]) + le32(param) + le32(size) + bytes([flag])
    return body + bytes([sum(body) & 0xFF, 0x0A])


def chunk(cmd, k, n, data):
    return packet(cmd, k << 16 | n, len(data)) + data + le32(sum(data))


def chunks(cmd, data, size=4096):
    parts = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
    return b"".join(chunk(cmd, k, len(parts), p) for k, p in enumerate(parts))


def param(value):
    return packet(0x03, 0, value, 0x61)


def db_file(users, template_size=384):
    records = b""
    for uid, n in users:
        t = bytes((uid + i) & 0xFF for i in range(n * template_size))
        records += le32(uid, 0x00050102, n, sum(t)) + t
    return le32(0x1F2F3F4F, len(users), sum(n for _, n in users), template_size, len(records)) + records


def cfg_file(blocks, comment=b"seed"):
    head = le32(0xF1F2F3F4, len(blocks)) + comment.ljust(256, b"\0")
    return head + b"".join(le32(t, len(d), sum(d)) + d for t, d in blocks)


def params_block(entries):
    return le32(len(entries)) + b"".join(le32(i, v) for i, v in entries)


def ascii_hex(data):
    return data.hex().upper().encode()


def bmp_file(w, h, pixels):
    stride = (w + 3) // 4 * 4
    rows = b"".join(pixels[r * w:(r + 1) * w].ljust(stride, b"\0") for r in reversed(range(h)))
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    head = b"BM" + le32(1078 + len(rows)) + b"\0\0\0\0" + le32(1078)
    info = le32(40, w, h) + struct.pack("<HH", 1, 8) + le32(0, 0, 0, 0, 0, 0)
    return head + info + palette + rows


def record(w, h, fmt, pixels, origin=0, area=0, data_size=None):
    return le32(w, h, origin, area, fmt, len(pixels) if data_size is None else data_size, 0) + pixels


def seeds():
    grey = record(4, 2, 0, bytes(range(8)))
    out = {
        "fuzz_db_load": {
            "empty": db_file([]),
            "two-users": db_file([(7, 2), (9, 1)]),
            "regress-user-0": db_file([(0, 1)]),
            "regress-same-user-eleven": db_file([(7, 6), (7, 5)]),
            "thirty-users": db_file([(k, 1) for k in range(1, 31)]),
            "full-templates": db_file([(5, 10), (6, 10), (7, 10)], 1016),
        },
        "fuzz_cfg_load": {
            "params": cfg_file([(1, params_block([(0x62, 0x3A), (0x66, 0x34)]))]),
            "three-types": cfg_file([(2, b"\1\2\3\4"), (1, params_block([(0x66, 0x34)])), (8, b"\0" * 8)]),
            "regress-unknown-id-after-mode": cfg_file([(1, params_block([(0x83, 0x31), (0x99, 0x30)]))]),
            "regress-bad-second-block": cfg_file([(1, params_block([(0x83, 0x31)])), (1, params_block([(0x66, 0x34)]))])[:-1] + b"\xff",
        },
        "fuzz_bmp_load": {
            "four-by-two": bmp_file(4, 2, bytes(range(1, 9))),
            "three-wide": bmp_file(3, 3, bytes(range(9))),
        },
        "fuzz_convert_bitmap": {
            "grey": grey,
            "binary": record(9, 2, 1, b"\xA5\x5A\xFF"),
            "four-bit-area": record(5, 4, 2, b"\x21\xF3\x54\x76", 1 | 1 << 16, 3 | 2 << 16),
            "regress-header-only-huge": record(60000, 60000, 2, b""),
        },
        "fuzz_module_answers": {
            "parameter": b"\x00" + param(0x34),
            "users": b"\x01" + param(10) + param(3) + packet(0x86, 3, 24, 0x61)
            + chunks(0x86, le32(7) + b"\x30\x20\x11\x11" + le32(7) + b"\x30\x20\x22\x22" + le32(3) + b"\0\0\x33\x33"),
            "users-ex-network": b"\x82" + npacket(0x0102, 0x03, 0, 10, 0x61) + npacket(0x0102, 0x03, 0, 1, 0x61)
            + npacket(0x0102, 0x86, 1, 8, 0x61) + npacket(0x0102, 0x86, 1, 8) + le32(5) + b"\0\0\0\0" + le32(5),
            "templates": b"\x03" + packet(0x89, 7, 2 << 16 | 384, 0x61) + chunks(0x89, bytes(768), 384),
            "blacklist": b"\x05" + packet(0xF5, 2, 8, 0x61) + chunks(0xF5, le32(4, 9)),
            "image": b"\x07" + packet(0x84, 0, len(grey), 0x61) + chunks(0x84, grey),
            "image-older": b"\x07" + packet(0x84, 0, 0, 0x75) + packet(0x20, 0, len(grey), 0x61) + grey + b"\n",
            "identify": b"\x0c" + packet(0x11, 0, 0, 0x62) + packet(0x11, 5, 1, 0x61),
            "regress-listing-4gib": b"\x01" + param(1) + param(1) + packet(0x86, 1, 0xFFFFFFF8, 0x61),
            "regress-zero-free-then-more": b"\x01" + param(0) + param(1) + param(5) + packet(0x86, 3, 24, 0x61)
            + chunks(0x86, le32(1) + bytes(4) + le32(2) + bytes(4) + le32(3) + bytes(4)),
            "regress-image-short-transfer": b"\x07" + packet(0x84, 0, 5028, 0x61) + chunk(0x84, 0, 1, bytes(4096)),
            "regress-image-header-only": b"\x07" + packet(0x84, 0, 28, 0x61) + chunks(0x84, record(60000, 60000, 2, b"")),
            "regress-endless-scan-success": b"\x0c" + packet(0x11, 0, 0, 0x62) * 200,
            "regress-empty-chunks": b"\x0a" + b"".join(chunk(0x87, 0, 2, b"") for _ in range(100)),
            "parameter-ascii": b"\x20" + ascii_hex(param(0x34)),
            "users-ascii": b"\x21" + ascii_hex(param(10) + param(3) + packet(0x86, 1, 8, 0x61)
                                              + chunks(0x86, le32(7) + b"\x30\x20\x11\x11")),
            "parameter-late": b"\x40\x01" + param(0x34),
            "check-then-parameter-late": b"\x5f\x03" + packet(0x19, 2, 0, 0x6E) + param(0x34),
            "log": b"\x10" + packet(0x3C, 5, 5000, 0x61) + packet(0x3D, 2, 32, 0x61) + bytes(32) + b"\n",
            "log-latest": b"\x11" + packet(0x3C, 2, 5000, 0x61) + packet(0x3D, 2, 32, 0x61) + bytes(32) + b"\n",
            "user-memory": b"\x13" + packet(0x55, 0, 256, 0x61) + chunks(0x55, bytes(range(256))),
            "output-events": b"\x15" + packet(0x47, 2, 2, 0x61) + b"\x10\x11\n",
            "gpio": b"\x16" + packet(0x69, 0, 8, 0x61) + chunks(0x69, bytes(8)),
            "wiegand": b"\x17" + packet(0x6A, 0, 12, 0x61) + chunks(0x6A, bytes(12)),
            "card": b"\x19" + packet(0xA0, 0, 32, 0x61) + chunks(0xA0, bytes(32)),
            "upgrade": b"\x1c" + packet(0x62, 0, 3000, 0x61) + b"".join(packet(0x62, 0, 0, 0x61) for _ in range(3)),
            "time": b"\x1d" + packet(0x3A, 0x12345678, 0, 0x61) + packet(0x3B, 0, 0, 0x61),
        },
        "fuzz_jobs_files": {
            "config": cfg_file([(1, params_block([(0x62, 0x3A)])), (8, b"\0" * 12)]),
            "firmware": bytes(range(256)) * 4,
            "empty": b"",
        },
        "fuzz_settings_file": {
            "serial": b"[Orvanta]\nChannel%20Type=0\nSerial%20Port=/dev/ttyUSB0\nBaudrate=57600\n",
            "tcp": b"[Orvanta]\nChannel%20Type=1\nIP%20Address=2130706433\nTCP%20Port=10001\nUse%20Beacon=1\n"
            b"Protocol=1\nModule%20ID=7\nAscii%20Mode=1\n",
        },
        "fuzz_sim_module": {
            "system-check": b"\x00" + packet(0x04),
            "network-search": b"\x01" + npacket(0, 0x04) + npacket(2, 0x03, 0, 0, 0x66),
            "enrol-scan": b"\x00" + packet(0x05, 5, 0, 0x71) + packet(0x60),
            "list-users": b"\x00" + packet(0x86, 0, 4096),
        },
        "fuzz_sim_control": {
            "basic": b"list\nhelp\nget 0 0x66\nset 0 0x66 0x34\nfinger 0 77\nfault 1 drop\nparams 1\n",
            "errors": b"frobnicate\nget 9 0x66\nfault 0 noise\nhandler 0 0x100 none\n",
        },
    }
    return out


def main():
    for target, files in seeds().items():
        d = os.path.join(HERE, "corpus", target)
        os.makedirs(d, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
