#!/usr/bin/env python3
"""What the X session test needs beyond xdotool, with the standard library only.

  xvfb_debug.py ports                              loopback ports 19080-19089 listening now
  xvfb_debug.py wait WHERE STATE [PC [S]]            the simulated probe's status page (on a port of the
                                                   range that process N listens on for pid:N, or on
                                                   =PORT, or on =PORT@N while N listens there) until it
                                                   shows STATE (alternatives split by "|"; "closed"
                                                   when the pinned port serves no page)
                                                   and, when given, the program counter PC (hexadecimal);
                                                   ("-": any); prints the port, state and PC; exit 1
                                                   after S seconds (30)
  xvfb_debug.py find SHOT.xwd ICON.png [ROWS]      the centre "x y" of the icon drawn in colour in the top
                                                   ROWS rows (200) of the screenshot; exit 1 when not there
                                                   (a disabled button draws its icon grey)
"""
import os
import re
import socket
import struct
import sys
import time
import urllib.request
import zlib

PORTS = range(19080, 19090)


def listening():
    out = []
    for port in PORTS:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.settimeout(0.2)
            if s.connect_ex(("127.0.0.1", port)) == 0:
                out.append(port)
    return out


def owned(pid):
    """The ports of the range that process pid listens on: other tests' probes serve pages at the same time."""
    inodes = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            f = line.split()
            port = int(f[1].rsplit(":", 1)[1], 16)
            if f[3] == "0A" and port in PORTS:
                inodes[f[9]] = port
    out = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:[") and link[8:-1] in inodes:
                out.add(inodes[link[8:-1]])
    except OSError:
        pass
    return sorted(out)


def page(port):
    try:
        return urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=2).read().decode("latin-1")
    except OSError:
        return ""


def wait(owner, pinned, state, pc, seconds):
    deadline = time.time() + seconds
    seen = ""
    while time.time() < deadline:
        for port in [pinned] if pinned else owned(owner):
            # A closed probe's port may be taken at once by another test's probe: its page is not ours.
            text = page(port) if not (pinned and owner) or port in owned(owner) else ""
            if not text and pinned:
                # the probe closed with the session: no page is served
                text = "<p>Target: closed</p>"
            m = re.search(r"<p>Target: ([^<]*)</p>", text)
            p = re.search(r"<p>PC: (0x[0-9A-Fa-f]+)</p>", text)
            got = (m.group(1) if m else "", int(p.group(1), 16) if p else None)
            seen = "%s %s" % (got[0], hex(got[1]) if got[1] is not None else "-")
            if got[0] in state.split("|") and (pc is None or got[1] == pc):
                print("%d %s" % (port, seen))
                return 0
        time.sleep(0.1)
    print("last seen: " + (seen or "no status page"))
    return 1


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    bits, bytes_per_line, ncolors, byte_order = fields[11], fields[12], fields[19], fields[7]
    if bits not in (24, 32):
        sys.exit("only pixels of three or four bytes")
    step = bits // 8
    lead = 1 if step == 4 else 0
    pixels = data[header_size + ncolors * 12:]

    def rgb(x, y):
        i = y * bytes_per_line + x * step
        if byte_order == 0:
            return pixels[i + 2], pixels[i + 1], pixels[i]
        return pixels[i + lead], pixels[i + lead + 1], pixels[i + lead + 2]

    return width, height, rgb


def read_png(path):
    data = open(path, "rb").read()
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype not in (2, 6):
                sys.exit("only 8-bit RGB or RGBA icons")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    bpp = 4 if ctype == 6 else 3
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    opaque = []
    for y, line in enumerate(rows):
        for x in range(width):
            px = line[x * bpp:(x + 1) * bpp]
            if bpp == 3 or px[3] == 255:
                opaque.append((x, y, px[0], px[1], px[2]))
    return width, height, opaque


def find(shot, icon, rows):
    width, height, rgb = read_xwd(shot)
    iw, ih, opaque = read_png(icon)
    # The most distinctive pixels first: a mismatch ends a position's test early.
    opaque.sort(key=lambda p: -(max(p[2:]) - min(p[2:])))
    for y in range(min(rows, height - ih)):
        for x in range(width - iw):
            for ox, oy, r, g, b in opaque:
                sr, sg, sb = rgb(x + ox, y + oy)
                if abs(sr - r) > 10 or abs(sg - g) > 10 or abs(sb - b) > 10:
                    break
            else:
                print(x + iw // 2, y + ih // 2)
                return 0
    return 1


def pcrow(shot, color):
    """The PC line of the source window: the rows of a long run of the PC colour, and left of it, apart from
    it, the side bar's arrow in the same colour. Prints the band's middle row and the arrow's column."""
    width, height, rgb = read_xwd(shot)
    want = tuple(int(color[i:i + 2], 16) for i in (0, 2, 4))

    def near(p):
        return all(abs(a - b) <= 6 for a, b in zip(p, want))

    band = []
    for y in range(height):
        run = best = start = 0
        for x in range(width):
            if near(rgb(x, y)):
                run += 1
                if run > best:
                    best, start = run, x - run + 1
            else:
                run = 0
        if best >= 200:
            band.append((y, start))
    if not band:
        return 1
    top, start = band[0]
    rows = [y for y, _ in band if y - top < 40]
    for y in rows:
        for x in range(max(0, start - 80), start - 3):
            if near(rgb(x, y)):
                print(rows[len(rows) // 2], x)
                return 0
    return 2


def main():
    cmd = sys.argv[1]
    if cmd == "ports":
        print(",".join(str(p) for p in listening()))
        return 0
    if cmd == "wait":
        arg = sys.argv[2]
        pinned, owner = None, None
        if arg.startswith("="):
            # =PORT@PID: the port is the process's only while it listens there
            port, _, pid = arg[1:].partition("@")
            pinned, owner = int(port), int(pid) if pid else None
        elif arg.startswith("pid:"):
            owner = int(arg[4:])
        if not pinned and not owner:
            sys.exit(__doc__)
        pc = int(sys.argv[4], 16) if len(sys.argv) > 4 and sys.argv[4] != "-" else None
        seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 30
        return wait(owner, pinned, sys.argv[3], pc, seconds)
    if cmd == "pcrow":
        return pcrow(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "77FF6D")
    if cmd == "find":
        return find(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 200)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
