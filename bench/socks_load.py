#!/usr/bin/python3
"""The SOCKS benchmark's client and origin.

  socks_load.py origin PORT    answers "GET /small" with a 6-byte body and "GET /100m" with
                               100 MiB, each with Content-Length, then closes

SOCKS 5 connections per second: WORKERS processes, each with CONCURRENCY connections at a
time for SECONDS, every connection a SOCKS 5 CONNECT (no authentication) to 127.0.0.1:TARGET and
one "GET PATH HTTP/1.0" read to its end. Prints the completed connections per second and the
failures.

  socks_load.py PROXY_PORT TARGET_PORT PATH SECONDS WORKERS CONCURRENCY
"""
import asyncio
import multiprocessing
import struct
import sys
import time


async def one(proxy, target, path):
    reader, writer = await asyncio.open_connection("127.0.0.1", proxy)
    try:
        writer.write(b"\x05\x01\x00")
        if await reader.readexactly(2) != b"\x05\x00":
            return False
        writer.write(b"\x05\x01\x00\x01\x7f\x00\x00\x01" + struct.pack(">H", target))
        reply = await reader.readexactly(10)
        if reply[1] != 0:
            return False
        writer.write(b"GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" % path.encode())
        data = await reader.read()
        while data:
            more = await reader.read(65536)
            if not more:
                break
        return True
    finally:
        writer.close()


async def worker_loop(proxy, target, path, end, counts):
    while time.monotonic() < end:
        try:
            ok = await one(proxy, target, path)
        except (OSError, asyncio.IncompleteReadError):
            ok = False
        counts[0 if ok else 1] += 1


def worker(proxy, target, path, seconds, concurrency, queue):
    counts = [0, 0]

    async def main():
        end = time.monotonic() + seconds
        await asyncio.gather(*(worker_loop(proxy, target, path, end, counts) for _ in range(concurrency)))

    asyncio.run(main())
    queue.put(counts)


BIG = bytes(range(256)) * (100 * 1024 * 1024 // 256)


async def answer(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
        body = BIG if b" /100m " in head.split(b"\r\n", 1)[0] + b" " else b"small\n"
        writer.write(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body))
        view = memoryview(body)
        for at in range(0, len(view), 1 << 20):
            writer.write(view[at:at + (1 << 20)])
            await writer.drain()
    except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        pass
    finally:
        writer.close()


def origin(port):
    async def main():
        server = await asyncio.start_server(answer, "127.0.0.1", port, backlog=1024)
        async with server:
            await server.serve_forever()

    asyncio.run(main())


def run():
    if sys.argv[1] == "origin":
        origin(int(sys.argv[2]))
        return
    proxy, target, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    seconds, workers, concurrency = float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    queue = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=worker, args=(proxy, target, path, seconds, concurrency, queue))
             for _ in range(workers)]
    for p in procs:
        p.start()
    done = failed = 0
    for _ in procs:
        d, f = queue.get()
        done += d
        failed += f
    for p in procs:
        p.join()
    print("%.0f %d" % (done / seconds, failed))


run()
