#!/usr/bin/env python3
"""Probes a zbdatacentre program against clients that hold its connections
and against oversized bodies, on 127.0.0.1, and prints its figures as
"name: value unit" lines.

  probe_front.py [--bin build/bin/zbdatacentre] [--seconds 30] [--idle 200] [--slow 40] [--bodies 60]

Steps, each bounded in time:
  1. the data folder's and the data file's modes;
  2. while --idle connections that never send a byte, --slow clients that
     send a byte a second and --bodies clients that send a whole POST head and
     then trickle its body (half of them a short body, half a long one) a byte
     every 0.1 s are held open (each one the server closes is opened again at
     once), another client sends ordinary requests for --seconds,
     plain and TLS in turn: the share of them answered 200 within 5 s;
  3. a chunked POST of up to 400 MB: its answer and the server's peak
     resident size;
  4. 64 ordinary 7 MB posts from 8 clients: the resident size after them.
The server is stopped at the end, whatever happened.
"""
import argparse
import http.client
import os
import re
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.1"
QUERY = "/service?command=unsupp&client=soft&language=0409"


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def connect(port, timeout=5.0):
    s = socket.create_connection((HOST, port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


class Holders(threading.Thread):
    """Idle and trickling connections, opened again whenever one is closed."""

    def __init__(self, port, idle, slow, bodies=0):
        super().__init__(daemon=True)
        self.port, self.idle, self.slow, self.bodies = port, idle, slow, bodies
        self.body_count = 0
        self.stop = threading.Event()
        self.reopened = 0
        self.trickle = b"GET /service?command=unsupp&client=soft&language=0409 HTTP/1.1\r\nHost: x\r\n" * 8

    def open(self, kind):
        try:
            s = connect(self.port)
            if kind == "body":
                self.body_count += 1
                length = b"1000" if self.body_count % 2 else b"1000000"
                s.sendall(b"POST /service HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
                          b"\r\nContent-Length: " + length + b"\r\n\r\ncommand=unsupp&")
            s.setblocking(False)
            return [s, kind, 0]
        except OSError:
            return None

    def run(self):
        conns = [c for c in (self.open("idle") for _ in range(self.idle)) if c]
        conns += [c for c in (self.open("slow") for _ in range(self.slow)) if c]
        conns += [c for c in (self.open("body") for _ in range(self.bodies)) if c]
        next_byte = time.monotonic()
        next_drip = time.monotonic()
        while not self.stop.is_set():
            readable, _, _ = select.select([c[0] for c in conns], [], [], 0.05)
            dead = set()
            for s in readable:
                try:
                    if not s.recv(4096):
                        dead.add(s)
                except OSError:
                    dead.add(s)
            if time.monotonic() >= next_byte:
                next_byte += 1.0
                for c in conns:
                    if c[1] == "slow" and c[0] not in dead:
                        try:
                            c[0].send(self.trickle[c[2] % len(self.trickle):][:1])
                            c[2] += 1
                        except OSError:
                            dead.add(c[0])
            if time.monotonic() >= next_drip:
                next_drip += 0.1
                for c in conns:
                    if c[1] == "body" and c[0] not in dead:
                        try:
                            c[0].send(b"x")
                        except OSError:
                            dead.add(c[0])
            if dead:
                kept = []
                for c in conns:
                    if c[0] in dead:
                        c[0].close()
                        again = self.open(c[1])
                        self.reopened += 1
                        if again:
                            kept.append(again)
                    else:
                        kept.append(c)
                conns = kept
        for c in conns:
            c[0].close()


def ordinary_request(port, tls=None):
    try:
        if tls:
            c = http.client.HTTPSConnection(HOST, port, timeout=5, context=tls)
        else:
            c = http.client.HTTPConnection(HOST, port, timeout=5)
        c.request("GET", QUERY)
        r = c.getresponse()
        r.read()
        c.close()
        return r.status == 200
    except (OSError, http.client.HTTPException):
        return False


def chunked_post(port, pid, total, deadline):
    """Sends a chunked body of up to total bytes; answers (status line, bytes sent, peak RSS kB)."""
    s = connect(port, timeout=5)
    s.sendall(b"POST /service HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
              b"Content-Type: application/x-www-form-urlencoded\r\n\r\n")
    piece = b"command=unsupp&data=" + b"x" * (65536 - 20)
    chunk = b"%x\r\n" % len(piece) + piece + b"\r\n"
    sent = 0
    answer = b""
    peak = 0
    try:
        while sent < total and time.monotonic() < deadline:
            _, writable, _ = select.select([], [s], [], 1.0)
            readable, _, _ = select.select([s], [], [], 0)
            if readable:
                break
            if writable:
                s.sendall(chunk)
                sent += len(piece)
            if sent % (16 << 20) < len(piece):
                peak = max(peak, status_kb(pid, "VmRSS"))
        if sent >= total:
            s.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    s.settimeout(5)
    try:
        while b"\r\n" not in answer:
            data = s.recv(4096)
            if not data:
                break
            answer += data
    except OSError:
        pass
    s.close()
    return answer.split(b"\r\n")[0].decode(errors="replace"), sent, max(peak, status_kb(pid, "VmRSS"))


def large_posts(port, count, size, clients):
    body = b"command=unsupp&client=soft&language=0409&data=" + b"y" * size
    ok = [0]
    lock = threading.Lock()

    def worker(n):
        for _ in range(n):
            try:
                c = http.client.HTTPConnection(HOST, port, timeout=30)
                c.request("POST", "/service", body, {"Content-Type": "application/x-www-form-urlencoded"})
                r = c.getresponse()
                r.read()
                c.close()
                if r.status == 200:
                    with lock:
                        ok[0] += 1
            except (OSError, http.client.HTTPException):
                pass

    threads = [threading.Thread(target=worker, args=(count // clients,)) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    return ok[0]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "bin", "zbdatacentre"))
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--idle", type=int, default=200)
    ap.add_argument("--slow", type=int, default=40)
    ap.add_argument("--bodies", type=int, default=60)
    ap.add_argument("--chunked-mb", type=int, default=400)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="zbdc-probe-")
    data = os.path.join(work, "data")
    certs = os.path.join(work, "certs")
    subprocess.run([args.bin, "--make-cert", certs], check=True, timeout=60)
    tls = ssl.create_default_context(cafile=os.path.join(certs, "ca.pem"))
    old = os.umask(0o022)
    server = subprocess.Popen([args.bin, "--port", "0", "--data", data, "--demo",
                               "--cert", os.path.join(certs, "datacentre.crt"),
                               "--key", os.path.join(certs, "datacentre.key")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    os.umask(old)
    try:
        ready, _, _ = select.select([server.stdout], [], [], 15)
        line = server.stdout.readline().decode() if ready else ""
        m = re.search(r":(\d+)/service", line)
        if not m:
            print("probe: the data centre did not start:", line.strip(), file=sys.stderr)
            return 1
        port = int(m.group(1))
        pid = server.pid
        print(f"data_folder_mode: {os.stat(data).st_mode & 0o777:o} octal")
        print(f"data_file_mode: {os.stat(os.path.join(data, 'datacentre.db')).st_mode & 0o777:o} octal")
        print(f"rss_at_start: {status_kb(pid, 'VmRSS') // 1024} MB")

        holders = Holders(port, args.idle, args.slow, args.bodies)
        holders.start()
        time.sleep(2)  # every holder connected
        tried = [0, 0]
        served = [0, 0]
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            kind = (tried[0] + tried[1]) % 2
            tried[kind] += 1
            served[kind] += ordinary_request(port, tls if kind else None)
            time.sleep(0.25)
        holders.stop.set()
        holders.join(10)
        print(f"held_connections: {args.idle} idle + {args.slow} slow + {args.bodies} trickling bodies")
        print(f"held_reopened: {holders.reopened} connections")
        print(f"ordinary_requests: {tried[0]} plain + {tried[1]} tls requests")
        print(f"ordinary_served: {100.0 * sum(served) / max(sum(tried), 1):.1f} %")
        print(f"ordinary_served_tls: {100.0 * served[1] / max(tried[1], 1):.1f} %")

        status, sent, peak = chunked_post(port, pid, args.chunked_mb << 20, time.monotonic() + 60)
        print(f"chunked_post_answer: {status or '(none)'}")
        print(f"chunked_post_sent: {sent >> 20} MB")
        print(f"chunked_post_peak_rss: {peak // 1024} MB")

        ok = large_posts(port, 64, 7 << 20, 8)
        time.sleep(1)
        print(f"large_posts_served: {ok} of 64")
        print(f"rss_after_large_posts: {status_kb(pid, 'VmRSS') // 1024} MB")
        print(f"peak_rss: {status_kb(pid, 'VmHWM') // 1024} MB")
        return 0
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
