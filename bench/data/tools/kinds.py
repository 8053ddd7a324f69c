#!/usr/bin/env python3
"""Kinds of learner error in a learners TSV, from the word-level edits between each erroneous
source and its references (the first reference that differs, to count each sentence once, and
all references for the edit totals). Rough heuristics: an edit is classed by the words it
changes. Usage: tools/kinds.py learners-dev.txt.tsv"""
import collections
import difflib
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from learners import load, same  # noqa: E402

TOK = re.compile(r"\w+(?=n't\b)|n't\b|'(?:s|re|ve|ll|d|m)\b|[^\W_]+(?:-[^\W_]+)*|[^\w\s]")
ARTICLES = {"a", "an", "the"}
PREPS = set("in on at to for of with about from by into onto over under between among through "
            "during without within towards toward upon across against since until than like as "
            "around behind beyond near off out up down".split())
MODALS = set("can could will would shall should may might must to did does do 'll n't "
             "cannot ca wo".split())
BE_HAVE = {"is", "are", "was", "were", "am", "has", "have", "does", "do", "be", "been"}
SVA_PAIRS = [{"is", "are"}, {"was", "were"}, {"has", "have"}, {"does", "do"}, {"am", "are"},
             {"am", "is"}]
PRONOUNS = set("i you he she it we they this that there who which".split())
QUANT = set("many several few a lot of all these those both two three four five six seven "
            "eight nine ten some various different number kinds kind types".split())
COMPAR = {"more", "most", "less", "least", "than"}


def known_words():
    words = set()
    for pos in ("noun", "verb", "adj", "adv"):
        for line in open(f"/usr/share/wordnet/index.{pos}", encoding="utf-8", errors="replace"):
            if not line.startswith(" "):
                words.add(line.split(" ", 1)[0].replace("_", " "))
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    for path in (os.path.join(data, "raw", "top_first.txt"),):
        words.update(w.strip() for w in open(path))
    words.update(ARTICLES | PREPS | MODALS | BE_HAVE | PRONOUNS | QUANT | COMPAR)
    words.update("and or but if because so not me him her us them my your his its our their "
                 "what when where why how whom whose n't 's".split())
    return words


KNOWN = known_words()


def stem(w):
    for suf in ("ies", "ied", "ying", "ing", "ed", "es", "s", "er", "est", "ly"):
        if w.endswith(suf) and len(w) - len(suf) >= 3:
            return w[: -len(suf)]
    return w


def toks(s):
    return TOK.findall(s)


def classify(old, new, before):
    """The kind of one edit: old and new lower-cased tokens, before the preceding tokens."""
    lo, ln = [t.lower() for t in old], [t.lower() for t in new]
    words_o = [t for t in lo if re.search(r"\w", t)]
    words_n = [t for t in ln if re.search(r"\w", t)]
    if not words_o and not words_n:
        return "punctuation"
    if lo == ln or [t.lower() for t in old if re.search(r"\w", t)] == words_n and old != new \
            and [t for t in old if re.search(r"\w", t)] != [t for t in new if re.search(r"\w", t)] \
            and words_o == words_n:
        return "capitalisation" if words_o == words_n else "punctuation"
    if words_o == words_n:
        return "punctuation"
    changed = set(words_o) ^ set(words_n)
    if changed and changed <= ARTICLES:
        return "article"
    if changed and changed <= PREPS:
        return "preposition"
    if changed & COMPAR or any(w.endswith(("er", "est")) and stem(w) in {stem(x) for x in changed
                                                                     if x != w} for w in changed):
        if changed & {"more", "most", "than"} or any(w.endswith(("er", "est")) for w in changed):
            return "comparative"
    prev = before[-1].lower() if before else ""
    if len(words_o) == 1 and len(words_n) == 1:
        o, n = words_o[0], words_n[0]
        if {o, n} in SVA_PAIRS:
            return "agreement (be/have/do)" + (" after pronoun" if prev in PRONOUNS else "")
        if o not in KNOWN and difflib.SequenceMatcher(None, o, n).ratio() >= 0.6:
            return "spelling"
        if stem(o) == stem(n) or o.rstrip("s") == n.rstrip("s"):
            near = {t.lower() for t in before[-3:]}
            if (o + "s" == n or n + "s" == o or o.endswith("ies") or n.endswith("ies")) and \
                    (near & QUANT or any(t.isdigit() for t in near)):
                return "noun number after quantifier/numeral"
            if prev in MODALS:
                return "verb form after modal/to/do"
            if prev in BE_HAVE:
                return "verb form after be/have"
            if o + "s" == n or n + "s" == o or o + "es" == n or n + "es" == o:
                return "number (noun plural or verb -s)"
            return "word form (tense, derivation)"
        return "word choice"
    if not words_o:
        return "missing word(s)"
    if not words_n:
        return "extra word(s)"
    return "rewording (several words)"


def main():
    rows = load(sys.argv[1])
    erroneous = [(s, refs) for s, refs in rows if any(not same(s, r) for r in refs)]
    by_sentence = collections.Counter()
    by_edit = collections.Counter()
    for source, refs in erroneous:
        src = toks(source)
        seen = set()
        for i, ref in enumerate(r for r in refs if not same(source, r)):
            dst = toks(ref)
            ops = difflib.SequenceMatcher(a=[t.lower() for t in src], b=[t.lower() for t in dst],
                                          autojunk=False).get_opcodes()
            caps = [t for t, u in zip(src, dst) if t != u and t.lower() == u.lower()]
            kinds = ["capitalisation"] * (1 if caps and len(src) == len(dst) else 0)
            for tag, i1, i2, j1, j2 in ops:
                if tag != "equal":
                    kinds.append(classify(src[i1:i2], dst[j1:j2], src[:i1]))
            for k in kinds:
                by_edit[k] += 1
            seen.update(kinds)
        for k in seen:
            by_sentence[k] += 1
    print(f"{len(erroneous)} erroneous sources of {len(rows)}")
    print(f"{'kind':40} {'sentences':>9} {'edits (all refs)':>17}")
    for k, n in by_sentence.most_common():
        print(f"{k:40} {n:9} {by_edit[k]:17}")


main()
