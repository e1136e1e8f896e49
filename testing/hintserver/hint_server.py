#!/usr/bin/env python3
"""A real Socket.IO server for the hint-channel tests.

Listens on 127.0.0.1, port 0, at "ws/quivels" and prints JSON lines to stdout:
  {"port": N}                                   once, when it listens
  {"handshake": {"path", "query", "headers"}}   every upgrade request, also refused ones
  {"connect": {"sid", "quivelId"}}              a socket joined "/"
  {"disconnect": {"sid"}}                       a socket left
  {"done": "<cmd>"}                             a command from stdin was carried out
Commands, one JSON object a line on stdin:
  {"cmd": "emit", "quivelId": q, "event": name, "items": [...]}   to every socket of q
  {"cmd": "refuse", "on": bool}              answer joins with CONNECT_ERROR
  {"cmd": "requireToken", "token": t|null}   answer upgrades with 401 unless "Bearer t"
  {"cmd": "disconnectAll"}
  {"cmd": "stop"}
Usage: hint_server.py PING_INTERVAL_S PING_TIMEOUT_S
"""

import asyncio
import json
import sys

import socketio
from aiohttp import web


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


class State:
    refuse = False
    token = None
    quivel_of = {}  # sid -> quivel id


def make_app(ping_interval, ping_timeout):
    state = State()
    sio = socketio.AsyncServer(async_mode="aiohttp", cors_allowed_origins="*",
                               ping_interval=ping_interval, ping_timeout=ping_timeout)

    @web.middleware
    async def handshakes(request, handler):
        if request.path.startswith("/ws/quivels"):
            out({"handshake": {"path": request.path,
                               "query": dict(request.query),
                               "headers": dict(request.headers)}})
            if state.token is not None and request.headers.get("Authorization") != "Bearer " + state.token:
                return web.Response(status=401, text="unauthorized")
        return await handler(request)

    app = web.Application(middlewares=[handshakes])
    sio.attach(app, socketio_path="ws/quivels")

    @sio.event
    async def connect(sid, environ):
        if state.refuse:
            raise socketio.exceptions.ConnectionRefusedError("refused by test")
        quivel = environ["aiohttp.request"].query.get("quivelId", "")
        state.quivel_of[sid] = quivel
        sio.enter_room(sid, quivel)
        out({"connect": {"sid": sid, "quivelId": quivel}})

    @sio.event
    async def disconnect(sid):
        state.quivel_of.pop(sid, None)
        out({"disconnect": {"sid": sid}})

    async def run_command(cmd):
        kind = cmd.get("cmd")
        if kind == "emit":
            items = cmd.get("items", [])
            data = tuple(items) if len(items) != 1 else items[0]
            if not items:
                data = None
            await sio.emit(cmd["event"], data, room=cmd["quivelId"])
        elif kind == "refuse":
            state.refuse = bool(cmd["on"])
        elif kind == "requireToken":
            state.token = cmd.get("token")
        elif kind == "disconnectAll":
            for sid in list(state.quivel_of):
                await sio.disconnect(sid)
        out({"done": kind})
        return kind != "stop"

    return app, run_command


async def main():
    ping_interval = float(sys.argv[1]) if len(sys.argv) > 1 else 25
    ping_timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    app, run_command = make_app(ping_interval, ping_timeout)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    out({"port": site._server.sockets[0].getsockname()[1]})
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        line = line.strip()
        if line and not await run_command(json.loads(line)):
            break
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
