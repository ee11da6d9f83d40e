#!/usr/bin/env python3
"""The stand-in under load, by hand (not part of `make bench`).

    bench/devcloud_load.py memory  [--devcloud PATH] [--rounds 3] [--clients 128] [--shape nested|text]
    bench/devcloud_load.py trickle [--devcloud PATH] [--clients 130] [--seconds 40]

memory:  rounds of concurrent bodies of 1 MiB minus one byte, nested 32 deep,
         sent to the sync login (no token needed); prints the server's peak
         RSS during the rounds and its RSS once they are over.
trickle: connections that each send one byte of a request head (half of
         them) or body (the other half) every 2.5 s; meanwhile a good request
         (a page, or a small body) every second; prints how long they took.

Each run starts its own stand-in on a free port with a temporary data directory.
"""

import argparse
import http.client
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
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
    parser.add_argument("scenario", choices=["memory", "trickle"])
    parser.add_argument("--devcloud", default=os.path.join(os.path.dirname(__file__), "..", "build", "tools",
                                                           "devcloud", "quillmere-devcloud"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--shape", choices=["nested", "text"], default="nested",
                        help="memory: arrays nested 32 deep, or one long text the server parses whole")
    parser.add_argument("--clients", type=int)
    parser.add_argument("--seconds", type=float, default=40)
    args = parser.parse_args()
    if args.scenario == "memory":
        args.clients = args.clients or 128
        memory(args)
    else:
        args.clients = args.clients or 130
        trickle(args)


if __name__ == "__main__":
    main()
