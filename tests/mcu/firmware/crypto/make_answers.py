#!/usr/bin/env python3
"""Writes answers.h: the known answers of the crypto benchmark program (main.c), from Python's hashlib
and integers, on the same inputs main.c makes with its generator."""
import hashlib
import os

MP_WORDS = 32
state = 1


def lcg():
    global state
    state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
    return state


def number(words):
    return sum(lcg() << (32 * i) for i in range(words))


message = bytes(lcg() >> 24 for _ in range(16 * 1024))
a = number(2 * MP_WORDS)
b = number(2 * MP_WORDS)
m = number(MP_WORDS) | 1 | (1 << (32 * MP_WORDS - 1))
base = number(MP_WORDS) & ~(1 << (32 * MP_WORDS - 1))
exponent = number(MP_WORDS)

answers = {
    "SHA256_ABC": hashlib.sha256(b"abc").hexdigest(),
    "SHA512_ABC": hashlib.sha512(b"abc").hexdigest(),
    "SHA256_MSG": hashlib.sha256(message).hexdigest(),
    "SHA512_MSG": hashlib.sha512(message).hexdigest(),
    "PRODUCT": hashlib.sha256((a * b).to_bytes(16 * MP_WORDS, "big")).hexdigest(),
    "POWER": pow(base, exponent, m).to_bytes(4 * MP_WORDS, "big").hex(),
}
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "answers.h"), "w") as out:
    out.write("/* Made by make_answers.py. */\n")
    for name, value in answers.items():
        out.write(f'#define ANSWER_{name} "{value}"\n')
