"""Builds the archive tests' sources with Python's own zipfile and tarfile, and reads clean
copies back with them: an independent writer and reader of both formats.

  archives.py build MEMBERS_DIR OUT_DIR   writes the sources and the hostile archives
  archives.py read ARCHIVE OUT_DIR        unpacks every member into OUT_DIR/<index> (never by its
                                          name) and prints the archive's records as JSON
"""
import hashlib
import io
import json
import os
import struct
import sys
import tarfile
import zipfile

# 2023-05-01 14:22:10 in the writer's local time, and the same instant in UTC two hours earlier.
LOCAL = (2023, 5, 1, 14, 22, 10)
UTC = 1682943730


def extras(uid=1000, gid=1000):
    ut = struct.pack("<HHBI", 0x5455, 5, 1, UTC)
    ux = struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, uid, 4, gid)
    ntfs = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, *(((UTC + 11644473600) * 10**7),) * 3)
    return ut + ux + ntfs


def zip_of(path, members, comment=b""):
    with zipfile.ZipFile(path, "w") as z:
        z.comment = comment
        for i, (name, data) in enumerate(members):
            info = zipfile.ZipInfo(name, LOCAL)
            info.compress_type = zipfile.ZIP_DEFLATED if i % 2 == 0 else zipfile.ZIP_STORED
            info.extra = extras()
            info.comment = b"taken by Jane"
            info.external_attr = 0o100755 << 16 if name.endswith(".sh") else 0o100640 << 16
            info.create_system = 3
            z.writestr(info, data)


def tar_of(path, members, mode, format=tarfile.PAX_FORMAT):
    with tarfile.open(path, mode, format=format) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = UTC
            info.uid, info.gid, info.uname, info.gname = 1000, 1000, "jane", "staff"
            info.mode = 0o755 if name.endswith(".sh") else 0o640
            info.pax_headers = {
                "atime": str(UTC + 60),
                "ctime": str(UTC + 120),
                "SCHILY.xattr.user.xdg.origin.url": "https://example.org/holiday/" + os.path.basename(name),
                "SCHILY.xattr.com.apple.quarantine": "0083;6453c9f2;Safari;",
            }
            t.addfile(info, io.BytesIO(data))
        link = tarfile.TarInfo("trip/latest.jpg")
        link.type = tarfile.SYMTYPE
        link.linkname = "photo.jpg"
        link.uname = "jane"
        t.addfile(link)


def hostile(out, photo):
    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def zip_bytes(members, **kw):
        b = io.BytesIO()
        with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED, **kw) as z:
            for name, data in members:
                info = zipfile.ZipInfo(name, LOCAL)
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
        return bytearray(b.getvalue())

    # Two directory records for one local header: the same bytes listed twice.
    z = zip_bytes([("a.jpg", photo), ("b.txt", b"x" * 100)])
    cd = z.rfind(b"PK\x01\x02")
    first = z.find(b"PK\x01\x02")
    struct.pack_into("<I", z, cd + 42, struct.unpack_from("<I", z, first + 42)[0])
    write("overlap.zip", bytes(z))
    # A local header whose name is not the directory's.
    z = zip_bytes([("a.jpg", photo)])
    z[30:31] = b"b"
    write("disagree.zip", bytes(z))
    # 40 MiB of one byte packed to a few kilobytes, named as a photo.
    write("bomb.zip", bytes(zip_bytes([("zeros.jpg", bytes(40 << 20))])))
    for name, member in [("dotdot.zip", "../evil.txt"), ("absolute.zip", "/etc/evil"), ("drive.zip", "C:\\evil.txt"),
                         ("backslash.zip", "docs\\..\\..\\evil.txt")]:
        write(name, bytes(zip_bytes([(member, b"x")])))
    # The encryption flag set on a member, as a traditional ZipCrypto writer leaves it.
    z = zip_bytes([("secret.txt", b"x" * 10)])
    for sig, off in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = z.find(sig)
        z[at + off] |= 1
    write("encrypted.zip", bytes(z))
    # Three levels: an archive in an archive in an archive, a photo at the bottom.
    inner = zip_bytes([("photo.jpg", photo)])
    middle = zip_bytes([("inner.zip", bytes(inner))])
    write("deep.zip", bytes(zip_bytes([("middle.zip", bytes(middle))])))
    write("garbage.zip", b"PK\x03\x04" + bytes(200))
    # The last member's comment ends the directory with what looks like a ZIP64 locator.
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        info = zipfile.ZipInfo("a.txt", LOCAL)
        info.comment = b"PK\x06\x07" + bytes(16)
        z.writestr(info, b"x")
    write("lookalike.zip", b.getvalue())

    def tar_bytes(entries, mode="w"):
        b = io.BytesIO()
        with tarfile.open(fileobj=b, mode=mode, format=tarfile.GNU_FORMAT) as t:
            for info, data in entries:
                t.addfile(info, io.BytesIO(data) if data is not None else None)
        return b.getvalue()

    def entry(name, data=b"", kind=tarfile.REGTYPE, link=""):
        info = tarfile.TarInfo(name)
        info.type = kind
        info.linkname = link
        info.size = len(data) if kind == tarfile.REGTYPE else 0
        return info, data if kind == tarfile.REGTYPE else None

    write("dotdot.tar", tar_bytes([entry("a/../../evil.txt", b"x")]))
    write("absolute.tar", tar_bytes([entry("/etc/evil", b"x")]))
    write("symlink.tar", tar_bytes([entry("link", kind=tarfile.SYMTYPE, link="../../etc")]))
    write("hardlink.tar", tar_bytes([entry("link", kind=tarfile.LNKTYPE, link="/etc/shadow")]))
    write("bomb.tar.gz", tar_bytes([entry("zeros.bin", bytes(40 << 20))], "w:gz"))
    # A header that declares a member of 100 GiB, with no data behind it.
    h = bytearray(tar_bytes([entry("huge.bin", b"")])[:512])
    h[124:136] = b"\x80" + (100 << 30).to_bytes(11, "big")  # base-256: too large for octal
    h[148:156] = b" " * 8
    h[148:156] = b"%06o\0 " % sum(h)
    write("huge.tar", bytes(h) + bytes(1024))
    # A GNU sparse member: its map lives in the header, which a rewrite would lose.
    sparse = bytearray(tar_bytes([entry("sparse.bin", b"x" * 512)])[:1024])
    sparse[156] = ord("S")
    sparse[148:156] = b" " * 8
    sparse[148:156] = b"%06o\0 " % sum(sparse[:512])
    write("sparse.tar", bytes(sparse) + bytes(1024))


def build(members_dir, out):
    def load(name):
        with open(os.path.join(members_dir, name), "rb") as f:
            return f.read()

    photo, docx = load("photo.jpg"), load("memo.docx")
    blob = bytes(range(256)) * 40
    members = [
        ("trip/photo.jpg", photo),
        ("trip/notes.txt", b"Met Jane at the station.\n" * 20),
        ("docs/memo.docx", docx),
        ("bin/data.bin", blob),
        ("run.sh", b"#!/bin/sh\necho hi\n"),
        ("trip/" + "long-folder-name/" * 8 + "photo copy.jpg", photo),
    ]
    nested = io.BytesIO()
    zip_of(nested, [("inner/photo.jpg", photo), ("inner/readme.txt", b"inner")])
    zip_of(os.path.join(out, "holiday.zip"), members + [("inner.zip", nested.getvalue())], comment=b"Jane's holiday")
    for name, mode in [("holiday.tar", "w"), ("holiday.tar.gz", "w:gz"), ("holiday.tar.xz", "w:xz"),
                       ("holiday.tar.bz2", "w:bz2"), ("holiday.tgz", "w:gz")]:
        tar_of(os.path.join(out, name), members, mode)
    # More members than a plain end record can count: the ZIP64 end records hold the count.
    with zipfile.ZipFile(os.path.join(out, "many.zip"), "w") as z:
        for i in range(70000):
            z.writestr(zipfile.ZipInfo("f/%05d.txt" % i, LOCAL), b"%d" % i)
    # GNU headers: long names in 'L' records, no pax records.
    tar_of(os.path.join(out, "holiday-gnu.tar"), members, "w", tarfile.GNU_FORMAT)
    hostile(out, photo)


def read(path, out):
    os.makedirs(out, exist_ok=True)
    records = []
    if path.endswith(".zip"):
        with open(path, "rb") as f:
            whole = f.read()
        with zipfile.ZipFile(path) as z:
            bad = z.testzip()
            if bad:
                raise SystemExit("bad CRC in " + bad)
            for i, info in enumerate(z.infolist()):
                with open(os.path.join(out, str(i)), "wb") as f:
                    f.write(z.read(info))
                n, e = struct.unpack_from("<HH", whole, info.header_offset + 26)
                start = info.header_offset + 30 + n + e
                raw = hashlib.sha256(whole[start:start + info.compress_size]).hexdigest()
                records.append({"name": info.filename, "date_time": list(info.date_time), "raw": raw,
                                "extra": info.extra.hex(), "comment": info.comment.decode("latin-1"),
                                "create_system": info.create_system, "mode": info.external_attr >> 16,
                                "compress_type": info.compress_type})
            result = {"kind": "zip", "comment": z.comment.decode("latin-1"), "members": records}
    else:
        with tarfile.open(path) as t:
            for i, m in enumerate(t.getmembers()):
                if m.isfile():
                    with open(os.path.join(out, str(i)), "wb") as f:
                        f.write(t.extractfile(m).read())
                records.append({"name": m.name, "uname": m.uname, "gname": m.gname, "uid": m.uid, "gid": m.gid,
                                "mtime": m.mtime, "mode": m.mode, "type": m.type.decode(), "linkname": m.linkname,
                                "pax": m.pax_headers})
            result = {"kind": "tar", "members": records}
    print(json.dumps(result))


if __name__ == "__main__":
    {"build": build, "read": read}[sys.argv[1]](sys.argv[2], sys.argv[3])
