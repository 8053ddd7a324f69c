#!/usr/bin/env python3
"""Lookups per second of each of kivod's offline language engines, and kivod's memory with the
WordNet database and the English parser loaded.

One client on one kept-alive connection sends each engine's inputs through its route (word
lookups, grammar analysis, tag classification, tag behaviors), twice: the first round is
cold (the first word lookup loads WordNet, the first grammar analysis the parser's dictionary,
each new word runs espeak-ng once), the second warm. The reference is GET /v1/auth/me on the
same connection: the cost of HTTP, the token check and the JSON answer alone. Memory is
kivod's resident set (and peak) after start, after the first word lookup, after the first
grammar analysis and at the end; the peak after start is the sign-in's password hash.

Usage: bench/engines.py [BUILD_DIR] [ROUNDS] [--json]   (default build/release, 3 rounds)
"""
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service  # noqa: E402

args = [a for a in sys.argv[1:] if a != "--json"]
as_json = "--json" in sys.argv[1:]
build = args[0] if args else "build/release"
rounds = max(2, int(args[1]) if len(args) > 1 else 3)

WORDS = """run bank light quickly ephemeral cat better set bass colour went ran mice children
house water take give make happy beautiful serendipity ubiquitous resilient thorough although
walk talk book table chair window garden river mountain ocean apple orange yellow purple
decide remember forget believe understand explain improve reduce increase measure
carefully rarely often seldom despite towards among between beneath""".split() + [
    "take off", "give up", "look after", "put up with", "get over", "break down"]
SENTENCES = [
    "If it rains tomorrow, we will stay at home.",
    "If I were rich, I would travel the world.",
    "If I had known, I would have helped.",
    "Had I known, I would have helped.",
    "Were I rich, I would travel.",
    "The letter was written by my grandmother.",
    "She said that she was tired.",
    "The man who lives next door is a doctor.",
    "I have lived here for ten years.",
    "By next year I will have finished my degree.",
    "She don't like apples.",
    "Despite of the rain, we went out.",
    "I look forward to hear from you.",
    "I used to play football.",
    "I wish I were taller.",
    "She made me laugh.",
    "I had my hair cut yesterday.",
    "I enjoy swimming in the sea.",
    "They was at the party last night.",
    "He is married with a teacher.",
    "I am student.",
    "You should see a doctor.",
    "Close the door, please.",
    "Where did you put my keys?",
    "The more you practise, the better you get.",
    "Not only did she win, but she also broke the record.",
    "It is the book that changed my life.",
    "I am used to getting up early.",
    "She has been working here since March.",
    "Although it was late, we kept talking about the project for hours.",
]
NOTES = [
    "working late again on the quarterly report",
    "went jogging along the river before breakfast",
    "meeting with the design team about the new logo",
    "buy apples, milk and bread",
    "call mum about the weekend trip to the mountains",
    "read two chapters of the history book",
    "dentist appointment on tuesday morning",
    "fix the leaking kitchen tap",
    "new vocabulary from the french lesson",
    "pay the electricity bill before friday",
    "team retrospective notes and action items",
    "swimming lessons for the kids start in may",
    "idea for a short story about a lighthouse keeper",
    "renew passport before the summer holiday",
    "cook pasta with tomatoes and basil tonight",
    "practise piano scales for twenty minutes",
    "review pull request from the backend team",
    "book train tickets to london",
    "yoga class cancelled this week",
    "plan the budget for next month",
]
TAGS = [("work", None), ("sport", "Track my running and gym sessions."), ("shopping", None),
        ("family", None), ("reading", None), ("health", None), ("home", None),
        ("french", "Explain the new words with examples."), ("finance", None),
        ("meeting", None), ("writing", None), ("travel", None), ("cooking", None),
        ("music", None), ("code", None)]


def timed(svc, method, path, bodies, want=200):
    """Requests per second over bodies, each sent once."""
    begin = time.perf_counter()
    for body in bodies:
        status, _ = svc.request(method, path, body)
        if status != want:
            sys.exit(f"{method} {path} {json.dumps(body)[:80]}: status {status}")
    return len(bodies) / (time.perf_counter() - begin)


report = {"rounds": rounds, "engines": {}, "memory_mib": {}}


def say(text=""):
    if not as_json:
        print(text)


with tempfile.TemporaryDirectory() as tmp:
    with Service(build, tmp) as svc:
        memory = report["memory_mib"]
        memory["after start"] = svc.memory()
        tag_ids = {}
        for name, instructions in TAGS:
            body = {"name": name}
            if instructions:
                body["instructions"] = instructions
            status, tag = svc.request("POST", "/v1/tags", body)
            if status not in (200, 201):
                sys.exit(f"tag create: status {status}")
            tag_ids[name] = tag["id"]
        for text in NOTES:
            svc.request("POST", "/v1/entries", {"kind": "note", "title": text[:30],
                                                "plain_text": text})

        cases = {
            "word lookup": ("/v1/llm/lookup/word?sync=1", [{"word": w} for w in WORDS]),
            "grammar": ("/v1/llm/lookup/grammar?sync=1", [{"sentence": s} for s in SENTENCES]),
            "classify": ("/v1/llm/classify?sync=1", [{"text": t} for t in NOTES]),
            "behavior": ("/v1/llm/explain", [{"tag_ids": [tag_ids["french"]], "input": t}
                                             for t in NOTES]),
        }
        reference = [None] * 200
        timed(svc, "GET", "/v1/auth/me", reference[:20])
        ref = max(timed(svc, "GET", "/v1/auth/me", reference) for _ in range(rounds))
        report["reference_rps"] = ref
        say(f"{'GET /v1/auth/me (reference)':30} {ref:9.0f} requests/s")
        for name, (path, bodies) in cases.items():
            cold = timed(svc, "POST", path, bodies)
            if name == "word lookup":
                memory["after WordNet"] = svc.memory()
            if name == "grammar":
                memory["after parser"] = svc.memory()
            warm = max(timed(svc, "POST", path, bodies) for _ in range(rounds - 1))
            report["engines"][name] = {"inputs": len(bodies), "cold_rps": cold, "warm_rps": warm,
                                       "warm_vs_reference": warm / ref}
            say(f"{name:30} {len(bodies):4} inputs  cold {cold:8.0f}/s  warm {warm:8.0f}/s  "
                f"({warm / ref:.3f}x reference)")
        memory["at the end"] = svc.memory()
        say("\nkivod's memory (resident / peak, MiB):")
        for when, (rss, peak) in memory.items():
            say(f"  {when:16} {rss:7.1f} / {peak:7.1f}")
say(f"({os.cpu_count()} processors)")
if as_json:
    print(json.dumps(report))
