#!/usr/bin/env python3
"""The stand-in under load, by hand (not part of `make bench`).

    bench/devcloud_load.py memory  [--devcloud PATH] [--rounds 3] [--clients 128] [--shape nested|text]
    bench/devcloud_load.py trickle [--devcloud PATH] [--clients 130] [--seconds 40]
    bench/devcloud_load.py idle    [--devcloud PATH] [--clients 2000] [--seconds 20]
    bench/devcloud_load.py flood   [--devcloud PATH] [--clients 8] [--seconds 20]
    bench/devcloud_load.py deep    [--devcloud PATH] [--clients 16] [--rounds 1]

memory:  rounds of concurrent bodies of 1 MiB minus one byte, nested 32 deep,
         sent to the sync login (no token needed); prints the server's peak
         RSS during the rounds and its RSS once they are over.
trickle: connections that each send one byte of a request head (half of
         them) or body (the other half) every 2.5 s; meanwhile a good request
         (a page, or a small body) every second; prints how long they took.
idle:    silent connections (each opened again as soon as the server drops
         it); meanwhile a signed-in user's empty upload and a page, in turn,
         five times a second; prints how long they took (median, p95, max).
flood:   one signed-in user sends valid uploads of 10,000 changes from
         several connections at once (each waiting a second after a 503, as
         its Retry-After asks); meanwhile another user's empty upload
         five times a second; prints how long those took, and the flood's
         uploads per second.
deep:    uploads of about a million values nested 29 deep (8 MB) from
         several connections at once, by a signed-in user; prints the
         answers, the server's peak RSS (sampled from /proc, and VmHWM), and
         how long one upload alone takes.

Each run starts its own stand-in on a free port with a temporary data directory.
"""

import argparse
import http.client
import json
import os
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

LOGIN = "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login"


def start(devcloud):
    data = tempfile.TemporaryDirectory()
    proc = subprocess.Popen([devcloud, "--port", "0", "--data", data.name], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline().strip()
    if not line.startswith("listening on http://127.0.0.1:"):
        proc.kill()
        sys.exit("the stand-in did not start: " + line)
    return proc, int(line.rsplit(":", 1)[1]), data


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def nested_body(size=1024 * 1024 - 1, depth=32):
    head = "[" * (depth - 1)
    tail = "]" * (depth - 1)
    fill = size - len(head) - len(tail)
    units = (fill - 2) // 3  # "[]," each, the last without its comma
    inner = ",".join(["[]"] * units)
    inner += " " * (fill - len(inner))
    body = head + inner + tail
    assert len(body) == size
    return body.encode()


def text_body(size=1024 * 1024 - 1):
    head, tail = '{"token": "', '"}'
    return (head + "a" * (size - len(head) - len(tail)) + tail).encode()


def post(port, body, timeout=60):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("POST", LOGIN, body=body, headers={"Content-Type": "application/json"})
        answer = conn.getresponse()
        answer.read()
        return answer.status
    except OSError as error:
        return type(error).__name__
    finally:
        conn.close()


APP = "quillmere-dev"
API_KEY = "AIzaSyQuillmereDevCloudLocalKey00000000"
CLIENT_ID = "000000000000-quillmeredev.apps.googleusercontent.com"
REDIRECT = "com.googleusercontent.apps.000000000000-quillmeredev:/oauthredirect"
VERIFIER = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"
CHALLENGE = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"


def call(port, method, path, body=None, headers=None, timeout=60):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        answer = conn.getresponse()
        return answer.status, answer.getheader("Location"), answer.read()
    finally:
        conn.close()


def sign_in(port, sub, email):
    """A user of the sync service: (access token, partition)."""
    call(port, "POST", "/__control/next-user", json.dumps({"sub": sub, "email": email}).encode(),
         {"Content-Type": "application/json"})
    query = urllib.parse.urlencode({"response_type": "code", "client_id": CLIENT_ID, "redirect_uri": REDIRECT,
                                    "scope": "openid email profile", "code_challenge": CHALLENGE,
                                    "code_challenge_method": "S256"})
    _, location, _ = call(port, "GET", "/o/oauth2/v2/auth?" + query)
    code = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)["code"][0]
    form = urllib.parse.urlencode({"grant_type": "authorization_code", "code": code, "redirect_uri": REDIRECT,
                                   "client_id": CLIENT_ID, "code_verifier": VERIFIER}).encode()
    _, _, tokens = call(port, "POST", "/token", form, {"Content-Type": "application/x-www-form-urlencoded"})
    idp = {"postBody": "id_token=" + json.loads(tokens)["id_token"] + "&providerId=google.com",
           "requestUri": "http://localhost", "returnSecureToken": True}
    _, _, signed = call(port, "POST", "/identitytoolkit/v1/accounts:signInWithIdp?key=" + API_KEY,
                        json.dumps(idp).encode(), {"Content-Type": "application/json"})
    status, _, login = call(port, "POST", LOGIN, json.dumps({"token": json.loads(signed)["idToken"]}).encode(),
                            {"Content-Type": "application/json"})
    if status != 200:
        sys.exit(f"sync login failed: {status} {login[:200]}")
    return json.loads(login)["access_token"], email


def upload(port, user, body, timeout=120):
    token, partition = user
    path = f"/api/sync/v1/app/{APP}/changes?partition=" + urllib.parse.quote(partition)
    try:
        status, _, _ = call(port, "POST", path, body, {"Content-Type": "application/json",
                                                       "Authorization": "Bearer " + token}, timeout)
        return status
    except OSError as error:
        return type(error).__name__


def changes_body(count, client="flood", start=0):
    changes = []
    for i in range(count):
        key = f"{start + i:024x}"
        changes.append({"class": "QMTask", "op": "upsert", "key": key, "time": 1_700_000_000_000 + start + i,
                        "record": {"_id": key, "name": f"task {i}", "task_note": "a note " * 4, "order_id": i,
                                   "is_done": False, "project_id": "p" * 24, "estimate_interval": 1500}})
    return json.dumps({"client": client, "changes": changes}).encode()


def deep_body(values=1_000_000, depth=29, size=8 * 1000 * 1000):
    """An upload the sync service parses whole: a list nested `depth` deep
    (with the upload's own object) holding pairs of [number] up to `values`
    values and about `size` bytes."""
    head = '{"client":"deep","changes":' + "[" * (depth - 1)
    tail = "]" * (depth - 1) + "}"
    units = (values - depth) // 2  # "[n]" is two values
    digits = max(1, (size - len(head) - len(tail)) // units - 3)
    unit = "[" + "1" * digits + "]"
    return (head + ",".join([unit] * units) + tail).encode()


def percentiles(took):
    took = sorted(took)
    p95 = took[min(len(took) - 1, int(len(took) * 0.95))]
    return f"median {statistics.median(took) * 1000:.0f} ms, p95 {p95 * 1000:.0f} ms, max {took[-1] * 1000:.0f} ms"


def timed_requests(port, user, seconds, pages=True, interval=0.2):
    """Another user's good requests, in turn an empty upload and a page: how long each took."""
    empty = json.dumps({"client": "other", "changes": []}).encode()
    took, failed = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        began = time.monotonic()
        try:
            if pages and len(took) % 2:
                status, _, _ = call(port, "GET", "/.well-known/openid-configuration", timeout=30)
            else:
                status = upload(port, user, empty, timeout=30)
            ok = status == 200
        except OSError:
            ok = False
        if ok:
            took.append(time.monotonic() - began)
        else:
            failed += 1
        time.sleep(interval)
    return took, failed


def silent_connections(port, count, stop, opened):
    """`count` connections that never send a byte, each opened again when the server drops it."""
    selector = selectors.DefaultSelector()

    def connect():
        sock = socket.socket()
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", port))
        selector.register(sock, selectors.EVENT_READ)
        opened[0] += 1

    for _ in range(count):
        connect()
    while not stop.is_set():
        for key, _ in selector.select(0.1):
            sock = key.fileobj
            try:
                data = sock.recv(4096)
            except OSError:
                data = b""
            if not data:
                selector.unregister(sock)
                sock.close()
                connect()
    for key in list(selector.get_map().values()):
        key.fileobj.close()


def idle(args):
    proc, port, data = start(args.devcloud)
    try:
        user = sign_in(port, "200000000000000000002", "other.user@example.com")
        alone, _ = timed_requests(port, user, 3)
        stop = threading.Event()
        opened = [0]
        holder = threading.Thread(target=silent_connections, args=(port, args.clients, stop, opened))
        holder.start()
        time.sleep(3)  # every silent connection is open by now
        took, failed = timed_requests(port, user, args.seconds)
        stop.set()
        holder.join()
        print(f"alone: {percentiles(alone)}")
        print(f"beside {args.clients} silent connections ({opened[0]} opened in all): {len(took)} answered, "
              f"{failed} failed; {percentiles(took)}")
        print(f"threads of the stand-in: {len(os.listdir(f'/proc/{proc.pid}/task'))}")
    finally:
        proc.terminate()
        proc.wait()
        data.cleanup()


def flood(args):
    proc, port, data = start(args.devcloud)
    try:
        flooder = sign_in(port, "100000000000000000003", "flood.user@example.com")
        other = sign_in(port, "200000000000000000002", "other.user@example.com")
        alone, _ = timed_requests(port, other, 3, pages=False)
        bodies = [changes_body(10_000, start=i * 10_000) for i in range(args.clients)]
        stop = threading.Event()
        sent = []

        def send(index):
            while not stop.is_set():
                sent.append(upload(port, flooder, bodies[index]))
                if sent[-1] == 503:
                    stop.wait(1)  # Retry-After, as a client waits

        threads = [threading.Thread(target=send, args=(i,)) for i in range(args.clients)]
        began = time.monotonic()
        for thread in threads:
            thread.start()
        time.sleep(1)
        took, failed = timed_requests(port, other, args.seconds, pages=False)
        stop.set()
        for thread in threads:
            thread.join()
        elapsed = time.monotonic() - began
        counts = {s: sent.count(s) for s in set(sent)}
        print(f"alone: {percentiles(alone)}")
        print(f"flood of {args.clients} connections: answers {counts}, {len(sent) / elapsed:.1f} uploads/s")
        print(f"another user's empty upload meanwhile: {len(took)} answered, {failed} failed; {percentiles(took)}")
    finally:
        proc.terminate()
        proc.wait()
        data.cleanup()


def deep(args):
    proc, port, data = start(args.devcloud)
    try:
        user = sign_in(port, "200000000000000000002", "deep.user@example.com")
        body = deep_body()
        print(f"body: {len(body) / 1e6:.1f} MB")
        began = time.monotonic()
        status = upload(port, user, body)
        print(f"one upload alone: {status} in {(time.monotonic() - began) * 1000:.0f} ms, "
              f"peak rss {rss_kib(proc.pid, 'VmHWM') / 1024:.0f} MiB")
        time.sleep(2)
        peak = 0
        sampling = True

        def sample():
            nonlocal peak
            while sampling:
                peak = max(peak, rss_kib(proc.pid))
                time.sleep(0.01)

        sampler = threading.Thread(target=sample)
        sampler.start()
        start_rss = rss_kib(proc.pid)
        began = time.monotonic()
        for round_ in range(args.rounds):
            with ThreadPoolExecutor(args.clients) as pool:
                statuses = list(pool.map(lambda _: upload(port, user, body), range(args.clients)))
            counts = {s: statuses.count(s) for s in set(statuses)}
            print(f"round {round_ + 1} of {args.clients} at once: answers {counts}")
        elapsed = time.monotonic() - began
        time.sleep(2)
        sampling = False
        sampler.join()
        print(f"rss before: {start_rss / 1024:.0f} MiB")
        print(f"peak rss: {peak / 1024:.0f} MiB sampled, VmHWM {rss_kib(proc.pid, 'VmHWM') / 1024:.0f} MiB")
        print(f"rss after: {rss_kib(proc.pid) / 1024:.0f} MiB")
        print(f"rounds took: {elapsed:.1f} s")
    finally:
        proc.terminate()
        proc.wait()
        data.cleanup()


def memory(args):
    proc, port, data = start(args.devcloud)
    try:
        body = nested_body() if args.shape == "nested" else text_body()
        peak = 0
        sampling = True

        def sample():
            nonlocal peak
            while sampling:
                peak = max(peak, rss_kib(proc.pid))
                time.sleep(0.01)

        sampler = threading.Thread(target=sample)
        sampler.start()
        start_rss = rss_kib(proc.pid)
        began = time.monotonic()
        for round_ in range(args.rounds):
            with ThreadPoolExecutor(args.clients) as pool:
                statuses = list(pool.map(lambda _: post(port, body), range(args.clients)))
            counts = {s: statuses.count(s) for s in set(statuses)}
            print(f"round {round_ + 1}: answers {counts}")
        elapsed = time.monotonic() - began
        time.sleep(2)
        sampling = False
        sampler.join()
        print(f"rss at start: {start_rss / 1024:.0f} MiB")
        print(f"peak rss: {max(peak, rss_kib(proc.pid, 'VmHWM')) / 1024:.0f} MiB")
        print(f"rss after: {rss_kib(proc.pid) / 1024:.0f} MiB")
        print(f"rounds took: {elapsed:.1f} s")
    finally:
        proc.terminate()
        proc.wait()
        data.cleanup()


def trickle(args):
    proc, port, data = start(args.devcloud)
    stop = threading.Event()

    def trickler(index):
        # Head tricklers never finish the head; body tricklers send a whole
        # head and then the body a byte at a time. Each reconnects when cut.
        while not stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", port))
                if index % 2:
                    payload = b"POST " + LOGIN.encode() + b" HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100000
                else:
                    sock.sendall(b"POST " + LOGIN.encode() + b" HTTP/1.1\r\nHost: x\r\n"
                                 b"Content-Type: application/json\r\nContent-Length: 1048575\r\n\r\n")
                    payload = b"[" * 1048575
                for byte in payload:
                    sock.sendall(bytes([byte]))
                    if stop.wait(2.5):
                        break
            except OSError:
                pass
            finally:
                sock.close()

    threads = [threading.Thread(target=trickler, args=(i,), daemon=True) for i in range(args.clients)]
    for thread in threads:
        thread.start()
    time.sleep(3)  # every trickler has connected and sent its first bytes
    took = []
    failed = 0
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        began = time.monotonic()
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=15)
        try:
            # In turn a page and a small body (a sync login with a token it refuses).
            if len(took) % 2:
                conn.request("POST", LOGIN, body=b'{"token": "not-a-token"}', headers={"Content-Type": "application/json"})
                expected = 401
            else:
                conn.request("GET", "/.well-known/openid-configuration")
                expected = 200
            answer = conn.getresponse()
            answer.read()
            ok = answer.status == expected
        except OSError:
            ok = False
        finally:
            conn.close()
        if ok:
            took.append(time.monotonic() - began)
        else:
            failed += 1
        time.sleep(1)
    stop.set()
    print(f"good requests: {len(took)} answered, {failed} failed or timed out (15 s)")
    if took:
        print(f"answered in: median {statistics.median(took) * 1000:.0f} ms, max {max(took) * 1000:.0f} ms")
    print(f"threads of the stand-in: {len(os.listdir(f'/proc/{proc.pid}/task'))}")
    proc.terminate()
    proc.wait()
    data.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=["memory", "trickle", "idle", "flood", "deep"])
    parser.add_argument("--devcloud", default=os.path.join(os.path.dirname(__file__), "..", "build", "tools",
                                                           "devcloud", "quillmere-devcloud"))
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--shape", choices=["nested", "text"], default="nested",
                        help="memory: arrays nested 32 deep, or one long text the server parses whole")
    parser.add_argument("--clients", type=int)
    parser.add_argument("--seconds", type=float)
    args = parser.parse_args()
    clients = {"memory": 128, "trickle": 130, "idle": 2000, "flood": 8, "deep": 16}
    args.clients = args.clients or clients[args.scenario]
    args.rounds = args.rounds or (1 if args.scenario == "deep" else 3)
    args.seconds = args.seconds or (40 if args.scenario == "trickle" else 20)
    {"memory": memory, "trickle": trickle, "idle": idle, "flood": flood, "deep": deep}[args.scenario](args)


if __name__ == "__main__":
    main()
