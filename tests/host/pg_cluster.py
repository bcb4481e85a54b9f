"""A throw-away PostgreSQL cluster in a temporary folder, for the host's tests and benchmark.

PostgreSQL refuses to run as root, so under root the cluster belongs to "nobody". It listens
on 127.0.0.1 at a free port, with a random password, and its socket stays in its own folder.
"""

import glob
import os
import re
import secrets
import shutil
import socket
import subprocess
import tempfile
from pathlib import Path

UNPRIVILEGED = "nobody"


def find_bin():
    """The newest installed server's bin folder, or None."""
    def version(path):
        found = re.search(r"/postgresql/(\d+)/", path)
        return int(found.group(1)) if found else 0

    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), key=version)
    if found:
        return Path(found[-1]).parent
    initdb = shutil.which("initdb")
    return Path(initdb).parent if initdb else None


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    def __init__(self, durable=False):
        self.bin = find_bin()
        if self.bin is None:
            raise RuntimeError("PostgreSQL is not installed (scripts/bootstrap installs it)")
        self.folder = Path(tempfile.mkdtemp(prefix="tessaryn-pg-"))
        self.port = _free_port()
        self.password = secrets.token_hex(16)
        self._as = []
        if os.geteuid() == 0:
            shutil.chown(self.folder, UNPRIVILEGED)
            self._as = ["runuser", "-u", UNPRIVILEGED, "--"]
        pwfile = self.folder / "pw"
        pwfile.write_text(self.password)
        if self._as:
            shutil.chown(pwfile, UNPRIVILEGED)
        self._run("initdb", "-D", str(self.folder / "data"), "-U", "postgres", f"--pwfile={pwfile}",
                  "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync")
        pwfile.unlink()
        options = f"-p {self.port} -k {self.folder} -c listen_addresses=127.0.0.1 -c max_connections=200"
        if not durable:
            # Tests throw the data away; waiting for the disk only slows them.
            options += " -c fsync=off -c synchronous_commit=off"
        self._run("pg_ctl", "-D", str(self.folder / "data"), "-l", str(self.folder / "log"), "-w", "-t", "60",
                  "-o", options, "start")
        self._databases = 0

    def _run(self, tool, *args):
        done = subprocess.run([*self._as, str(self.bin / tool), *args], capture_output=True, text=True,
                              timeout=120, cwd=self.folder)
        if done.returncode != 0:
            raise RuntimeError(f"{tool} failed: {done.stderr or done.stdout}")

    def url(self, database="postgres"):
        return f"postgresql://postgres:{self.password}@127.0.0.1:{self.port}/{database}"

    def new_database(self):
        """A fresh empty database; returns its URL."""
        import psycopg

        self._databases += 1
        name = f"host{self._databases}"
        with psycopg.connect(self.url(), autocommit=True) as db:
            db.execute(f'CREATE DATABASE "{name}"')
        return self.url(name)

    def stop(self):
        try:
            self._run("pg_ctl", "-D", str(self.folder / "data"), "-m", "fast", "-w", "-t", "60", "stop")
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
