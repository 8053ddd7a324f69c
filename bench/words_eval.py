#!/usr/bin/env python3
"""How kivod's word lookups do on frequent words, with each accent.

For each accent (kivod started with `--accent american`, then `--accent british`) every word of
the word list and of that accent's pronouncing dictionary goes to
POST /v1/llm/lookup/word?sync=1 once. Reported per accent, over the word list:
  - the words answered with an empty pronunciation;
  - the words whose first meaning is a symbol or acronym sense: the first meaning's definition is
    found among WordNet's glosses (/usr/share/wordnet/data.*), none of that synset's lemmas is the
    word as written in lower case ("he" as the symbol of helium: He; "it": IT; "us": US), and
    WordNet has the word in lower case elsewhere (so "january" or "dvd" do not count);
and over the words of the dictionary, the share whose first pronunciation (of "/ænd, ənd/" the
first form) has the dictionary's sounds, its main stress, and both. A dictionary (word TAB IPA,
one line per variant) matches when any of the word's variants does.

Both sides are normalised before comparing: slashes, spaces, syllable dots and length marks are
dropped; ɹ→r, ɡ→g, ɚ→ər, ɝ→ɜr, ʧ→tʃ, ʤ→dʒ, ɾ→t, ᵻ→ɪ, ɫ→l, ɛ→e (so ɛə is eə), and ɐ→ʌ when
stressed, ə otherwise. The main stress is compared by which vowel carries ˈ (a word of one vowel
matches whatever its marks), so where a mark stands within the syllable does not matter. A
second, looser figure also leaves aside how the weak vowels are written (every unstressed vowel
taken as ə, a syllabic ən/əl as n/l), where dictionaries disagree among themselves.

Usage: bench/words_eval.py BUILD_DIR|KIVOD [--words FILE] [--us DICT] [--uk DICT]
                           [--accents american,british] [--json] [--show [N]] [--jobs N]
  Defaults: top1000.txt, us-dict.tsv and uk-dict.tsv under $KIVO_DEVDATA (or bench/data).
  --show lists the mismatches side by side (kivod against the dictionary), N a kind (all if 0).
"""
import argparse
import collections
import glob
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

PATH = "/v1/llm/lookup/word?sync=1"
DEVDATA = os.environ.get("KIVO_DEVDATA",
                         os.path.join(os.path.dirname(os.path.abspath(__file__)), "data"))

SUBST = [("ɹ", "r"), ("ɡ", "g"), ("ɚ", "ər"), ("ɝ", "ɜr"), ("ʧ", "tʃ"), ("ʤ", "dʒ"),
         ("ɾ", "t"), ("ᵻ", "ɪ"), ("ɫ", "l"), ("ɛ", "e"), ("\u0329", ""), ("\u032f", "")]
DROP = "/[]  .ːˑ:‿"
VOWELS = ["eɪ", "aɪ", "ɔɪ", "aʊ", "oʊ", "əʊ", "ɪə", "eə", "ʊə",
          "i", "ɪ", "e", "æ", "a", "ɑ", "ɒ", "ɔ", "o", "ʊ", "u", "ʌ", "ə", "ɜ", "ɐ", "ɨ", "y"]
CONSONANTS = ["tʃ", "dʒ"]


def first_form(pron):
    """The first of several forms ("/ænd, ənd/" gives "ænd")."""
    return re.split(r"[,;]", pron.strip().strip("/"))[0]


def segments(ipa):
    """[(phone, stress)] where stress is 1 (ˈ), 2 (ˌ) or 0 for vowels and None for consonants."""
    text = first_form(ipa)
    for a, b in SUBST:
        text = text.replace(a, b)
    text = "".join(c for c in text if c not in DROP)
    out, mark, i = [], 0, 0
    while i < len(text):
        c = text[i]
        if c in "ˈˌ'":
            mark = 1 if c in "ˈ'" else 2
            i += 1
            continue
        for v in VOWELS:
            if text.startswith(v, i):
                out.append((v, mark))
                mark = 0
                i += len(v)
                break
        else:
            for k in CONSONANTS:
                if text.startswith(k, i):
                    out.append((k, None))
                    i += len(k)
                    break
            else:
                out.append((c, None))
                i += 1
    return [("ʌ" if p == "ɐ" and s else "ə" if p == "ɐ" else p, s) for p, s in out]


def sounds(segs):
    return "".join(p for p, _ in segs)


def main_stress(segs):
    """Index of the vowel carrying the primary stress, or None."""
    vowels = [s for _, s in segs if s is not None]
    return vowels.index(1) if 1 in vowels else None


def reduced(segs):
    """The sounds with every unstressed vowel written ə (runs of them as one) and a syllabic
    ən/əl/əm before a consonant or the end as n/l/m: dictionaries differ in how they write weak
    vowels (ˈjuʒəwəli, ˈjuːʒuəli; ˈmiːdɪə, ˈmiːdiə; ˈrɪtən, ˈrɪtn), which this leaves aside."""
    stressed = sum(1 for _, s in segs if s is not None) <= 1  # one vowel: stressed, marked or not
    out = "".join("ə" if s is not None and not s and not stressed else p for p, s in segs)
    out = re.sub("ə+", "ə", out)
    vowel = "".join(VOWELS)
    return re.sub(f"ə([nlm])(?=[^{vowel}]|$)", r"\1", out)


def compare(got, want):
    """(same sounds, same main stress, same sounds but for weak vowels) of kivod's IPA against
    one dictionary IPA."""
    g, w = segments(got), segments(want)
    same_sounds = sounds(g) == sounds(w)
    nv = sum(1 for _, s in g if s is not None), sum(1 for _, s in w if s is not None)
    same_stress = (nv[0] <= 1 and nv[1] <= 1) or main_stress(g) == main_stress(w)
    return same_sounds, same_stress, reduced(g) == reduced(w)


class Glosses:
    """WordNet's synsets by gloss, to tell what a definition's synset is."""

    def __init__(self, root="/usr/share/wordnet"):
        self.by_gloss = collections.defaultdict(list)
        self.by_start = collections.defaultdict(list)  # the first four words of a gloss
        self.lower = set()  # lemmas written in lower case: words with a common sense
        for path in glob.glob(os.path.join(root, "data.*")):
            if path.endswith(("data.verb.frames",)):
                continue
            for line in open(path, encoding="utf-8", errors="replace"):
                if line.startswith(" ") or "|" not in line:
                    continue
                head, gloss = line.split("|", 1)
                fields = head.split()
                count = int(fields[3], 16)
                lemmas = [re.sub(r"\(.*\)$", "", fields[4 + 2 * k]).replace("_", " ")
                          for k in range(count)]
                self.lower.update(l for l in lemmas if l == l.lower())
                definition = gloss.split(";")[0].strip()
                self.by_gloss[self.key(definition)].append(lemmas)
                self.by_start[" ".join(self.key(definition).split()[:4])].append(
                    (self.key(definition), lemmas))

    @staticmethod
    def key(definition):
        return re.sub(r"[^a-z0-9]+", " ", definition.lower()).strip()

    def symbol_sense(self, word, definition):
        """True when the definition's synset has the word only capitalised (He, IT, US) while
        WordNet also has the word in lower case (a common sense that could have come first),
        False otherwise, None when no synset with that gloss has the word."""
        key = self.key(definition)
        candidates = self.by_gloss.get(key, [])
        if not candidates:
            # kivod may have cut the gloss at its first clause.
            start = " ".join(key.split()[:4])
            candidates = [l for k, l in self.by_start.get(start, [])
                          if k.startswith(key) or key.startswith(k)]
        matched = [l for l in candidates if any(x.lower() == word.lower() for x in l)]
        if not matched:
            return None
        if word.lower() not in self.lower:
            return False  # a name or an acronym in every sense (January, DVD)
        return not any(word.lower() in l for l in matched)


class Client:
    def __init__(self, svc, jobs):
        self.svc, self.jobs, self.local = svc, jobs, threading.local()

    def lookup(self, word):
        conn = getattr(self.local, "conn", None)
        if conn is None:
            conn = self.local.conn = http.client.HTTPConnection("127.0.0.1", self.svc.port,
                                                                timeout=120)
        status, answer = exchange(conn, "POST", PATH, {"word": word}, self.svc.token)
        return answer if status == 200 and isinstance(answer, dict) else {"failed": status}

    def lookup_all(self, words):
        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            return dict(zip(words, pool.map(self.lookup, words)))


def load_words(path):
    return list(dict.fromkeys(w.strip() for w in open(path, encoding="utf-8") if w.strip()))


def load_dict(path):
    table = collections.defaultdict(list)
    for line in open(path, encoding="utf-8"):
        if "\t" in line:
            word, pron = line.rstrip("\n").split("\t", 1)
            table[word.strip().lower()].append(pron.strip())
    return table


def evaluate(build, accent, words, table, glosses, jobs):
    with tempfile.TemporaryDirectory() as tmp:
        with Service(build, tmp, extra_args=["--accent", accent]) as svc:
            begin = time.perf_counter()
            answers = Client(svc, jobs).lookup_all(list(dict.fromkeys(words + list(table))))
            wall = time.perf_counter() - begin
    failed = sorted(w for w, a in answers.items() if "failed" in a)
    empty = [w for w in words if not (answers[w].get("pronunciation") or "").strip("/ ")]
    symbols, unknown = [], 0
    for w in words:
        meanings = answers[w].get("meanings") or []
        if not meanings:
            continue
        verdict = glosses.symbol_sense(w, meanings[0].get("definition") or "")
        if verdict:
            symbols.append(f"{w}: {meanings[0].get('definition')}")
        elif verdict is None:
            unknown += 1
    counts = collections.Counter()
    mismatches = []
    for w, variants in table.items():
        got = (answers[w].get("pronunciation") or "").strip()
        if not got.strip("/ "):
            counts["empty"] += 1
            mismatches.append((w, got, variants[0], "empty"))
            continue
        results = [compare(got, v) for v in variants]
        snd = any(s for s, _, _ in results)
        strs = any(t for _, t, _ in results)
        both = any(s and t for s, t, _ in results)
        weak = any((s or r) and t for s, t, r in results)
        counts["sounds"] += snd
        counts["stress"] += strs
        counts["both"] += both
        counts["weak"] += weak
        if not both:
            best = next((v for v, (s, _, r) in zip(variants, results) if s or r), variants[0])
            kind = "stress" if snd else "weak vowels only" if weak else "sounds"
            mismatches.append((w, got, best, kind))
    n = len(table)
    return {
        "accent": accent,
        "words": len(words),
        "seconds": round(wall, 1),
        "failed": failed,
        "empty_pronunciation": empty,
        "symbol_first_meaning": symbols,
        "first_meaning_not_found_in_wordnet": unknown,
        "dictionary_words": n,
        "sounds_pct": 100.0 * counts["sounds"] / n if n else 0.0,
        "stress_pct": 100.0 * counts["stress"] / n if n else 0.0,
        "match_pct": 100.0 * counts["both"] / n if n else 0.0,
        "match_but_weak_vowels_pct": 100.0 * counts["weak"] / n if n else 0.0,
        "mismatches": mismatches,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--words", default=os.path.join(DEVDATA, "top1000.txt"))
    parser.add_argument("--us", default=os.path.join(DEVDATA, "us-dict.tsv"))
    parser.add_argument("--uk", default=os.path.join(DEVDATA, "uk-dict.tsv"))
    parser.add_argument("--accents", default="american,british")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--show", type=int, nargs="?", const=0, default=None)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    words = load_words(args.words)
    glosses = Glosses()
    reports = []
    for accent in args.accents.split(","):
        table = load_dict(args.us if accent == "american" else args.uk)
        reports.append(evaluate(args.build, accent, words, table, glosses, args.jobs))
    if args.json:
        for r in reports:
            r["mismatches"] = [list(m) for m in r["mismatches"]]
        print(json.dumps(reports))
        return
    for r in reports:
        print(f"{r['accent']}: {r['words']} words and {r['dictionary_words']} dictionary words "
              f"looked up in {r['seconds']} s ({len(r['failed'])} failed)")
        print(f"  empty pronunciation      {len(r['empty_pronunciation']):4}  "
              + " ".join(r["empty_pronunciation"][:40]))
        print(f"  symbol/acronym first     {len(r['symbol_first_meaning']):4}  "
              f"(first meaning not found in WordNet: {r['first_meaning_not_found_in_wordnet']})")
        for s in r["symbol_first_meaning"]:
            print(f"      {s[:110]}")
        print(f"  dictionary: sounds {r['sounds_pct']:5.1f}%  main stress {r['stress_pct']:5.1f}%"
              f"  both {r['match_pct']:5.1f}%  of {r['dictionary_words']}")
        print(f"  both, weak vowels aside  {r['match_but_weak_vowels_pct']:5.1f}%")
        if args.show is not None:
            by_kind = collections.defaultdict(list)
            for m in r["mismatches"]:
                by_kind[m[3]].append(m)
            for kind, items in by_kind.items():
                print(f"  mismatched {kind} ({len(items)}): word, kivod, dictionary")
                for w, got, want, _ in items[:args.show or None]:
                    print(f"      {w:16} {got:24} {want}")


if __name__ == "__main__":
    main()
