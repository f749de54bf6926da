"""Running the reference host as another user of the machine.

The tests run as root in CI, where every ownership check of the host sees
its own user or root: the checks that matter to a user who is not root are
seen only by running the host as one. `as_nobody` drops to the user and
group "nobody" (65534) before the program starts; `Reachable` copies the
host and its library, laid out as in the build tree, into a folder under
/tmp that every user can enter, wherever the checkout lies.
"""
import os
import shutil
import stat
import tempfile

NOBODY = 65534


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class Reachable:
    """A copy of the host at `host` and its library (two folders up from
    it, as the build tree has it) in a fresh folder under /tmp, owned by
    root and open to all to enter. None of it when this user is not root
    (who alone can run the host as another user), or when /tmp cannot be
    entered by all; `skipped` then says why and `host` is None."""

    def __init__(self, host):
        self.top = self.host = None
        self.skipped = ""
        if os.geteuid() != 0:
            self.skipped = "not run as root, so not as another user either"
            return
        if os.stat("/tmp").st_mode & stat.S_IXOTH == 0:
            self.skipped = "/tmp cannot be entered by other users"
            return
        self.top = tempfile.mkdtemp(prefix="kelvoran-other-user-", dir="/tmp")
        os.chmod(self.top, 0o755)
        programs = os.path.join(self.top, "tools", "kelvoran-host")
        os.makedirs(programs, 0o755)
        self.host = os.path.join(programs, "kelvoran-host")
        shutil.copy2(host, self.host)
        library = os.path.join(os.path.dirname(host), "..", "..",
                               "libkelvoran.so")
        shutil.copy2(library, self.top)

    def folder(self, name, mode=0o755, owner=0):
        """The folder `name` under the copy's top (made with the folders
        before it where missing), with mode `mode` and owner `owner`."""
        path = os.path.join(self.top, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        os.chown(path, owner, owner)
        return path

    def remove(self):
        if self.top:
            shutil.rmtree(self.top)
