#!/usr/bin/env python3
"""Builds learners TSVs from compact M2 transcriptions (raw/m2/<set>_NN.txt).

Compact format, one block a sentence:
  S <tokenised source>
  <annotator>: <start> <end> <correction>|<start> <end> <correction>|...
(an annotator of the four without a line, or with nothing after the colon, made no change;
"<annotator>: -" marks one whose edits were not transcribed, giving no reference). Writes learners-<name>.tsv (tokenised, as published) and learners-<name>.txt.tsv
(detokenised): source, then the distinct references in annotator order, tab-separated.

Usage: tools/m2.py dev learners-dev   (reads raw/m2/dev_*.txt)
"""
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)


def detok(text):
    t = " " + text.strip() + " "
    t = t.replace(" `` ", ' " ').replace(" '' ", ' " ')
    t = re.sub(r" (n't)\b", r"\1", t, flags=re.I)
    t = re.sub(r" ('(?:s|re|ve|ll|d|m))\b", r"\1", t, flags=re.I)
    t = re.sub(r" ([.,;:?!%)\]}])", r"\1", t)
    t = re.sub(r"([(\[{$]) ", r"\1", t)
    # Straight double quotes: the first of a pair opens (joins the next word), the second closes.
    parts = t.split('"')
    if len(parts) > 1 and len(parts) % 2 == 1:
        out = parts[0]
        for i, p in enumerate(parts[1:]):
            if i % 2 == 0:
                out = out.rstrip() + ' "' + p.lstrip()
            else:
                out = out.rstrip() + '" ' + p.lstrip()
        t = out
    t = re.sub(r"\.\s*\.\s*\.", "...", t)
    return re.sub(r"\s+", " ", t).strip()


def parse(paths):
    blocks = []
    for path in paths:
        for line in open(path, encoding="utf-8"):
            line = line.rstrip("\n")
            if line.startswith("S "):
                blocks.append((line[2:].strip(), {}))
            elif re.match(r"^\d+:", line):
                ann, _, rest = line.partition(":")
                if rest.strip() == "-":  # cut off in the transcription: no reference
                    blocks[-1][1][int(ann)] = None
                    continue
                edits = []
                for part in rest.split("|"):
                    part = part.strip(" ")
                    if not part.strip():
                        continue
                    m = re.match(r"^(-?\d+) (-?\d+) ?(.*)$", part)
                    if not m:
                        sys.exit(f"{path}: bad edit {part!r}")
                    edits.append((int(m.group(1)), int(m.group(2)), m.group(3).strip()))
                blocks[-1][1][int(ann)] = edits
    return blocks


def apply(source, edits):
    toks = source.split()
    out, pos = [], 0
    for s, e, corr in sorted(edits, key=lambda x: (x[0], x[1])):
        if s < 0:
            continue
        if s < pos:
            s = pos
        out.extend(toks[pos:s])
        if corr:
            out.extend(corr.split())
        pos = max(pos, e)
    out.extend(toks[pos:])
    return " ".join(out)


def main():
    prefix, name = sys.argv[1], sys.argv[2]
    paths = sorted(glob.glob(os.path.join(DATA, "raw/m2", f"{prefix}_*.txt")))
    blocks = parse(paths)
    with open(os.path.join(DATA, f"{name}.tsv"), "w", encoding="utf-8") as tok, \
            open(os.path.join(DATA, f"{name}.txt.tsv"), "w", encoding="utf-8") as txt:
        for source, anns in blocks:
            # JFLEG has four annotators; one without edits left the sentence as it was.
            refs = list(dict.fromkeys(apply(source, anns.get(a, [])) for a in range(4)
                                      if anns.get(a, []) is not None))
            tok.write("\t".join([source] + refs) + "\n")
            txt.write("\t".join([detok(source)] + [detok(r) for r in refs]) + "\n")
    print(f"{name}: {len(blocks)} sentences")


main()
