#!/usr/bin/env python3
"""A customer's push server for tests and the demo, on the loopback.

    push_peer.py MODE PORT DIR

Listens on 127.0.0.1:PORT, one connection at a time, and writes the raw
bytes of each request it receives to DIR/request-N (N from 1), then answers
as MODE says:

    http-200     "HTTP/1.1 200 OK", an empty body
    http-404     "HTTP/1.1 404 Not Found"
    non-http     the line "hello there" and an empty line
    close        closes as soon as the request is read, answering nothing
    silent       reads the request and never answers (until the peer goes)
    tcp-ok       "OK"
    tcp-error    "ERROR"
    http-picky   "404 Not Found" for a request that holds "poison", else 200
    http-slow    "HTTP/1.1 200 OK" a tenth of a second after the request

A request is complete once its head and the number of bytes its
Content-Length (HTTP) or Data-Length (TCP, two more than the data) names
have arrived. DIR/ready appears once it listens. A client that dies
mid-request or before its answer ends nothing. It stops on SIGTERM.
"""
import os
import re
import socket
import sys
import time

REPLIES = {
    "http-200": b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
    "http-404": b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
    "non-http": b"hello there\r\n\r\n",
    "tcp-ok": b"OK",
    "tcp-error": b"ERROR",
    "http-picky": b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
    "http-slow": b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
    "close": None,
    "silent": None,
}


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"Content-Length: (\d+)", head)
    if m:
        want = int(m.group(1))
    else:
        m = re.search(rb"Data-Length: (\d+)", head)
        want = int(m.group(1)) - 2 if m else 0
    while len(body) < want:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def main():
    mode, port, directory = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode not in REPLIES:
        sys.exit("push_peer.py: unknown mode " + mode)
    os.makedirs(directory, exist_ok=True)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    open(os.path.join(directory, "ready"), "w").close()
    count = 0
    while True:
        conn, _ = server.accept()
        with conn:
            try:
                request = read_request(conn)
            except OSError:  # the client died mid-request
                request = b""
            count += 1
            path = os.path.join(directory, "request-%d" % count)
            with open(path + ".part", "wb") as out:
                out.write(request)
            os.rename(path + ".part", path)
            try:
                answer(conn, mode, request)
            except OSError:  # the client is gone before its answer
                pass


def answer(conn, mode, request):
    if mode == "http-slow":
        time.sleep(0.1)
    if mode == "http-picky" and b"poison" in request:
        conn.sendall(REPLIES["http-404"])
    elif REPLIES[mode] is not None:
        conn.sendall(REPLIES[mode])
    elif mode == "silent":
        while conn.recv(65536):
            pass

if __name__ == "__main__":
    main()
