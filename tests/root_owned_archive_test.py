#!/usr/bin/env python3
"""The rewriting of release archives: no entry keeps the builder's account.

    root_owned_archive_test.py TOOL SCRATCH_DIR

A .tar.gz and a .zip are made as CPack makes them when an ordinary account
builds: every tar entry with that account's ids and names (in the header
and in a pax extended header), every zip entry with an Info-ZIP Unix
extra field holding its ids. After the tool, every tar entry has owner and
group 0 and no names, no zip entry carries ids, and everything else (names,
bytes, modes, times, link targets, compression) is as it was.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import zipfile

TOOL, SCRATCH = sys.argv[1:3]
BUILDER = 1234
failures = []

# (name, kind, mode, content or link target)
ENTRIES = [
    ("kelvoran-1.0.0/", "dir", 0o755, None),
    ("kelvoran-1.0.0/bin/kelvoran-host", "file", 0o755, b"\x7fELF host"),
    ("kelvoran-1.0.0/README.md", "file", 0o644, b"# KELVORAN\n" * 300),
    ("kelvoran-1.0.0/lib/libkelvoran.so", "link", 0o777, "libkelvoran.so.1"),
]
MTIME = 1700000000


def make_tar(path):
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for name, kind, mode, content in ENTRIES:
            entry = tarfile.TarInfo(name.rstrip("/"))
            entry.mode, entry.mtime = mode, MTIME
            entry.uid = entry.gid = BUILDER
            entry.uname = entry.gname = "builder"
            entry.pax_headers = {"uid": str(BUILDER), "uname": "builder"}
            data = None
            if kind == "dir":
                entry.type = tarfile.DIRTYPE
            elif kind == "link":
                entry.type, entry.linkname = tarfile.SYMTYPE, content
            else:
                entry.size, data = len(content), io.BytesIO(content)
            archive.addfile(entry, data)


def unix_ids(uid, gid):
    """The Info-ZIP "ux" extra field (0x7875): version 1, 4-byte ids."""
    body = struct.pack("<BBIBI", 1, 4, uid, 4, gid)
    return struct.pack("<HH", 0x7875, len(body)) + body


def make_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, kind, mode, content in ENTRIES:
            if kind == "link":
                continue
            entry = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
            entry.create_system = 3
            entry.external_attr = ((0o040000 if kind == "dir" else 0o100000)
                                   | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.extra = unix_ids(BUILDER, BUILDER)
            archive.writestr(entry, content or b"")


def tar_entries(path):
    with tarfile.open(path) as archive:
        return [(m.name, m.type, m.mode, m.mtime, m.linkname,
                 archive.extractfile(m).read() if m.isreg() else None,
                 m.uid, m.gid, m.uname, m.gname) for m in archive]


def zip_entries(path):
    with zipfile.ZipFile(path) as archive:
        return [(e.filename, e.date_time, e.external_attr, e.compress_type,
                 archive.read(e), e.extra) for e in archive.infolist()]


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    tar = os.path.join(SCRATCH, "kelvoran-1.0.0-linux-x86_64.tar.gz")
    zip_ = os.path.join(SCRATCH, "kelvoran-1.0.0-windows-x64.zip")
    make_tar(tar)
    make_zip(zip_)
    tar_before, zip_before = tar_entries(tar), zip_entries(zip_)
    result = subprocess.run([sys.executable, TOOL, tar, zip_],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print("the tool failed: %s" % result.stderr)
        return 1
    tar_after = tar_entries(tar)
    if [e[:6] for e in tar_after] != [e[:6] for e in tar_before]:
        failures.append("the tar entries changed: %s" % tar_after)
    for entry in tar_after:
        if entry[6:] != (0, 0, "", ""):
            failures.append("%s: owner %s" % (entry[0], entry[6:]))
    zip_after = zip_entries(zip_)
    if [e[:5] for e in zip_after] != [e[:5] for e in zip_before]:
        failures.append("the zip entries changed: %s" % zip_after)
    for entry in zip_after:
        if entry[5]:
            failures.append("%s: extra field %s kept" % (entry[0],
                                                         entry[5].hex()))
    if sorted(os.listdir(SCRATCH)) != sorted(map(os.path.basename,
                                                 (tar, zip_))):
        failures.append("left behind: %s" % os.listdir(SCRATCH))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
