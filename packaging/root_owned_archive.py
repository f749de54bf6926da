#!/usr/bin/env python3
"""Rewrites release archives so that no entry carries the builder's account.

    root_owned_archive.py ARCHIVE...

CPack writes each entry of a .tar.gz with the user and group ids, and the
names, of whoever built it, and each entry of a .zip with the same ids in
an Info-ZIP Unix extra field. An archive built by an ordinary account and
unpacked by root (GNU tar and bsdtar keep owners for root) would leave
that account able to replace the binaries that root then runs. Here every
tar entry gets owner and group 0, with no names, and every zip entry loses
its extra fields (ids and extra time stamps), keeping its name, bytes,
mode, date and compression. Each archive is replaced in one rename.
"""
import os
import sys
import tarfile
import zipfile

# Extended header keys that would override the ids and names set below.
OWNER_KEYS = ("uid", "gid", "uname", "gname")


def rewrite_tar(source, target):
    with tarfile.open(source, "r:*") as old, \
            tarfile.open(target, "w:gz", format=tarfile.PAX_FORMAT) as new:
        for member in old:
            member.uid = member.gid = 0
            member.uname = member.gname = ""
            for key in OWNER_KEYS:
                member.pax_headers.pop(key, None)
            content = old.extractfile(member) if member.isreg() else None
            new.addfile(member, content)


def rewrite_zip(source, target):
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w") as new:
        for entry in old.infolist():
            copy = zipfile.ZipInfo(entry.filename, entry.date_time)
            copy.compress_type = entry.compress_type
            copy.create_system = entry.create_system
            copy.external_attr = entry.external_attr
            copy.internal_attr = entry.internal_attr
            copy.comment = entry.comment
            new.writestr(copy, old.read(entry))


def main(archives):
    for archive in archives:
        if archive.endswith((".tar.gz", ".tgz")):
            rewrite = rewrite_tar
        elif archive.endswith(".zip"):
            rewrite = rewrite_zip
        else:
            continue
        partial = archive + ".partial"
        try:
            rewrite(archive, partial)
            os.replace(partial, archive)
        finally:
            if os.path.exists(partial):
                os.remove(partial)
        print("%s: no entry keeps the builder's account" % archive)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
