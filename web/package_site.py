#!/usr/bin/env python3
"""Lays out the browser build's site: the program and page script under names that carry a
hash of their contents (cached for good by browsers), the faces subset to the characters
the game shows, the page naming them, its manifest and icons drawn here, and beside every
file its brotli and gzip copies for the server to send as they are."""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import zlib

# Latin-1 and the punctuation the game's texts use.
UNICODES = "U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201D,U+2022,U+2026,U+20AC,U+FFFD"


def hashed(out, name, data):
    stem, ext = name.split(".", 1)
    final = f"{stem}.{hashlib.sha256(data).hexdigest()[:12]}.{ext}"
    with open(os.path.join(out, final), "wb") as f:
        f.write(data)
    return final


def subset(font, target):
    subprocess.run(["pyftsubset", font, f"--unicodes={UNICODES}", "--no-hinting", "--layout-features=kern",
                    "--drop-tables+=DSIG,FFTM", f"--output-file={target}"], check=True)


def png(size, pixel):
    """A PNG of size x size RGBA pixels, pixel(x, y) giving each as a 4-tuple of bytes."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def icon(size):
    """Three lanes running to the horizon under a sky, a runner's orange dot on the middle one."""
    def pixel(x, y):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        if v < 0.42:
            return (92, 158, 225, 255)
        depth = (v - 0.42) / 0.58  # 0 at the horizon, 1 at the bottom
        half = 0.08 + 0.42 * depth
        if abs(u - 0.5) > half:
            return (58, 140, 72, 255)
        lane = (u - 0.5) / half  # -1..1 across the track
        if min(abs(lane - 1 / 3), abs(lane + 1 / 3)) < 0.03 + 0.02 * depth:
            return (245, 245, 245, 255)
        dx, dy = u - 0.5, v - 0.74
        if dx * dx + dy * dy < 0.09 ** 2:
            return (242, 115, 51, 255)
        return (120, 120, 130, 255)
    return png(size, pixel)


def compress(out):
    brotli = shutil.which("brotli")
    for name in sorted(os.listdir(out)):
        path = os.path.join(out, name)
        if name.endswith((".br", ".gz")) or name.endswith(".png"):
            continue
        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".gz", "wb") as f:
            f.write(gzip_bytes(data))
        if brotli:
            subprocess.run([brotli, "-q", "11", "-f", "-o", path + ".br", path], check=True)


def gzip_bytes(data):
    # A gzip member without a name or time stamp, so that the same input gives the same bytes.
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + body +
            struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data) & 0xFFFFFFFF))


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--program", required=True, help="the program's path without .js/.wasm")
    p.add_argument("--page", required=True, help="the page's source folder")
    p.add_argument("--fonts", required=True, help="the folder holding DejaVuSans.ttf and DejaVuSans-Bold.ttf")
    p.add_argument("--out", required=True, help="the site folder, emptied first")
    a = p.parse_args()
    if os.path.isdir(a.out):
        shutil.rmtree(a.out)
    os.makedirs(a.out)

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    names = {}
    names["WASM"] = hashed(a.out, "duelrun.wasm", read(a.program + ".wasm"))
    names["PROGRAM"] = hashed(a.out, "duelrun.js", read(a.program + ".js"))
    names["APP"] = hashed(a.out, "app.js", read(os.path.join(a.page, "app.js")))
    names["STYLE"] = hashed(a.out, "style.css", read(os.path.join(a.page, "style.css")))
    fonts = []
    for face in ("DejaVuSans", "DejaVuSans-Bold"):
        target = os.path.join(a.out, face + ".subset.ttf")
        subset(os.path.join(a.fonts, face + ".ttf"), target)
        fonts.append(hashed(a.out, face + ".ttf", read(target)))
        os.remove(target)
    names["FONTS"] = " ".join(fonts)
    icons = {size: hashed(a.out, f"icon-{size}.png", icon(size)) for size in (192, 512)}
    names["ICON_192"] = icons[192]

    page = read(os.path.join(a.page, "index.html")).decode()
    for key, value in names.items():
        page = page.replace(f"@{key}@", value)
    with open(os.path.join(a.out, "index.html"), "w") as f:
        f.write(page)
    manifest = (
        '{"name": "duelrun", "short_name": "duelrun", "start_url": "./", "scope": "./", "display": "fullscreen",'
        ' "orientation": "portrait", "background_color": "#000000", "theme_color": "#1b2233", "icons": ['
        + ", ".join(f'{{"src": "{icons[s]}", "sizes": "{s}x{s}", "type": "image/png", "purpose": "any maskable"}}'
                    for s in (192, 512))
        + "]}\n")
    with open(os.path.join(a.out, "manifest.webmanifest"), "w") as f:
        f.write(manifest)
    compress(a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
