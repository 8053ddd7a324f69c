#!/usr/bin/env python3
"""Builds us-dict.tsv (from CMUdict lines in raw/cmu.txt) and uk-dict.tsv (from Britfone lines in
raw/britfone.txt), keeping the words of the frequency list (raw/top_first.txt or top10000.txt).
Each output line: word TAB IPA with ˈ/ˌ before the stressed syllable's onset (maximal onset).
A word with variants has one line per variant, in the dictionary's order."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)

ARPA = {"AA": "ɑ", "AE": "æ", "AW": "aʊ", "AY": "aɪ", "AO": "ɔ", "EH": "ɛ", "EY": "eɪ",
        "IH": "ɪ", "IY": "i", "OW": "oʊ", "OY": "ɔɪ", "UH": "ʊ", "UW": "u",
        "B": "b", "CH": "tʃ", "D": "d", "DH": "ð", "F": "f", "G": "ɡ", "HH": "h", "JH": "dʒ",
        "K": "k", "L": "l", "M": "m", "N": "n", "NG": "ŋ", "P": "p", "R": "r", "S": "s",
        "SH": "ʃ", "T": "t", "TH": "θ", "V": "v", "W": "w", "Y": "j", "Z": "z", "ZH": "ʒ"}

ONSETS = set("""p b t d k ɡ g f v θ ð s z ʃ ʒ h m n l r ɹ w j tʃ dʒ
pl pr pj bl br bj tr tw tj dr dw dj kl kr kw kj ɡl ɡr ɡw ɡj gl gr gw gj fl fr fj vj θr θw ʃr
sl sm sn sp st sk sw sf sj mj nj hj lj spl spr str skr skw spj skj smj stj""".split())


def place_stress(phones):
    """phones: list of (symbol, stress) where stress is None for consonants, 0/1/2 for vowels.
    Returns the IPA string with ˈ/ˌ before each stressed syllable's onset."""
    vowels = [i for i, (_, s) in enumerate(phones) if s is not None]
    marks = {}
    for n, v in enumerate(vowels):
        if phones[v][1] not in (1, 2):
            continue
        prev = vowels[n - 1] if n else -1
        start = v
        # The longest run of consonants before the vowel that is a legal onset.
        for k in range(prev + 1, v):
            cluster = "".join(p for p, _ in phones[k:v])
            if cluster in ONSETS:
                start = k
                break
        if n == 0:
            start = 0
        marks[start] = "ˈ" if phones[v][1] == 1 else "ˌ"
    out = []
    for i, (p, _) in enumerate(phones):
        out.append(marks.get(i, "") + p)
    return "".join(out)


def from_arpabet(pron):
    phones = []
    for tok in pron.split():
        m = re.fullmatch(r"([A-Z]+)([012])?", tok)
        base, stress = m.group(1), m.group(2)
        if stress is None:
            phones.append((ARPA[base], None))
            continue
        s = int(stress)
        if base == "AH":
            sym = "ə" if s == 0 else "ʌ"
        elif base == "ER":
            sym = "ər" if s == 0 else "ɜr"
        else:
            sym = ARPA[base]
        phones.append((sym, s))
    return place_stress(phones)


BRIT_VOWELS = ("eɪ aɪ ɔɪ aʊ əʊ ɪə ɛə ʊə iː uː ɑː ɔː ɜː i ɪ e ɛ æ ɑ ɒ ɔ ʊ u ʌ ɐ ə ɜ").split()


def from_britfone(pron):
    phones, stress = [], 0
    for tok in pron.split():
        if tok in ("ˈ", "ˌ"):
            stress = 1 if tok == "ˈ" else 2
            continue
        mark = 0
        if tok[0] in "ˈˌ":
            mark = 1 if tok[0] == "ˈ" else 2
            tok = tok[1:]
        mark = mark or stress
        stress = 0
        if tok in BRIT_VOWELS:
            phones.append((tok, mark))
        else:
            phones.append((tok, None))
    return place_stress(phones)


def load_words():
    for name in ("top10000.txt", "raw/top_first.txt"):
        path = os.path.join(DATA, name)
        if os.path.exists(path):
            return [w.strip() for w in open(path, encoding="utf-8") if w.strip()]
    sys.exit("no word list")


def main():
    words = load_words()
    rank = {w: i for i, w in enumerate(words)}
    us, uk = {}, {}
    for line in open(os.path.join(DATA, "raw/cmu.txt"), encoding="utf-8"):
        if not line.strip():
            continue
        head, pron = line.split(" ", 1)
        word = re.sub(r"\(\d+\)$", "", head).lower()
        if word in rank:
            us.setdefault(word, []).append(from_arpabet(pron.strip()))
    for line in open(os.path.join(DATA, "raw/britfone.txt"), encoding="utf-8"):
        if not line.strip():
            continue
        head, pron = line.split(",", 1)
        word = re.sub(r"\(\d+\)$", "", head.strip()).lower()
        if word in rank:
            uk.setdefault(word, []).append(from_britfone(pron.strip()))
    for name, table in (("us-dict.tsv", us), ("uk-dict.tsv", uk)):
        with open(os.path.join(DATA, name), "w", encoding="utf-8") as f:
            for word in sorted(table, key=rank.get):
                for pron in dict.fromkeys(table[word]):
                    f.write(f"{word}\t{pron}\n")
        top = sum(1 for w in table if rank[w] < 1000)
        print(f"{name}: {len(table)} words, {top} of them in the first 1,000")


main()
