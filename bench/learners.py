#!/usr/bin/env python3
"""How well kivod's grammar lookup finds and fixes learners' errors, against teachers' corrections.

DATA.tsv holds one learner sentence a line, then its references (teachers' corrections), all
tab-separated. A source "is erroneous" when it differs from at least one reference (ignoring case
and spacing); the references that differ from their source are "corrected sentences", which a
good checker leaves alone. Every source and every distinct reference goes to
POST /v1/llm/lookup/grammar?sync=1 once, and each answer is one of:
  fix        the explanation starts with "Correct: <the sentence, corrected> <why>"
  unsure     no fix, but the structure's name says there may be an error ("...rror", "Possible...")
  structure  a plain model structure ("Simple sentence", "First conditional", ...)
(classify() decides; adjust it there.)

A fix is sound when every word-level edit it makes to the source is also made by at least one
reference: the sentences are compared as lower-cased word tokens without punctuation, and an edit
counts as made by a reference when it lies on a shortest edit path from the source to that
reference (so a fix of "is" to "are" agrees with a reference that rewrites "childs is" as
"children are"). A fix that equals a reference is sound too; one with some but not all of its
edits in a reference is partly sound.

Usage: bench/learners.py BUILD_DIR|KIVOD DATA.tsv [--json] [--show N] [--jobs N]
  --show N   prints up to N examples of each failure: false flags, unsound fixes, missed errors,
             and of erroneous sources answered as unsure (with the words named)
  --jobs N   requests in flight at once (default 2)
"""
import argparse
import collections
import difflib
import http.client
import json
import os
import re
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service, exchange  # noqa: E402

PATH = "/v1/llm/lookup/grammar?sync=1"
TOKEN = re.compile(r"\w+(?=n't\b)|n't\b|'(?:s|re|ve|ll|d|m)\b|[^\W_]+(?:-[^\W_]+)*|[^\w\s]",
                   re.I)


def classify(answer):
    """'fix', 'unsure' or 'structure' for a grammar answer (a decoded JSON object)."""
    explanation = answer.get("explanation") or ""
    name = answer.get("structure_name") or ""
    if explanation.startswith("Correct: "):
        return "fix"
    if "rror" in name or name.startswith("Possible"):
        return "unsure"
    return "structure"


def tokens(text):
    """Lower-cased word tokens ("don't" gives "do", "n't"), punctuation left out."""
    return [t for t in TOKEN.findall(text.lower()) if re.search(r"\w", t)]


def same(a, b):
    """Equal apart from case and spacing."""
    return re.sub(r"\s+", "", a).lower() == re.sub(r"\s+", "", b).lower()


def distance(a, b):
    """Levenshtein distance between two token lists."""
    prev = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        cur = [i]
        for j, y in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y)))
        prev = cur
    return prev[-1]


def edits(src, dst):
    """The word-level edits from src to dst: (start, end, replacement) over src's tokens."""
    ops = difflib.SequenceMatcher(a=src, b=dst, autojunk=False).get_opcodes()
    return [(i1, i2, tuple(dst[j1:j2])) for tag, i1, i2, j1, j2 in ops if tag != "equal"]


def made_by(edit, src, ref):
    """Whether edit lies on a shortest edit path from src to ref."""
    i1, i2, new = edit
    after = src[:i1] + list(new) + src[i2:]
    return distance(after, ref) == distance(src, ref) - distance(src[i1:i2], list(new))


def fixed_sentence(explanation, source):
    """The corrected sentence at the start of "Correct: <sentence> <why>": the prefix (cut at a
    space) whose words are closest to the source's. A correction keeps the source's final
    punctuation, so when the source ends with one, only prefixes ending with it are tried."""
    text = explanation[len("Correct: "):]
    src = tokens(source)
    cuts = [m.start() for m in re.finditer(r" ", text)] + [len(text)]
    end = source.rstrip()[-1:]
    if end in ".?!" and end and any(text[:c].endswith(end) for c in cuts):
        cuts = [c for c in cuts if text[:c].endswith(end)]
    best, best_cost = text, None
    for cut in cuts:
        prefix = text[:cut]
        cost = distance(tokens(prefix), src)
        if best_cost is None or cost < best_cost or (cost == best_cost and end not in ".?!"):
            best, best_cost = prefix, cost
    return best


def judge(source, fixed, refs):
    """'sound', 'partly' or 'unsound' for a fix of source against its references."""
    if any(same(fixed, r) for r in refs):
        return "sound"
    src = tokens(source)
    ref_tokens = [tokens(r) for r in refs]
    mine = edits(src, tokens(fixed))
    if not mine:
        return "sound" if any(tokens(r) == src for r in refs) else "unsound"
    good = sum(1 for e in mine if any(made_by(e, src, r) for r in ref_tokens))
    if good == len(mine):
        return "sound"
    return "partly" if good else "unsound"


def load(path):
    rows = []
    for line in open(path, encoding="utf-8"):
        fields = [f.strip() for f in line.rstrip("\n").split("\t")]
        if fields and fields[0]:
            rows.append((fields[0], [f for f in fields[1:] if f]))
    return rows


class Client:
    """Grammar lookups with up to jobs requests in flight, one kept-alive connection each."""

    def __init__(self, svc, jobs):
        self.svc, self.jobs, self.local = svc, jobs, threading.local()

    def lookup(self, sentence):
        conn = getattr(self.local, "conn", None)
        if conn is None:
            conn = self.local.conn = http.client.HTTPConnection("127.0.0.1", self.svc.port,
                                                                timeout=120)
        begin = time.perf_counter()
        status, answer = exchange(conn, "POST", PATH, {"sentence": sentence}, self.svc.token)
        elapsed = time.perf_counter() - begin
        if status != 200 or not isinstance(answer, dict):
            return {"kind": "failed", "status": status}, elapsed
        answer["kind"] = classify(answer)
        return answer, elapsed

    def lookup_all(self, sentences):
        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            return dict(zip(sentences, pool.map(self.lookup, sentences)))


def pct(n, d):
    return 100.0 * n / d if d else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("data")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--show", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    rows = load(args.data)
    sentences = list(dict.fromkeys([s for s, _ in rows] + [r for _, refs in rows for r in refs]))
    with tempfile.TemporaryDirectory() as tmp:
        with Service(args.build, tmp) as svc:
            begin = time.perf_counter()
            answers = Client(svc, args.jobs).lookup_all(sentences)
            wall = time.perf_counter() - begin

    erroneous = [(s, refs) for s, refs in rows if any(not same(s, r) for r in refs)]
    unchanged = [(s, refs) for s, refs in rows if refs and all(same(s, r) for r in refs)]
    corrected = list(dict.fromkeys(r for s, refs in rows for r in refs if not same(s, r)))
    by_kind = collections.Counter(answers[s][0]["kind"] for s, _ in erroneous)
    ref_kind = collections.Counter(answers[r][0]["kind"] for r in corrected)
    unchanged_kind = collections.Counter(answers[s][0]["kind"] for s, _ in unchanged)
    verdicts = collections.Counter()
    per_name = collections.defaultdict(collections.Counter)
    shows = {"false flags": [], "unsound fixes": [], "missed errors": [], "unsure answers": []}
    for source, refs in erroneous:
        answer = answers[source][0]
        if answer["kind"] == "fix":
            fixed = fixed_sentence(answer["explanation"], source)
            verdict = judge(source, fixed, refs)
            verdicts[verdict] += 1
            per_name[answer["structure_name"]]["flags"] += 1
            per_name[answer["structure_name"]][verdict] += 1
            if verdict != "sound":
                shows["unsound fixes"].append(
                    f"[{answer['structure_name']}, {verdict}]\n    source: {source}\n"
                    f"    fixed:  {fixed}\n" + "".join(f"    ref:    {r}\n" for r in refs))
        elif answer["kind"] == "structure":
            shows["missed errors"].append(
                f"[{answer.get('structure_name')}]\n    source: {source}\n"
                + "".join(f"    ref:    {r}\n" for r in refs if not same(source, r)))
        else:
            near = re.search(r"near (\u201C.*?\u201D)", answer.get("explanation") or "")
            shows["unsure answers"].append(
                f"[{near.group(1) if near else answer.get('structure_name')}]\n"
                f"    source: {source}\n"
                + "".join(f"    ref:    {r}\n" for r in refs if not same(source, r)))
    for sentence in corrected + [s for s, _ in unchanged]:
        answer = answers[sentence][0]
        if answer["kind"] == "fix":
            per_name[answer["structure_name"]]["false flags"] += 1
            shows["false flags"].append(
                f"[{answer['structure_name']}]\n    sentence: {sentence}\n"
                f"    answer:   {answer['explanation'][:200]}\n")
    times = sorted(t for _, t in answers.values())
    report = {
        "data": os.path.basename(args.data),
        "sources": len(rows),
        "requests": len(sentences),
        "seconds": round(wall, 1),
        "p50_ms": round(1000 * times[len(times) // 2], 2) if times else 0,
        "failed": sum(1 for a, _ in answers.values() if a["kind"] == "failed"),
        "erroneous": {"count": len(erroneous),
                      "fix_pct": pct(by_kind["fix"], len(erroneous)),
                      "unsure_pct": pct(by_kind["unsure"], len(erroneous)),
                      "structure_pct": pct(by_kind["structure"], len(erroneous))},
        "fixes": {"count": sum(verdicts.values()),
                  "sound_pct": pct(verdicts["sound"], sum(verdicts.values())),
                  "partly_pct": pct(verdicts["partly"], sum(verdicts.values())),
                  "unsound_pct": pct(verdicts["unsound"], sum(verdicts.values()))},
        "corrected": {"count": len(corrected),
                      "false_flag_pct": pct(ref_kind["fix"], len(corrected)),
                      "unsure_pct": pct(ref_kind["unsure"], len(corrected))},
        "unchanged_sources": {"count": len(unchanged),
                              "false_flag_pct": pct(unchanged_kind["fix"], len(unchanged)),
                              "unsure_pct": pct(unchanged_kind["unsure"], len(unchanged))},
        "by_error": {name: dict(c) for name, c in
                     sorted(per_name.items(), key=lambda kv: -sum(kv[1].values()))},
    }
    if args.json:
        print(json.dumps(report))
    else:
        e, f, c, u = (report["erroneous"], report["fixes"], report["corrected"],
                      report["unchanged_sources"])
        print(f"{report['data']}: {len(rows)} sources, {len(sentences)} requests in "
              f"{report['seconds']} s (p50 {report['p50_ms']} ms, {report['failed']} failed)")
        print(f"erroneous sources   {e['count']:5}  flagged with a fix {e['fix_pct']:5.1f}%  "
              f"unsure {e['unsure_pct']:5.1f}%  plain structure {e['structure_pct']:5.1f}%")
        print(f"fixes               {f['count']:5}  sound {f['sound_pct']:5.1f}%  "
              f"partly sound {f['partly_pct']:5.1f}%  unsound {f['unsound_pct']:5.1f}%")
        print(f"corrected sentences {c['count']:5}  flagged (false flags) "
              f"{c['false_flag_pct']:5.1f}%  unsure {c['unsure_pct']:5.1f}%")
        print(f"unchanged sources   {u['count']:5}  flagged (false flags) "
              f"{u['false_flag_pct']:5.1f}%  unsure {u['unsure_pct']:5.1f}%")
        print("\nby error name: flags on erroneous sources (sound / partly / unsound), "
              "false flags on correct sentences")
        for name, c in report["by_error"].items():
            print(f"  {name:34} {c.get('flags', 0):4} ({c.get('sound', 0)} / "
                  f"{c.get('partly', 0)} / {c.get('unsound', 0)})  false {c.get('false flags', 0)}")
        for kind, items in shows.items():
            if args.show and items:
                print(f"\n{kind} ({len(items)}), first {min(args.show, len(items))}:")
                for item in items[:args.show]:
                    print("  " + item.rstrip("\n"))


if __name__ == "__main__":
    main()
