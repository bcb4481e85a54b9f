"""Start-up options, HTTPS, refusal to start on bad options, and a shutdown that waits for its work."""

import asyncio
import http.client
import json
import shutil
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

HOST_SCRIPT = Path(__file__).resolve().parents[2] / "tools" / "webhost" / "tessaryn_host.py"


def run(*args, cwd=None):
    return subprocess.run([sys.executable, str(HOST_SCRIPT), *args], capture_output=True, text=True,
                          timeout=30, cwd=cwd)


def test_help_and_bad_options(tmp_path):
    shown = run("--help")
    assert shown.returncode == 0
    for option in ("--host", "--port", "--files", "--db", "--rules", "--tls-cert", "--tls-key", "--max-connections",
                   "--idle-timeout", "--request-timeout", "--trusted-proxy", "--funnel-token"):
        assert option in shown.stdout

    missing = run("--files", str(tmp_path / "nowhere"), "--port", "0")
    assert missing.returncode == 2 and "does not exist" in missing.stderr
    (tmp_path / "tessaryn.dat").write_bytes(b"{}")
    assert run("--files", str(tmp_path), "--tls-cert", "c.pem").returncode == 2
    assert run("--files", str(tmp_path), "--port", "70000").returncode == 2
    assert run("--files", str(tmp_path), "--max-body", "65537").returncode == 2
    unreachable = run("--files", str(tmp_path), "--port", "0", "--db", "postgresql://u:secret@127.0.0.1:1/x")
    assert unreachable.returncode == 1 and "cannot start" in unreachable.stderr
    assert "secret" not in unreachable.stderr
    assert not (tmp_path / "events.sqlite3").exists()
    (tmp_path / "short").write_text("too-short\n")
    for token_file in (tmp_path / "short", tmp_path / "absent"):
        refused = run("--files", str(tmp_path), "--port", "0", "--db", str(tmp_path / "t.db"),
                      "--funnel-token", str(token_file))
        assert refused.returncode == 1 and "funnel token" in refused.stderr


TOOL = Path(__file__).resolve().parents[2] / "build" / "native" / "tools" / "tessaryn-publish"


def key_of_kind(folder, kind):
    """A secret key file as keygen writes it: "release", "answers", or "bare" (no kind line)."""
    secret = folder / f"{kind}.key"
    made = subprocess.run([str(TOOL), "keygen", "--secret", str(secret), "--public", str(folder / f"{kind}.pub"),
                           *(["--answers"] if kind == "answers" else [])], capture_output=True, timeout=30)
    assert made.returncode == 0, made.stderr
    if kind == "bare":
        secret.write_text(secret.read_text().splitlines()[1] + "\n")
    return secret


# Each start-up mistake refused at once, naming what is wrong: (setup of the folder, options, code, said).
@pytest.mark.parametrize("case, options, code, said", [
    ("empty", [], 2, "holds no .dat file, so every setup would get 404; publish one first, or give --allow-empty"),
    ("pak only", [], 2, "holds no .dat file"),
    ("db folder", ["--db", "{tmp}/no/such/folder/e.db"], 1, "database {tmp}/no/such/folder/e.db: unable to open"),
    ("db scheme", ["--db", "postgre://u:secret@db.example/x"], 1, "for PostgreSQL write postgresql://"),
    ("db keywords", ["--db", "host=db.example dbname=x"], 1, "for PostgreSQL write postgresql://"),
    ("release key", ["--answers-key", "release"], 1,
     "this is the release key; the web host needs the answers key made with `keygen --answers`"),
    ("rules", ["--rules", "{tmp}/rules.toml"], 1, "rules file {tmp}/rules.toml rejected"),
])
def test_start_up_mistakes_are_refused_in_plain_words(tmp_path, case, options, code, said):
    files = tmp_path / "files"
    files.mkdir()
    if case == "pak only":
        (files / "tessaryn.pak").write_bytes(b"x")
    elif case != "empty":
        (files / "tessaryn.dat").write_bytes(b"{}")
    (tmp_path / "rules.toml").write_text("[[rule]\n")
    if "release" in options:
        if not TOOL.exists():
            pytest.skip("the release key is made by the native build's tessaryn-publish")
        options = [str(key_of_kind(tmp_path, "release")) if o == "release" else o for o in options]
    options = [o.replace("{tmp}", str(tmp_path)) for o in options]
    refused = run("--files", str(files), "--port", "0", "--db", str(tmp_path / "e.db"), *options, cwd=tmp_path)
    assert refused.returncode == code and said.replace("{tmp}", str(tmp_path)) in refused.stderr, refused.stderr
    assert "secret" not in refused.stderr


def test_a_taken_port_is_a_clear_start_failure(host, tmp_path):
    taken = run("--files", str(host.files), "--db", str(tmp_path / "other.db"), "--port", str(host.port),
                "--allow-empty")
    assert taken.returncode == 1
    assert f"cannot start: cannot listen on 127.0.0.1:{host.port}" in taken.stderr


@pytest.mark.skipif(not TOOL.exists(), reason="the keys are made by the native build's tessaryn-publish")
def test_an_empty_folder_and_a_bare_answers_key_start_with_a_warning(start_host, tmp_path):
    host = start_host(extra_args=["--answers-key", str(key_of_kind(tmp_path, "bare"))])
    assert host.request("GET", "/installers/tessaryn.dat")[0] == 404
    log = host.log()
    assert "holds no .dat file yet" in log
    assert "does not say whether it is a release or an answers key" in log


@pytest.mark.skipif(shutil.which("openssl") is None, reason="openssl is needed to make a test certificate")
def test_https(start_host, tmp_path):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", str(key), "-out", str(cert), "-days", "1", "-subj", "/CN=localhost"],
        check=True, capture_output=True, timeout=30,
    )
    host = start_host(extra_args=["--tls-cert", str(cert), "--tls-key", str(key)])
    assert host.scheme == "https"
    (host.files / "tessaryn.pak").write_bytes(b"\x01\x02" * 50_000)

    # A plain HTTP client on the TLS port fails without harming the host.
    with pytest.raises((http.client.HTTPException, OSError)):
        host.request("GET", "/installers/tessaryn.pak")

    context = ssl.create_default_context(cafile=str(cert))
    context.check_hostname = False
    connection = http.client.HTTPSConnection("127.0.0.1", host.port, timeout=10, context=context)
    try:
        connection.request("GET", "/installers/tessaryn.pak")
        response = connection.getresponse()
        assert (response.status, response.read()) == (200, b"\x01\x02" * 50_000)
        connection.close()
        connection.request("POST", "/installers/metrics", body=b'{"event":9,"prod":"Tessaryn","uuid":"anon-t"}',
                           headers={"Content-Type": "application/json", "User-Agent": "Setup/1.1 (tls)"})
        response = connection.getresponse()
        assert (response.status, json.loads(response.read())) == (200, {})
    finally:
        connection.close()
    assert [r[1:5] for r in host.rows()] == [(9, "Tessaryn", "anon-t", "Setup/1.1 (tls)")]


def test_shutdown_waits_for_a_deletion_under_way(tmp_path, monkeypatch):
    """The store is closed only once the hourly deletion has finished, never beneath it."""
    sys.path.insert(0, str(HOST_SCRIPT.parent))
    from tessaryn_webhost import cli, storage

    started, busy, busy_at_close = threading.Event(), [], []

    class Store:
        def delete_before(self, cutoff):
            if threading.current_thread().name == "retention":
                busy.append(cutoff)
                started.set()
                time.sleep(0.3)
                busy.pop()
            return 0

        def close(self):
            busy_at_close.append(len(busy))

    class Server:
        should_exit = False

        async def serve(self, sockets):
            await asyncio.to_thread(started.wait, 10)  # ends while a deletion runs
            for sock in sockets:
                sock.close()

    monkeypatch.setattr(cli, "RETENTION_EVERY_S", 0.01)
    monkeypatch.setattr(storage, "open_store", lambda db, workers: Store())
    monkeypatch.setattr(cli, "build_server", lambda args, store, workers: Server())
    monkeypatch.setattr(cli.signal, "signal", lambda *_: None)  # pytest keeps its own handlers
    (tmp_path / "tessaryn.dat").write_bytes(b"")
    assert cli.main(["--files", str(tmp_path), "--port", "0", "--retention-days", "1"]) == 0
    assert started.is_set() and busy_at_close == [0]
