#!/usr/bin/env python3
"""A UCI engine that misbehaves on its first search in the way its argument names:
illegal, null, malformed, crash, hang or slow (answers after 0.6 s). It only
ever plays white's first move of a game from the initial position."""
import sys
import time

mode = sys.argv[1]
for line in sys.stdin:
    words = line.split()
    if words == ["uci"]:
        print("id name Fake", flush=True)
        print("uciok", flush=True)
    elif words == ["isready"]:
        print("readyok", flush=True)
    elif words == ["quit"]:
        break
    elif words[:1] == ["go"]:
        answer = "bestmove g1f3"
        if mode == "illegal":
            answer = "bestmove e2e5"
        elif mode == "null":
            answer = "bestmove NULL"
        elif mode == "malformed":
            answer = "bestmove"
        elif mode == "crash":
            sys.exit(3)
        elif mode == "hang":
            time.sleep(30)
        elif mode == "slow":
            time.sleep(0.6)
        print("info depth 1 score cp 0", flush=True)
        print(answer, flush=True)
