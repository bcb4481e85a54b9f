"""Downloads through a bad network in the real setup: a busy primary address, a mirror that cuts
the transfer (resumed), every source dead (the installed version stays), and a proxy that asks
for a sign-in in a silent run."""

import base64
import http.server
import json
import os
import re
import threading
import time
import urllib.request

import pytest

from conftest import (EXIT_FAILURE, INVALID_DATA, NO_NETWORK, Answer, WebHost, make_product,
                      tree_files, url_switch)

PROXY_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def serve_package(host, path, product, faults):
    host.set_fault_file(path, product.pak.read_bytes(), faults)


def metric_bodies(host):
    return [json.loads(r["body"]) for r in host.requests()
            if r["method"] == "POST" and r["path"] == "/installers/metrics"]


def assert_installed(machine, product):
    installed = tree_files(machine.install_dir)
    for name, content in tree_files(product.tree).items():
        assert installed.get(name) == content, name


def log_text(machine, name):
    return (machine.c / name).read_text(encoding="utf-8", errors="replace")


def test_busy_primary_then_a_mirror_that_cuts_is_resumed(machine, test_host, tmp_path):
    with WebHost() as mirror:
        mirror_url = mirror.base_url + "/m/tessaryn.pak"
        product = make_product(tmp_path / "p", settings={"mirrors": [mirror_url]})
        (test_host.files / "tessaryn.dat").write_bytes(product.dat.read_bytes())
        # The primary answers "busy, come back at once" to each of its five tries.
        serve_package(test_host, "/installers/tessaryn.pak", product,
                      [{"status": 503, "retry_after": 0}] * 5)
        size = product.pak.stat().st_size
        serve_package(mirror, "/m/tessaryn.pak", product,
                      [{"cut": size // 10}, {"cut": size // 2}, {"cut": size * 99 // 100}])
        machine.put_setup()

        code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\net.txt")

        assert code == 0
        assert_installed(machine, product)
        assert mirror.fault_figures("/m/tessaryn.pak")["sent"] <= size * 105 // 100
        log = log_text(machine, "net.txt")
        assert "The server is busy (HTTP 503). Retrying in 0 s (try 5 of 5)..." in log
        assert f"Download from source 1 ({mirror_url}) complete" in log
        assert "Connection lost. Retrying in" in log
        assert "Signature check" in log and "(as it arrived): valid" in log
        done = [b for b in metric_bodies(test_host) if b["event"] == 9]
        assert done and done[0]["src"] == 1


def test_every_source_dead_fails_in_bounded_time_and_keeps_the_installed_version(
        machine, test_host, tmp_path):
    old = make_product(tmp_path / "old", version="1.0")
    (test_host.files / "tessaryn.dat").write_bytes(old.dat.read_bytes())
    (test_host.files / "tessaryn.pak").write_bytes(old.pak.read_bytes())
    machine.put_setup()
    assert machine.run_setup("/VERYSILENT", url_switch(test_host.base_url)) == 0
    before = tree_files(machine.install_dir)

    new = make_product(tmp_path / "new", version="2.0",
                       settings={"mirrors": ["http://127.0.0.1:1/tessaryn.pak"]})
    (test_host.files / "tessaryn.dat").write_bytes(new.dat.read_bytes())
    serve_package(test_host, "/installers/tessaryn.pak", new,
                  [{"status": 503, "retry_after": 1}] * 12)
    start = time.monotonic()
    code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\dead.txt")
    took = time.monotonic() - start

    assert code == NO_NETWORK
    assert took < 90, took
    assert tree_files(machine.install_dir) == before
    log = log_text(machine, "dead.txt")
    assert "Could not connect to 127.0.0.1. Please check your Internet connection." in log
    assert "Trying source 1: http://127.0.0.1:1/tessaryn.pak" in log
    assert [b["event"] for b in metric_bodies(test_host)].count(4) == 1


def paced_product(tmp_path, name):
    """A product of about 3 MB, so that its package arrives over a few seconds when paced."""
    files = {f"data/part{i:02}.bin": os.urandom(128 * 1024) for i in range(24)}
    return make_product(tmp_path / name, files=files)


def serve_paced(host, body):
    # About 2 MB/s: 64 KiB every 30 ms.
    host.set_answer("/installers/tessaryn.pak",
                    Answer(body=body, chunk_size=65536, chunk_delay=0.03))


def test_unpacking_follows_a_paced_download(machine, test_host, tmp_path):
    product = paced_product(tmp_path, "p")
    (test_host.files / "tessaryn.dat").write_bytes(product.dat.read_bytes())
    serve_paced(test_host, product.pak.read_bytes())
    machine.put_setup()

    code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\paced.txt")

    assert code == 0
    assert_installed(machine, product)
    lines = log_text(machine, "paced.txt").splitlines()
    began = [i for i, line in enumerate(lines) if "Unpacking began at byte " in line]
    arrived = [i for i, line in enumerate(lines) if "tessaryn.pak) complete" in line]
    assert began and arrived and began[0] < arrived[0], "\n".join(lines)
    found = re.search(r"Unpacking began at byte (\d+) of (\d+)", lines[began[0]])
    at, size = map(int, found.groups())
    assert at < size // 2 and size == product.pak.stat().st_size
    assert not any("Unpacking again" in line for line in lines)


def test_a_package_beside_the_setup_is_unpacked_as_it_is_copied(machine, test_host, tmp_path):
    product = paced_product(tmp_path, "p")
    machine.put_setup()
    (machine.downloads / "Tessaryn-setup.dat").write_bytes(product.dat.read_bytes())
    (machine.downloads / "Tessaryn-setup.pak").write_bytes(product.pak.read_bytes())

    code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\near.txt")

    assert code == 0
    assert_installed(machine, product)
    # Its checked blocks were unpacked while the rest was copied; nothing was read a second time.
    log = log_text(machine, "near.txt")
    assert "(as it was copied) with the size and SHA-256" in log and "Unpacking began" in log, log
    assert "Unpacking again" not in log, log


@pytest.mark.parametrize("source", ["paced host", "beside the setup"])
def test_bad_block_in_a_package_unpacked_as_it_arrives_leaves_nothing(machine, test_host,
                                                                      tmp_path, source):
    product = paced_product(tmp_path, "p")
    (test_host.files / "tessaryn.dat").write_bytes(product.dat.read_bytes())
    body = bytearray(product.pak.read_bytes())
    body[len(body) // 2] ^= 0x01
    machine.put_setup()
    if source == "paced host":
        serve_paced(test_host, bytes(body))
    else:
        (machine.downloads / "Tessaryn-setup.pak").write_bytes(bytes(body))

    code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\bad.txt")

    assert code == INVALID_DATA
    assert not machine.install_dir.exists()
    assert [p.name for p in machine.program_files.iterdir()
            if p.name.lower().startswith(".tessaryn-")] == []
    log = log_text(machine, "bad.txt")
    assert "Unpacking began at byte " in log and "INVALID (block " in log, log
    assert "Message (Invalid data signature)" in log


def test_a_restarted_download_is_unpacked_whole(machine, test_host, tmp_path):
    product = paced_product(tmp_path, "p")
    (test_host.files / "tessaryn.dat").write_bytes(product.dat.read_bytes())
    size = product.pak.stat().st_size
    # Cut half-way, then the whole file again whatever range is asked for.
    serve_package(test_host, "/installers/tessaryn.pak", product,
                  [{"cut": size // 2}, {"ignore_range": True}])
    machine.put_setup()

    code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\again.txt")

    assert code == 0
    assert_installed(machine, product)
    log = log_text(machine, "again.txt")
    assert "Download starts over from its first byte" in log
    assert "The package starts over: it is unpacked once it has arrived" in log
    assert "Unpacking again from the checked package" in log


class _AskingProxy(http.server.BaseHTTPRequestHandler):
    """A forward proxy for loopback addresses that wants Basic sign-in as user:secret."""
    protocol_version = "HTTP/1.1"
    wanted = "Basic " + base64.b64encode(b"user:secret").decode()
    asked = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        self._forward()

    def do_POST(self):
        self._forward()

    def _forward(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0) or 0))
        _AskingProxy.asked.append(self.headers.get("Proxy-Authorization"))
        if self.headers.get("Proxy-Authorization") != self.wanted:
            answer = b"sign in"
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="test proxy"')
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)
            return
        assert self.path.startswith("http://127.0.0.1:"), self.path
        request = urllib.request.Request(self.path, data=body or None, method=self.command)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                status, content = reply.status, reply.read()
        except urllib.error.HTTPError as error:
            status, content = error.code, error.read()
        self.send_response(status)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)


def test_proxy_sign_in_in_a_silent_run(machine, test_host, product):
    (test_host.files / "tessaryn.dat").write_bytes(product.dat.read_bytes())
    (test_host.files / "tessaryn.pak").write_bytes(product.pak.read_bytes())
    proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _AskingProxy)
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    try:
        port = proxy.server_address[1]
        machine.wine("reg", "add", PROXY_KEY, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1",
                     "/f", check=True)
        machine.wine("reg", "add", PROXY_KEY, "/v", "ProxyServer", "/d", f"127.0.0.1:{port}",
                     "/f", check=True)
        machine.put_setup()
        code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\p.txt")
        assert code == EXIT_FAILURE
        log = log_text(machine, "p.txt")
        assert f"The proxy server 127.0.0.1:{port} requires a sign-in." in log
        assert _AskingProxy.asked and not machine.install_dir.exists()

        # Credentials the system holds for the proxy (here Wine's http_proxy) are sent, and the
        # run goes through.
        machine.wine("reg", "add", PROXY_KEY, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0",
                     "/f", check=True)
        machine.env["http_proxy"] = f"http://user:secret@127.0.0.1:{port}"
        code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\q.txt")
        assert code == 0, log_text(machine, "q.txt")[-3000:]
        assert _AskingProxy.wanted in _AskingProxy.asked
    finally:
        proxy.shutdown()


MIB = 1024 * 1024


# A source that cannot serve the signed file is refused as soon as that shows, before it writes
# past the signed size or sends the rest, and no further try asks it again: the mirror installs.
@pytest.mark.parametrize("fault, flip", [
    ({"extra": 8 * MIB}, False),                        # announces the package + 8 MiB
    ({"claim": -1}, False),                             # announces one byte short of it
    ({"extra": 8 * MIB, "unannounced": True}, False),   # runs on past it unannounced
    ({"endless": True}, False),                         # never ends
    ({"trickle": [65536, 0.03]}, True),                 # block 0 fails its hash
], ids=["announced-longer", "announced-shorter", "longer", "endless", "bad-block-0"])
def test_a_source_serving_another_file_is_left_for_the_mirror(machine, test_host, tmp_path,
                                                              fault, flip):
    with WebHost() as mirror:
        mirror_url = mirror.base_url + "/m/tessaryn.pak"
        product = make_product(tmp_path / "m", files={"data/big.bin": os.urandom(3 * MIB)},
                               settings={"mirrors": [mirror_url]})
        (test_host.files / "tessaryn.dat").write_bytes(product.dat.read_bytes())
        body = bytearray(product.pak.read_bytes())
        size = len(body)
        if flip:
            body[100] ^= 0x01
        if fault.get("claim") == -1:
            fault = {"claim": size - 1}
        test_host.set_fault_file("/installers/tessaryn.pak", bytes(body), [fault] * 5)
        serve_package(mirror, "/m/tessaryn.pak", product, [])
        machine.put_setup()

        code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\w.txt",
                                 timeout=150)

        log = log_text(machine, "w.txt")
        assert code == 0, log[-3000:]
        assert_installed(machine, product)
        assert f"Download from source 1 ({mirror_url}) complete" in log
        primary = test_host.fault_figures("/installers/tessaryn.pak")
        assert primary["requests"] == 1, log[-3000:]
        # Nothing past the signed size was written: the work copy's bytes, as logged.
        taken = [int(n) for n in re.findall(r"tessaryn\.pak: HTTP 200, (\d+) bytes", log)]
        assert taken and max(taken) <= size, taken
        if flip:
            assert "INVALID (block 0 of" in log, log[-3000:]
            assert primary["sent"] < size // 2, primary


# A settings file is held to 16 MiB however it comes: announced longer it is refused unread,
# running on unannounced it is cut there.
@pytest.mark.parametrize("fault", [{"extra": 48 * MIB}, {"extra": 48 * MIB, "unannounced": True}],
                         ids=["announced", "unannounced"])
def test_an_oversized_settings_download_is_cut_at_its_limit(machine, test_host, product, fault):
    test_host.set_fault_file("/installers/tessaryn.dat", product.dat.read_bytes(), [fault] * 5)
    machine.put_setup()

    code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\s.txt")

    assert code == INVALID_DATA
    log = log_text(machine, "s.txt")
    assert "Message (Invalid data signature)" in log, log[-3000:]
    sent = test_host.fault_figures("/installers/tessaryn.dat")
    assert sent["requests"] == 1, sent
    taken = [int(n) for n in re.findall(r"tessaryn\.dat: HTTP 200, (\d+) bytes", log)]
    if "unannounced" in fault:
        # What the host sent beyond the cut lay in the two sockets' buffers.
        assert taken and 0 < taken[0] <= 16 * MIB and sent["sent"] < 32 * MIB, (taken, sent)
    else:
        # Nothing written; Wine reads an announced rest away unseen, so the host's count says
        # nothing here.
        assert taken == [0], taken


def test_a_trickling_try_is_cut_at_its_time_and_resumed(machine, test_host, product):
    (test_host.files / "tessaryn.dat").write_bytes(product.dat.read_bytes())
    size = product.pak.stat().st_size
    # 4 KiB/s: well above the stall rule, far below the rate a try must keep.
    serve_package(test_host, "/installers/tessaryn.pak", product, [{"trickle": [1024, 0.25]}])
    allowed = 20 + size / 32768
    assert size / 4096 > allowed + 30, size
    machine.put_setup()

    start = time.monotonic()
    code = machine.run_setup("/VERYSILENT", url_switch(test_host.base_url), r"/LOG=C:\t.txt")
    took = time.monotonic() - start

    log = log_text(machine, "t.txt")
    assert code == 0, log[-3000:]
    assert_installed(machine, product)
    assert "past its time" in log and "Connection lost. Retrying in 1 s (try 2 of 5)" in log
    assert took < allowed + 25, took
