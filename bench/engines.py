#!/usr/bin/env python3
"""Lookups per second of each of kivod's offline language engines, and kivod's memory with the
WordNet database and the English parser loaded.

One client on one kept-alive connection sends each engine's inputs through its route (word
lookups, grammar analysis, tag classification, tag behaviors), twice: the first round is
cold (the first word lookup loads WordNet, the first grammar analysis the parser's dictionary,
each new word runs espeak-ng once), the second warm. The reference is GET /v1/auth/me on the
same connection: the cost of HTTP, the token check and the JSON answer alone. Memory is
kivod's resident set (and peak) after start, after the first word lookup, after the first
grammar analysis and at the end; the peak after start is the sign-in's password hash. Last, the
p50 and p90 latency of one grammar lookup of a new sentence of about 25 words (20 sentences, some
with learner errors, none sent before), each request timed alone.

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
# Distinct sentences of about 25 words, for the latency of one grammar lookup that nothing cached;
# some correct, some with the learner errors kivod corrects.
LONG_SENTENCES = [
    "When my grandmother was young she walked to school every morning through the forest, even "
    "in winter when the snow was deep and the days were short.",
    "The students who finished their projects early were allowed to leave the classroom before "
    "the bell rang, but most of them stayed to help their friends.",
    "If the weather is good tomorrow, we will take the early train to the coast and spend the "
    "whole day walking along the cliffs with our dog.",
    "Although the museum was crowded on Sunday afternoon, we managed to see the paintings we had "
    "come for and still had time for coffee in the garden.",
    "My brother has been learning Japanese for three years, and he says that the hardest part is "
    "remembering the characters he does not use every day.",
    "She told me that she would call as soon as her plane landed, but I did not hear from her "
    "until late in the evening after dinner.",
    "The new library, which opened last spring near the river, has a reading room on the top "
    "floor where you can study quietly and watch the boats.",
    "Because the bridge was closed for repairs during the summer, the drivers had to take a long "
    "road around the hills to reach the town on the other side.",
    "Had we known about the strike earlier, we would have booked another flight and arrived in "
    "time for the opening of the conference on Monday morning.",
    "The report that the committee published last week explains why so many small shops in the "
    "old town have closed since the big supermarket opened nearby.",
    "My sister don't like the long winter evenings, so she spends most of them reading novels and "
    "drinking tea with her friends in the small cafe downstairs.",
    "Yesterday the teacher explained us the rules of the game very carefully, but half of the "
    "class still did not understand what they were supposed to do.",
    "I am living in this city since five years, and I still get lost when I try to find the "
    "station from the old market in the centre.",
    "The people in my village was very friendly when we arrived, and they invited us to a dinner "
    "in the square on our first evening there last summer.",
    "He can speaks three languages fluently because his parents moved to a different country "
    "every few years when he was a child at school.",
    "There is many reasons why young people leave the countryside, but the lack of good jobs and "
    "cheap houses is the most important one for most of them.",
    "I look forward to hear from you soon about the apartment, because I need to tell my landlord "
    "before the end of the month whether I am leaving.",
    "She is more taller than her older brother now, although he was always the tallest child in "
    "the family when they were growing up together in Spain.",
    "We discussed about the problem for more than an hour at the meeting, but nobody could "
    "suggest a solution that the whole team was happy to accept.",
    "Despite of the heavy rain that fell all night, the football match started on time and the "
    "stadium was full of fans singing and waving their scarves.",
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
        # One request per new sentence, timed alone: the latency a learner waits for.
        latencies = []
        for sentence in LONG_SENTENCES:
            begin = time.perf_counter()
            status, _ = svc.request("POST", "/v1/llm/lookup/grammar?sync=1",
                                    {"sentence": sentence})
            latencies.append(1000 * (time.perf_counter() - begin))
            if status != 200:
                sys.exit(f"grammar lookup: status {status}")
        latencies.sort()
        p50 = latencies[len(latencies) // 2]
        p90 = latencies[min(len(latencies) - 1, (9 * len(latencies)) // 10)]
        report["grammar_uncached_ms"] = {"sentences": len(latencies), "p50": p50, "p90": p90}
        say(f"{'grammar, new 25-word sentence':30} {len(latencies):4} inputs  p50 {p50:8.1f} ms"
            f"  p90 {p90:8.1f} ms")
        memory["at the end"] = svc.memory()
        say("\nkivod's memory (resident / peak, MiB):")
        for when, (rss, peak) in memory.items():
            say(f"  {when:16} {rss:7.1f} / {peak:7.1f}")
say(f"({os.cpu_count()} processors)")
if as_json:
    print(json.dumps(report))
