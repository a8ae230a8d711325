"""A link with a real round trip in front of a loopback server, for benchmarks.

Loopback answers in 0.05 ms and moves gigabytes a second; users fetch over the internet, where
every new connection costs a round trip for its handshake, every request another, and a fresh
connection starts slow. This relay gives each connection what such a link would:

- a round trip: data in either direction arrives half a round trip after it was sent, and a new
  connection carries nothing before one round trip has passed (the handshake);
- a rate: per connection (each has a bottleneck of its own), or shared by every connection of
  the relay (a user's line: parallel connections then only share it);
- slow start: a connection may have 10 segments in flight in its first round trip, twice as many
  in each next one, until the rate is the limit; a connection idle for longer than its
  retransmission time-out starts slow again, as Linux does by default;
- optionally, loss: each segment is lost with the given probability, which costs the stream a
  retransmission time-out and halves its window (growing again by one segment a round trip).

It counts the connections it accepted and the requests it saw go to the server, so that a
benchmark can say what a tool asked of the server.

    relay = LinkRelay(target_port=8080, rtt=0.040, rate=100e6 / 8)
    relay.start()            # on a thread of its own; relay.port is where clients connect
    ...
    relay.counts()           # {"connections": 3, "requests": 17}
    relay.stop()

Run as a program it relays until stopped:
    link_relay.py --target 8080 --rtt-ms 40 --mbit 100 [--loss 0.5] [--port 9090]
"""

import argparse
import asyncio
import random
import socket
import threading
import time

SEGMENT = 1460  # bytes of payload in one TCP segment on an Ethernet path
INITIAL_WINDOW = 10 * SEGMENT  # Linux's initial congestion window
CHUNK = 16 * 1024  # bytes read at once; small next to a window, large enough to be cheap
QUEUED_CHUNKS = 64  # chunks in flight through the relay per direction (bounds its memory)
MIN_RTO = 0.2  # seconds: Linux's least retransmission time-out


class Bottleneck:
    """The slowest hop of a path: it sends one chunk at a time, at its rate. It keeps the spells
    it is busy with chunks already given to it, and a chunk that may leave earlier than a later
    one goes into the gap before it: a connection that waits for its window to open does not
    hold the line for the others."""

    def __init__(self):
        self.busy = []  # (start, end), in order and apart

    def reserve(self, now, earliest, duration):
        """When a chunk that may leave at `earliest` and takes `duration` goes out."""
        busy = self.busy
        while busy and busy[0][1] <= now:
            busy.pop(0)
        start = earliest
        place = len(busy)
        for index, (begin, end) in enumerate(busy):
            if end <= start:
                continue
            if begin >= start + duration:
                place = index
                break
            start = end
        busy.insert(place, (start, start + duration))
        return start


class _Direction:
    """One direction of one connection: when each chunk would arrive at the far end."""

    def __init__(self, rtt, rate, loss, slow_start, rng, bottleneck=None):
        self.rtt = rtt
        self.rate = rate
        self.loss = loss
        self.slow_start = slow_start
        self.rng = rng
        self.rto = max(MIN_RTO, 2 * rtt)
        # What the link can carry in one round trip: beyond it the rate is the limit.
        self.most = max(INITIAL_WINDOW, int(rate * rtt)) if rate else None
        self.window = INITIAL_WINDOW
        self.threshold = self.most
        self.round_start = None
        self.round_bytes = 0
        self.bottleneck = bottleneck or Bottleneck()
        self.last_sent = None

    def arrival(self, now, size):
        # A connection's own bytes leave in order.
        start = max(now, self.last_sent or 0.0)
        if self.slow_start and self.rtt > 0:
            if self.last_sent is not None and start - self.last_sent > self.rto:
                # Idle past the time-out: the window is no longer trusted.
                self.window = INITIAL_WINDOW
                self.round_start = None
            if self.round_start is None:
                self.round_start, self.round_bytes = start, 0
            if self.most is None or self.window < self.most:
                if self.round_bytes + size > self.window and self.round_bytes > 0:
                    # The window is full: the next bytes leave once the first ones are acknowledged.
                    self.round_start = max(start, self.round_start + self.rtt)
                    self.round_bytes = 0
                    if self.threshold is None or self.window < self.threshold:
                        self.window *= 2
                    else:
                        self.window += SEGMENT
                    if self.most is not None:
                        self.window = min(self.window, self.most)
                    start = max(start, self.round_start)
            self.round_bytes += size
        if self.loss > 0:
            segments = (size + SEGMENT - 1) // SEGMENT
            if any(self.rng.random() < self.loss for _ in range(segments)):
                # The lost segment holds back everything behind it until it is sent again.
                start += self.rto
                self.window = max(2 * SEGMENT, self.window // 2)
                self.threshold = self.window
        duration = size / self.rate if self.rate else 0.0
        start = self.bottleneck.reserve(now, start, duration)
        sent = start + duration
        self.last_sent = sent
        return sent + self.rtt / 2


class LinkRelay:
    def __init__(self, target_port, rtt=0.040, rate=100e6 / 8, loss=0.0, slow_start=True,
                 host="127.0.0.1", port=0, seed=1, shared=None):
        """`shared`: a Bottleneck that every connection's answers go through (several relays
        may share one); None gives each connection a rate of its own."""
        self.target = (host, target_port)
        self.host = host
        self.rtt = rtt
        self.rate = rate
        self.loss = loss
        self.slow_start = slow_start
        self.shared = shared
        self.rng = random.Random(seed)
        self._lock = threading.Lock()
        self._connections = 0
        self._requests = 0
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, port))
        self._listener.listen(512)
        self._listener.setblocking(False)
        self.port = self._listener.getsockname()[1]
        self._loop = None
        self._thread = None
        self._server = None

    def describe(self):
        text = f"{self.rtt * 1000:g} ms round trip"
        if self.rate:
            text += f", {self.rate * 8 / 1e6:g} Mbit/s"
            text += " shared by all connections" if self.shared else " per connection"
        text += ", slow start" if self.slow_start else ""
        if self.loss:
            text += f", {self.loss * 100:g} % loss"
        return text

    def counts(self):
        with self._lock:
            return {"connections": self._connections, "requests": self._requests}

    def reset_counts(self):
        with self._lock:
            self._connections = self._requests = 0

    def start(self):
        ready = threading.Event()

        def run():
            self._loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self._loop)
            self._server = self._loop.run_until_complete(
                asyncio.start_server(self._serve, sock=self._listener, limit=CHUNK * 4))
            ready.set()
            self._loop.run_forever()
            self._server.close()
            self._loop.run_until_complete(self._server.wait_closed())
            # Connections still open (a client that keeps them alive) end here, quietly.
            tasks = asyncio.all_tasks(self._loop)
            for task in tasks:
                task.cancel()
            self._loop.run_until_complete(asyncio.gather(*tasks, return_exceptions=True))
            self._loop.close()

        self._thread = threading.Thread(target=run, name="link-relay", daemon=True)
        self._thread.start()
        ready.wait()

    def stop(self):
        if self._loop is None:
            return
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(10)
        self._loop = None

    async def _serve(self, client_reader, client_writer):
        with self._lock:
            self._connections += 1
        try:
            # The handshake: nothing goes either way before a round trip has passed.
            await asyncio.sleep(self.rtt)
            server_reader, server_writer = await asyncio.open_connection(*self.target,
                                                                         limit=CHUNK * 4)
        except OSError:
            client_writer.close()
            return
        for writer in (client_writer, server_writer):
            sock = writer.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        up = _Direction(self.rtt, None, 0.0, False, self.rng)
        down = _Direction(self.rtt, self.rate, self.loss, self.slow_start, self.rng, self.shared)
        try:
            await asyncio.gather(
                self._pipe(client_reader, server_writer, up, count_requests=True),
                self._pipe(server_reader, client_writer, down, count_requests=False),
                return_exceptions=True)
        except asyncio.CancelledError:
            # The relay stops: the connection ends with it. (A connection's task that ends
            # cancelled makes asyncio's stream callback complain.)
            for writer in (client_writer, server_writer):
                writer.close()

    async def _pipe(self, reader, writer, direction, count_requests):
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue(QUEUED_CHUNKS)

        async def deliver():
            while True:
                item = await queue.get()
                if item is None:
                    break
                at, chunk = item
                wait = at - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(chunk)
                await writer.drain()

        delivering = loop.create_task(deliver())
        try:
            while True:
                chunk = await reader.read(CHUNK)
                if not chunk:
                    break
                if count_requests:
                    # Requests start a chunk of their own: clients wait for an answer before the
                    # next request on a connection, and none of them pipelines.
                    if chunk[:4] in (b"GET ", b"HEAD", b"POST"):
                        with self._lock:
                            self._requests += 1
                await queue.put((direction.arrival(loop.time(), len(chunk)), chunk))
        except (ConnectionError, OSError):
            pass
        except asyncio.CancelledError:
            delivering.cancel()
            writer.close()
            await asyncio.gather(delivering, return_exceptions=True)
            raise
        await queue.put(None)
        try:
            await delivering
            # The other side sees the end of the stream only after the last byte.
            writer.write_eof()
        except (ConnectionError, OSError, RuntimeError):
            writer.close()


def main():
    parser = argparse.ArgumentParser(description="relays 127.0.0.1 connections over a modelled link")
    parser.add_argument("--target", type=int, required=True, help="port of the server")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (default: any)")
    parser.add_argument("--rtt-ms", type=float, default=40)
    parser.add_argument("--mbit", type=float, default=100, help="rate per connection, 0: none")
    parser.add_argument("--loss", type=float, default=0, help="percent of segments lost")
    parser.add_argument("--no-slow-start", action="store_true")
    parser.add_argument("--shared", action="store_true",
                        help="one rate for all connections together, as a user's line")
    args = parser.parse_args()
    relay = LinkRelay(args.target, args.rtt_ms / 1000, args.mbit * 1e6 / 8 if args.mbit else None,
                      args.loss / 100, not args.no_slow_start, port=args.port,
                      shared=Bottleneck() if args.shared else None)
    relay.start()
    print(f"127.0.0.1:{relay.port} -> 127.0.0.1:{args.target}: {relay.describe()}", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        relay.stop()


if __name__ == "__main__":
    main()
