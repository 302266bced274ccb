#!/usr/bin/env python3
"""Scores Sorvel-decode's identification against the labelled set that
bench/identify_real.sh makes.

Usage: bench/identify_score.py [-v] [--split tune|heldout|all] LABELS.csv IDENTIFY.csv

LABELS.csv is the set's labels.csv; IDENTIFY.csv is what
`Sorvel-decode --identify --csv` wrote for the set's files, run from the
set's folder (its file column holds the paths as labels.csv has them; paths
under another folder are taken relative to the labels' folder). Both are read
by column name, so either may gain columns.

A kind answer is right when the encoding, the ADPCM arithmetic and (for
ADPCM) the start step index are the truth's, unsure when the kind is
`unsure` or `not-audio`, and wrong otherwise. A rate answer is unsure when
rate_unsure is yes (or the file was called not audio), right when the rate is
the truth's. Prints the tables of one split as Markdown: overall, by
material, by coder, by rate, by variant, for speech of 3 s or more, the
reliability of the answers by confidence band, and with -v the wrong answers.
"""

import argparse
import csv
import os
import sys
from collections import OrderedDict

ADPCM_KINDS = {"dialogic-adpcm", "multiply-adpcm"}
UNSURE_KINDS = {"unsure", "not-audio", ""}
SPEECH = {"telephone-speech", "wideband-speech"}
BANDS = [(0.0, 60.0, "< 60 %"), (60.0, 80.0, "60-80 %"), (80.0, 95.0, "80-95 %"), (95.0, 100.0001, "95-100 %")]


def read_rows(path):
    # newline="" lets csv take the CRLF rows and quoted names as written.
    with open(path, newline="", encoding="utf-8", errors="surrogateescape") as f:
        reader = csv.DictReader(f)
        if reader.fieldnames is None:
            sys.exit(f"{path}: empty")
        return reader.fieldnames, list(reader)


def need(fields, names, path):
    missing = [n for n in names if n not in fields]
    if missing:
        sys.exit(f"{path}: no column {', '.join(missing)}")


def confidence_percent(text):
    """A confidence as a percentage, from 0-1 or 0-100 figures; None if absent."""
    if text is None or text.strip() == "":
        return None
    try:
        value = float(text)
    except ValueError:
        return None
    return value * 100.0 if value <= 1.0 else value


def kind_verdict(truth, answer):
    kind = answer.get("kind", "").strip()
    if kind in UNSURE_KINDS:
        return "unsure"
    if kind != truth["kind"]:
        return "wrong"
    if kind in ADPCM_KINDS and answer.get("start_step_index", "").strip() != truth["start_index"]:
        return "wrong"
    return "right"


def rate_verdict(truth, answer):
    if answer.get("kind", "").strip() == "not-audio":
        return "unsure"
    if answer.get("rate_unsure", "").strip().lower() in ("yes", "true", "1"):
        return "unsure"
    return "right" if answer.get("rate", "").strip() == truth["rate"] else "wrong"


def kind_text(row, index_column):
    text = row.get("kind", "")
    if row.get("kind") == "unsure" and row.get("likeliest"):
        text += f" ({row['likeliest']})"
    index = row.get(index_column, "").strip()
    if row.get("kind") in ADPCM_KINDS and index:
        text += f" index {index}"
    return text


class Tally:
    def __init__(self):
        self.counts = {"right": 0, "unsure": 0, "wrong": 0}

    def add(self, verdict):
        self.counts[verdict] += 1

    def total(self):
        return sum(self.counts.values())

    def cells(self):
        total = self.total()
        out = []
        for verdict in ("right", "unsure", "wrong"):
            n = self.counts[verdict]
            share = 100.0 * n / total if total else 0.0
            cell = f"{n} ({share:.1f} %)"
            out.append(f"**{cell}**" if verdict == "wrong" and n else cell)
        return out


def print_table(title, groups):
    """groups: OrderedDict name -> (kind Tally, rate Tally)."""
    print(f"\n### {title}\n")
    print("| | files | kind right | kind unsure | kind wrong | rate right | rate unsure | rate wrong |")
    print("|---|---|---|---|---|---|---|---|")
    for name, (kind, rate) in groups.items():
        print(f"| {name} | {kind.total()} | " + " | ".join(kind.cells() + rate.cells()) + " |")


def grouped(scored, key, order=None):
    groups = OrderedDict()
    keys = sorted({key(s) for s in scored}, key=lambda k: (order.index(k) if order and k in order else 99, k))
    for k in keys:
        groups[k] = (Tally(), Tally())
    for s in scored:
        kind, rate = groups[key(s)]
        kind.add(s["kind_verdict"])
        rate.add(s["rate_verdict"])
    return groups


def print_reliability(title, scored, confidence_key, verdict_key):
    print(f"\n### {title}\n")
    print("| confidence | answers given | right | share right |")
    print("|---|---|---|---|")
    for low, high, name in BANDS:
        given = [s for s in scored if s[verdict_key] != "unsure" and s[confidence_key] is not None
                 and low <= s[confidence_key] < high]
        right = sum(1 for s in given if s[verdict_key] == "right")
        share = f"{100.0 * right / len(given):.1f} %" if given else "-"
        print(f"| {name} | {len(given)} | {right} | {share} |")


def main():
    parser = argparse.ArgumentParser(description="Score Sorvel-decode --identify --csv against labels.csv")
    parser.add_argument("-v", action="store_true", help="list the wrong answers")
    parser.add_argument("--split", default="tune", help="tune (the default), heldout or all")
    parser.add_argument("labels")
    parser.add_argument("identified")
    args = parser.parse_args()

    label_fields, labels = read_rows(args.labels)
    need(label_fields, ["path", "kind", "start_index", "rate", "material", "source", "variant", "coder",
                        "duration_s", "split"], args.labels)
    id_fields, identified = read_rows(args.identified)
    need(id_fields, ["file", "kind", "rate", "rate_unsure"], args.identified)
    index_column = "start_step_index"
    base = os.path.dirname(os.path.abspath(args.labels))

    answers = {}
    for row in identified:
        name = row["file"]
        key = os.path.normpath(name)
        if os.path.isabs(key):
            key = os.path.relpath(key, base)
        answers[key] = row

    chosen = [l for l in labels if args.split == "all" or l["split"] == args.split]
    if not chosen:
        sys.exit(f"{args.labels}: no file in split {args.split}")
    scored = []
    missing = []
    for truth in chosen:
        answer = answers.get(os.path.normpath(truth["path"]))
        if answer is None:
            missing.append(truth["path"])
            continue
        scored.append({
            "truth": truth,
            "answer": answer,
            "kind_verdict": kind_verdict(truth, answer),
            "rate_verdict": rate_verdict(truth, answer),
            "rate_confidence": confidence_percent(answer.get("rate_confidence")),
            "kind_confidence": confidence_percent(answer.get("kind_confidence")),
        })

    sources = len({s["truth"]["source"] for s in scored})
    print(f"## Identification of the {args.split} split: {len(scored)} files from {sources} sources")
    if missing:
        print(f"\n{len(missing)} labelled files have no row in {args.identified} (first: {missing[0]})")

    print_table("All files", grouped(scored, lambda s: "all"))
    print_table("By material", grouped(scored, lambda s: s["truth"]["material"],
                                       ["telephone-speech", "wideband-speech", "music", "dtmf", "call-progress",
                                        "sit", "hum", "noise"]))
    print_table("By coder", grouped(scored, lambda s: s["truth"]["coder"],
                                    ["sorvel", "sox-vox", "sox-ulaw", "sox-alaw", "sox-u8", "sox-s16"]))
    print_table("By rate", grouped(scored, lambda s: s["truth"]["rate"], ["6000", "8000", "11025", "16000"]))
    print_table("By variant", grouped(scored, lambda s: s["truth"]["variant"],
                                      ["as-is", "short", "quiet", "clipped", "lead-silence", "lead-noise"]))
    long_speech = [s for s in scored
                   if s["truth"]["material"] in SPEECH and float(s["truth"]["duration_s"]) >= 3.0]
    long_groups = grouped(long_speech, lambda s: s["truth"]["rate"], ["6000", "8000", "11025", "16000"])
    long_groups.update(grouped(long_speech, lambda s: "all"))
    print_table("Speech of 3 s or more, by rate", long_groups)
    short_speech = [s for s in scored
                    if s["truth"]["material"] in SPEECH and float(s["truth"]["duration_s"]) < 1.5]
    print_table("Speech under 1.5 s", grouped(short_speech, lambda s: "under 1.5 s"))

    print_reliability("Reliability of the rate answers (rate_confidence)", scored, "rate_confidence",
                      "rate_verdict")
    if "kind_confidence" in id_fields:
        print_reliability("Reliability of the kind answers (kind_confidence)", scored, "kind_confidence",
                          "kind_verdict")
    else:
        print("\n(The CSV has no kind_confidence column: no reliability table for the kind answers.)")

    total = len(scored)
    kind_wrong = sum(1 for s in scored if s["kind_verdict"] == "wrong")
    kind_right = sum(1 for s in scored if s["kind_verdict"] == "right")
    rate_wrong = sum(1 for s in scored if s["rate_verdict"] == "wrong")
    sure = [s for s in scored if s["rate_verdict"] != "unsure" and (s["rate_confidence"] or 0) >= 95.0]
    sure_right = sum(1 for s in sure if s["rate_verdict"] == "right")
    long_right = sum(1 for s in long_speech if s["rate_verdict"] == "right")
    print("\n### Against the aims\n")
    print("| figure | aim | measured |")
    print("|---|---|---|")
    print(f"| kind wrong | at most 0.5 % | {100.0 * kind_wrong / total:.1f} % ({kind_wrong} of {total}) |")
    print(f"| rate wrong | at most 2 % | {100.0 * rate_wrong / total:.1f} % ({rate_wrong} of {total}) |")
    print(f"| kind right | at least 85 % | {100.0 * kind_right / total:.1f} % |")
    if long_speech:
        print(f"| rate right, speech of 3 s or more | at least 80 % | "
              f"{100.0 * long_right / len(long_speech):.1f} % ({long_right} of {len(long_speech)}) |")
    if sure:
        print(f"| rate answers at 95 % or more that are right | at least 95 % | "
              f"{100.0 * sure_right / len(sure):.1f} % ({sure_right} of {len(sure)}) |")

    if args.v:
        print("\n### Wrong answers\n")
        print("| file | truth | answer | confidence |")
        print("|---|---|---|---|")
        for s in scored:
            t, a = s["truth"], s["answer"]
            if s["kind_verdict"] == "wrong":
                truth = t["kind"] + (f" index {t['start_index']}" if t["kind"] in ADPCM_KINDS else "")
                conf = "-" if s["kind_confidence"] is None else f"{s['kind_confidence']:.0f} %"
                print(f"| {t['path']} | {truth} | {kind_text(a, index_column)} | {conf} |")
            if s["rate_verdict"] == "wrong":
                conf = "-" if s["rate_confidence"] is None else f"{s['rate_confidence']:.0f} %"
                print(f"| {t['path']} | {t['rate']} Hz | {a.get('rate', '')} Hz | {conf} |")


if __name__ == "__main__":
    main()
