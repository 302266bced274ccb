#!/usr/bin/env python3
"""Makes the labelled set of headerless voice files from real recordings that
bench/identify_real.sh scores the identification on.

Usage: bench/identify_real_set.py SORVEL DIR

SORVEL is the Sorvel program to code Dialogic ADPCM with; DIR receives
tune/ and heldout/, a folder per material, rate and coder in each, and
labels.csv. Every choice (which recordings, which rates, variants and coders,
the levels) comes from a hash of names, so two runs make the same set.
"""

import concurrent.futures
import csv
import hashlib
import os
import re
import shutil
import subprocess
import sys
import wave

RATES = [6000, 8000, 11025, 16000]
# coder: (kind, start index, extension, sox file type or None for Sorvel)
CODERS = {
    "sorvel": ("dialogic-adpcm", "16", "vox", None),
    "sox-vox": ("multiply-adpcm", "0", "vox", "vox"),
    "sox-ulaw": ("ulaw", "", "ul", "ul"),
    "sox-alaw": ("alaw", "", "al", "al"),
    "sox-u8": ("pcm8", "", "u8", "u8"),
    "sox-s16": ("pcm16", "", "pcm", "s16"),
}
CODER_NAMES = list(CODERS)
# The (rate, coder) folders, in an order that walks through every rate and
# every coder before it repeats: a group's folders are a run of this list, so
# a few groups of one material cover all 24 pairs between them.
FOLDER_PAIRS = [(RATES[i % 4], CODER_NAMES[(i + i // 4) % 6]) for i in range(24)]
ASTERISK = "/usr/share/asterisk/sounds"


def h(*parts):
    """A number from 0 to 2**32-1 that depends on the names alone."""
    return int.from_bytes(hashlib.sha256("\x1f".join(str(p) for p in parts).encode()).digest()[:4], "big")


def unit(*parts):
    return h(*parts) / 2**32


def run(args, stdout=False):
    """Runs a program, ends the whole run if it fails; gives its standard error (or output)."""
    if args[0] == "sox":
        # sox's dither and noise from the same numbers every run: the set is
        # the same every time it is made.
        args = ["sox", "-R"] + args[1:]
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(args)}\n{done.stderr}")
    return done.stdout if stdout else done.stderr


def sox_stats(path):
    text = run(["sox", path, "-n", "stats"])
    rms = float(re.search(r"RMS lev dB\s+(\S+)", text).group(1).replace("-inf", "-200"))
    peak = float(re.search(r"Pk lev dB\s+(\S+)", text).group(1).replace("-inf", "-200"))
    return rms, peak


def sox_seconds(path):
    """A recording's length as sox reads it; 0 for one it cannot read."""
    done = subprocess.run(["soxi", "-D", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        return float(done.stdout) if done.returncode == 0 else 0.0
    except ValueError:
        return 0.0


def wav_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate()


class Source:
    def __init__(self, name, material, group, make, level=None):
        self.name = name          # unique and stable: the split and every choice hash it
        self.material = material
        self.group = group        # the folder family: e.g. fr-prompts
        self.make = make          # callable(path): writes the mono master wave
        self.level = level        # RMS target in dBFS, or None to pick one
        self.split = "heldout" if h("split", name) % 4 == 0 else "tune"


# ---------------------------------------------------------------- sources

def every_nth(items, count, salt):
    """count items spread evenly over the sorted list, from an offset the salt picks."""
    items = sorted(items)
    if len(items) <= count:
        return items
    step = len(items) / count
    offset = unit("offset", salt) * step
    return [items[int(offset + i * step)] for i in range(count)]


def ffmpeg_master(src, fmt=None, start=None, seconds=None):
    def make(path):
        decode(path, start)
        # A track shorter than the excerpt's start is taken from its beginning.
        if start is not None and wav_seconds(path) < 2.0:
            decode(path, None)

    def decode(path, start):
        args = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
        if fmt:
            args += ["-f", fmt]
        if start is not None:
            args += ["-ss", str(start)]
        args += ["-i", src]
        if seconds is not None:
            args += ["-t", str(seconds)]
        args += ["-ac", "1", "-c:a", "pcm_s16le", "-f", "wav", path]
        run(args)
    return make


def sox_master(src, start=None, seconds=None):
    def make(path):
        args = ["sox", "-V1", "-D", src, "-b", "16", path, "remix", "-"]
        if start is not None or seconds is not None:
            args += ["trim", str(start or 0)] + ([str(seconds)] if seconds else [])
        run(args)
    return make


def prompt_files(folder, extension):
    out = []
    for root, _, files in os.walk(folder):
        for f in files:
            if f.endswith("." + extension):
                out.append(os.path.join(root, f))
    return sorted(out)


def wav_duration_classes(files):
    short, medium, long_ = [], [], []
    for f in files:
        try:
            d = wav_seconds(f)
        except (wave.Error, EOFError):
            continue
        (short if d < 1.5 else long_ if d >= 3.0 else medium).append(f)
    return short, medium, long_


def telephone_sources():
    sources = []
    voices = [("fr_CA_f_June", "fr-prompts"), ("es_MX_f_Allison", "es-prompts"), ("it_IT_m_Carlo", "it-prompts")]
    used = set()
    for voice, group in voices:
        files = prompt_files(os.path.join(ASTERISK, voice), "wav")
        short, medium, long_ = wav_duration_classes(files)
        picked = every_nth(short, 14, voice + "s") + every_nth(medium, 14, voice + "m") + \
            every_nth(long_, 28, voice + "l")
        for f in picked:
            name = voice + "/" + os.path.relpath(f, os.path.join(ASTERISK, voice))[:-4]
            used.add(name)
            sources.append(Source(name, "telephone-speech", group, sox_master(f)))
    armelle = [f for f in prompt_files(os.path.join(ASTERISK, "fr"), "gsm")]
    for f in every_nth(armelle, 50, "armelle"):
        name = "armelle/" + os.path.relpath(f, os.path.join(ASTERISK, "fr"))[:-4]
        sources.append(Source(name, "telephone-speech", "fr-armelle", ffmpeg_master(f, fmt="gsm")))
    return sources, used


def wideband_sources(used):
    sources = []
    voices = [("fr_CA_f_June", "fr-g722"), ("es_MX_f_Allison", "es-g722"), ("it_IT_m_Carlo", "it-g722")]
    for voice, group in voices:
        root = os.path.join(ASTERISK, voice)
        files = [f for f in prompt_files(root, "g722")
                 if voice + "/" + os.path.relpath(f, root)[:-5] not in used]
        # The wave file of the same prompt tells its length (the G.722 one has no header).
        short, medium, long_ = [], [], []
        for f in files:
            twin = f[:-5] + ".wav"
            d = wav_seconds(twin) if os.path.exists(twin) else 2.0
            (short if d < 1.5 else long_ if d >= 3.0 else medium).append(f)
        picked = every_nth(short, 4, group + "s") + every_nth(medium, 4, group + "m") + every_nth(long_, 10, group + "l")
        for f in picked:
            # The same name as the telephone prompt would have: one recording, one split.
            name = voice + "/" + os.path.relpath(f, root)[:-5]
            sources.append(Source(name, "wideband-speech", group, ffmpeg_master(f, fmt="g722")))
    # Voices of game characters, recorded at 22.05 kHz or more.
    game = []
    for f in ["/usr/share/games/pingus/data/sounds/" + n for n in
              ("goodidea.wav", "letsgo.wav", "ohno.wav", "yipee.wav")]:
        game.append(("pingus/" + os.path.basename(f)[:-4], f))
    for f in ["/usr/share/tuxtype/sounds/excuseme.wav"]:
        game.append(("tuxtype/" + os.path.basename(f)[:-4], f))
    hedgewars = "/usr/share/games/hedgewars/Data/Sounds/voices"
    if os.path.isdir(hedgewars):
        # Robot's voice is put through an effect: not a voice as recorded.
        packs = sorted(p for p in os.listdir(hedgewars) if p != "Robot")
        for pack in every_nth(packs, 12, "hedgewars-packs"):
            clips = sorted(f for f in os.listdir(os.path.join(hedgewars, pack)) if f.endswith(".ogg"))
            for clip in every_nth(clips, 3, "hedgewars/" + pack):
                game.append(("hedgewars/" + pack + "/" + clip[:-4], os.path.join(hedgewars, pack, clip)))
    for name, f in game:
        if os.path.exists(f):
            sources.append(Source(name, "wideband-speech", "game-voices", ffmpeg_master(f)))
    return sources


def repeatable_decode(path):
    """Whether ffmpeg decodes the file to the same samples twice."""
    def digest():
        return hashlib.sha256(subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-t", "60", "-ac", "1", "-f", "s16le", "-"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout).digest()
    return digest() == digest()


def music_sources():
    sources = []
    tracks = []
    for folder, ext in (("/usr/share/games/frozen-bubble/snd", ".ogg"), ("/usr/share/games/pingus/data/music", ""),
                        ("/usr/share/games/tecnoballz/musics", ".mod"), ("/usr/share/tuxtype/sounds", ".ogg")):
        if not os.path.isdir(folder):
            continue
        names = sorted(os.listdir(folder))
        if folder.endswith("frozen-bubble/snd"):
            names = [n for n in names if "zik" in n]
        elif folder.endswith("tuxtype/sounds"):
            names = [n for n in names if n.endswith(".ogg") and n != "tuxi.ogg"]
        elif folder.endswith("pingus/data/music"):
            names = every_nth(names, 6, "pingus-music")
        elif folder.endswith("tecnoballz/musics"):
            names = every_nth(names, 5, "tecnoballz-music")
        for n in names:
            # A tracker module that plays differently each time (a random
            # note or volume) would make a different set every run.
            if not n.endswith(".ogg") and not repeatable_decode(os.path.join(folder, n)):
                continue
            game = folder.split("/")[-3 if "data" in folder else -2]
            tracks.append((game + "/" + n.rsplit(".", 1)[0], os.path.join(folder, n)))
    for name, f in tracks:
        # A 12 s excerpt from 5 to 40 s in, as music on hold is cut.
        start = 5 + int(unit("start", name) * 35)
        sources.append(Source("music/" + name, "music", "music-on-hold",
                              ffmpeg_master(f, start=start, seconds=12)))
    lmms = "/usr/share/lmms/samples"
    if os.path.isdir(lmms):
        samples = []
        for root, _, files in os.walk(lmms):
            # Played instruments and loops, not the single cycles and effects.
            if os.path.relpath(root, lmms).split("/")[0] not in ("instruments", "stringsnpads", "bassloops",
                                                                  "beats", "basses", "latin"):
                continue
            for f in files:
                if f.endswith((".ogg", ".wav", ".flac")):
                    path = os.path.join(root, f)
                    # Notes and loops that last: a drum hit is no music.
                    if sox_seconds(path) >= 1.5:
                        samples.append(path)
        for f in every_nth(samples, 24, "lmms"):
            name = "lmms/" + os.path.relpath(f, lmms).rsplit(".", 1)[0]
            sources.append(Source(name, "music", "instruments", ffmpeg_master(f, seconds=12)))
    return sources


# Synthetic signals, made with sox's synth at 16000 Hz.
SYNTH_RATE = 16000


def tone_file(path, seconds, freqs, volume=0.4):
    """A sum of sines, each at volume (of full scale); seconds 0 gives silence."""
    if not freqs or seconds <= 0:
        run(["sox", "-n", "-r", str(SYNTH_RATE), "-c", "1", "-b", "16", path, "trim", "0", str(max(seconds, 0))])
        return
    parts = []
    for i, f in enumerate(freqs):
        part = f"{path}.{i}.wav"
        run(["sox", "-n", "-r", str(SYNTH_RATE), "-c", "1", "-b", "16", part, "synth", str(seconds), "sine", str(f)])
        parts.append(part)
    if len(parts) == 1:
        os.replace(parts[0], path)
        # a lone sine at full scale: bring it to the volume
        run(["sox", path, path + ".v.wav", "vol", str(volume)])
        os.replace(path + ".v.wav", path)
        return
    args = ["sox", "-m"]
    for p in parts:
        args += ["-v", str(volume), p]
    run(args + ["-b", "16", path])
    for p in parts:
        os.remove(p)


def sequence_master(segments):
    """segments: list of (seconds, [frequencies]) played one after the other."""
    def make(path):
        parts = []
        cache = {}
        for i, (seconds, freqs) in enumerate(segments):
            key = (seconds, tuple(freqs))
            if key not in cache:
                part = f"{path}.seg{len(cache)}.wav"
                tone_file(part, seconds, freqs)
                cache[key] = part
            parts.append(cache[key])
        run(["sox"] + parts + [path])
        for p in set(cache.values()):
            os.remove(p)
    return make


DTMF_LOW = {"1": 697, "2": 697, "3": 697, "A": 697, "4": 770, "5": 770, "6": 770, "B": 770,
            "7": 852, "8": 852, "9": 852, "C": 852, "*": 941, "0": 941, "#": 941, "D": 941}
DTMF_HIGH = {"1": 1209, "4": 1209, "7": 1209, "*": 1209, "2": 1336, "5": 1336, "8": 1336, "0": 1336,
             "3": 1477, "6": 1477, "9": 1477, "#": 1477, "A": 1633, "B": 1633, "C": 1633, "D": 1633}


def synthetic_sources():
    sources = []
    digits = ["5551234", "0800123456#", "*72#", "1234567890", "*#ABCD", "4930123987", "911", "06543210789*"]
    for i, string in enumerate(digits):
        on = 0.05 + 0.01 * (h("on", string) % 6)
        off = 0.05 + 0.01 * (h("off", string) % 6)
        segments = [(0.3, [])]
        for d in string:
            segments += [(on, [DTMF_LOW[d], DTMF_HIGH[d]]), (off, [])]
        segments += [(0.3, [])]
        sources.append(Source(f"dtmf/{i}-{string.replace('*', 's').replace('#', 'h')}", "dtmf", "dtmf",
                              sequence_master(segments), level=-14 - (h("lvl", string) % 8)))

    def cadence(freqs, on, off, total):
        segs, t = [], 0.0
        while t < total:
            for j in range(0, len(on)):
                segs += [(on[j], freqs), (off[j], [])]
                t += on[j] + off[j]
        return segs

    tones = {
        "dial-350-440": [(10.0, [350, 440])],
        "ringback-440-480": cadence([440, 480], [2.0], [4.0], 12),
        "busy-480-620": cadence([480, 620], [0.5], [0.5], 8),
        "reorder-480-620": cadence([480, 620], [0.25], [0.25], 6),
        "dial-425": [(10.0, [425])],
        "ringback-425": cadence([425], [1.0], [4.0], 10),
        "busy-425": cadence([425], [0.5], [0.5], 8),
        "dial-350-450": [(8.0, [350, 450])],
        "ringback-400-450": cadence([400, 450], [0.4, 0.4], [0.2, 2.0], 9),
        "busy-400": cadence([400], [0.375], [0.375], 6),
        "dial-400": [(8.0, [400])],
        "ringback-400": cadence([400], [1.0], [2.0], 9),
        "dial-450": [(8.0, [450])],
        "busy-450": cadence([450], [0.35], [0.35], 6),
        "ringback-450": cadence([450], [1.0], [4.0], 10),
    }
    for name, segments in tones.items():
        sources.append(Source("tone/" + name, "call-progress", "call-progress", sequence_master(segments),
                              level=-14 - (h("lvl", name) % 8)))
    sit = {
        "sit-vacant": [(0.274, [913.8]), (0.274, [1370.6]), (0.380, [1776.7])],
        "sit-intercept": [(0.274, [913.8]), (0.274, [1370.6]), (0.380, [1776.7])],
        "sit-reorder": [(0.380, [913.8]), (0.274, [1428.5]), (0.380, [1776.7])],
        "sit-nocircuit": [(0.380, [985.2]), (0.380, [1428.5]), (0.380, [1776.7])],
    }
    for i, (name, seq) in enumerate(sit.items()):
        segments = ([(0.2, [])] + seq + [(2.0 + 0.5 * i, [])]) * 2
        sources.append(Source("tone/" + name, "sit", "call-progress", sequence_master(segments),
                              level=-14 - (h("lvl", name) % 6)))

    def hum(fundamental, harmonics, seconds):
        def make(path):
            parts = []
            for k, amplitude in harmonics:
                part = f"{path}.{k}.wav"
                run(["sox", "-n", "-r", str(SYNTH_RATE), "-c", "1", "-b", "16", part, "synth", str(seconds),
                     "sine", str(fundamental * k)])
                parts += ["-v", str(amplitude), part]
            run(["sox", "-m"] + parts + ["-b", "16", path])
            for p in parts[2::3]:
                os.remove(p)
        return make

    hums = {
        "hum-50": (50, [(1, 0.5), (3, 0.2), (5, 0.1), (7, 0.05)]),
        "hum-50-buzz": (50, [(1, 0.2), (2, 0.4), (4, 0.15), (6, 0.08), (8, 0.04)]),
        "hum-60": (60, [(1, 0.5), (3, 0.2), (5, 0.1), (7, 0.05)]),
        "hum-60-buzz": (60, [(1, 0.2), (2, 0.4), (4, 0.15), (6, 0.08), (8, 0.04)]),
    }
    for name, (f, harmonics) in hums.items():
        sources.append(Source("hum/" + name, "hum", "hum-noise", hum(f, harmonics, 8 + h("len", name) % 5),
                              level=-30 + (h("lvl", name) % 12)))

    def noise(colour, seconds):
        def make(path):
            run(["sox", "-n", "-r", str(SYNTH_RATE), "-c", "1", "-b", "16", path, "synth", str(seconds),
                 colour + "noise", "vol", "0.5"])
        return make

    for colour in ("white", "pink", "brown"):
        for seconds in (6, 11):
            name = f"noise/{colour}-{seconds}"
            sources.append(Source(name, "noise", "hum-noise", noise(colour, seconds),
                                  level=-30 + (h("lvl", name) % 14)))
    return sources


# ---------------------------------------------------------------- the plan

VARIANTS = ["as-is", "short", "quiet", "clipped", "lead-silence", "lead-noise"]


def variant_of(source, rate, coder):
    u = unit("variant", source.name, rate, coder)
    if u < 0.5:
        return "as-is"
    return VARIANTS[1 + int((u - 0.5) * 10) % 5]


def plan(sources):
    """(source, rate, coder, variant, folder) for every file of the set."""
    groups = {}
    for s in sources:
        groups.setdefault(s.group, []).append(s)
    # How many (rate, coder) folders each group gets, and the share of its
    # sources each holds: about 3,000 files in all.
    folders_per_group = {"fr-prompts": 8, "es-prompts": 8, "it-prompts": 8, "fr-armelle": 8,
                         "fr-g722": 8, "es-g722": 8, "it-g722": 8, "game-voices": 12,
                         "music-on-hold": 12, "instruments": 12, "dtmf": 24, "call-progress": 16,
                         "hum-noise": 16}
    keep = {"dtmf": 0.6, "call-progress": 0.6, "hum-noise": 0.6}
    entries = []
    # Groups of one material take turns along the list of pairs.
    turn = {}
    for group in sorted(groups):
        members = groups[group]
        material = members[0].material
        start = turn.get(material, 0)
        n = folders_per_group.get(group, 8)
        turn[material] = start + n
        pairs = [FOLDER_PAIRS[(start + k) % 24] for k in range(n)]
        for rate, coder in pairs:
            folder = f"{group}-{rate}-{coder}"
            for s in members:
                if unit("keep", s.name, rate, coder) < keep.get(group, 0.9):
                    entries.append((s, rate, coder, variant_of(s, rate, coder), folder))
    # A few mixed folders, as a library that was added to over the years:
    # each file at a rate and through a coder of its own.
    for group in ("fr-prompts", "es-prompts", "it-g722", "music-on-hold"):
        for s in groups.get(group, []):
            if unit("mixed", s.name) < 0.5:
                rate = RATES[h("mixed-rate", s.name) % 4]
                coder = CODER_NAMES[h("mixed-coder", s.name) % 6]
                entries.append((s, rate, coder, variant_of(s, rate, coder), f"{group}-mixed"))
    # And two with one coder but two rates.
    for group, rates, coder in (("it-prompts", (6000, 8000), "sorvel"), ("fr-armelle", (8000, 11025), "sox-ulaw")):
        for s in groups.get(group, []):
            if unit("two-rates", s.name) < 0.5:
                rate = rates[h("two-rates", s.name) % 2]
                entries.append((s, rate, coder, variant_of(s, rate, coder), f"{group}-{coder}-two-rates"))
    return entries


# ---------------------------------------------------------------- making

def main():
    sorvel, out = sys.argv[1], os.path.abspath(sys.argv[2])
    jobs = max(1, min(os.cpu_count() or 1, 4))
    work = os.path.join(out, ".work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "masters"))
    os.makedirs(os.path.join(work, "prepared"))

    telephone, used = telephone_sources()
    sources = telephone + wideband_sources(used) + music_sources() + synthetic_sources()
    names = [s.name for s in sources]
    assert len(names) == len(set(names)), "two sources with one name"
    print(f"{len(sources)} sources", file=sys.stderr)

    def safe(name):
        return re.sub(r"[^A-Za-z0-9._-]+", "_", name)

    # Masters: mono, at the recording's own rate, and the gain to the source's level.
    gains = {}

    def make_master(s):
        path = os.path.join(work, "masters", safe(s.name) + ".wav")
        s.make(path)
        rms, peak = sox_stats(path)
        if s.level is not None:
            target = s.level
        elif s.material == "music":
            target = -20 + 6 * unit("level", s.name)
        else:
            target = -20 + 4 * unit("level", s.name)
        gain = target - rms
        # As is, nothing clips: a loud peak lowers the level instead.
        gain = min(gain, -0.5 - peak)
        return s.name, path, gain, rms

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, path, gain, rms in pool.map(make_master, sources):
            gains[name] = (path, gain, rms)

    entries = plan(sources)
    noise = {}
    for rate in RATES:
        path = os.path.join(work, f"noise-{rate}.wav")
        # White noise at full scale is -4.8 dBFS RMS: -60.2 dB more is -65.
        run(["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", path, "synth", "5", "whitenoise",
             "gain", "-60.2"])
        noise[rate] = path

    def prepare(key):
        name, rate, variant = key
        master, gain, rms = gains[name]
        path = os.path.join(work, "prepared", f"{safe(name)}-{rate}-{variant}.wav")
        effects = ["rate", "-v", str(rate)]
        if variant == "quiet":
            effects += ["gain", f"{-40 - rms:.2f}"]
        elif variant == "clipped":
            effects += ["gain", f"{gain + 12:.2f}"]
        else:
            effects += ["gain", f"{gain:.2f}"]
        if variant == "short":
            effects += ["trim", "0", "1.0"]
        if variant in ("lead-silence", "lead-noise"):
            effects += ["pad", "5", "0"]
        run(["sox", "-V1", "-D", master, "-b", "16", "-c", "1", path] + effects)
        if variant == "lead-noise":
            mixed = path + ".mix.wav"
            run(["sox", "-V1", "-D", "-m", "-v", "1", path, "-v", "1", noise[rate], "-b", "16", mixed])
            os.replace(mixed, path)
        return key, path

    keys = sorted({(s.name, rate, variant) for s, rate, coder, variant, folder in entries})
    prepared = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for key, path in pool.map(prepare, keys):
            prepared[key] = path

    # The files, and Sorvel's in one batch per folder and rate.
    rows = []
    sorvel_batches = {}
    sox_jobs = []
    for s, rate, coder, variant, folder in entries:
        kind, index, extension, sox_type = CODERS[coder]
        directory = os.path.join(s.split, folder)
        base = safe(s.name.split("/", 1)[1] if "/" in s.name else s.name)
        if folder.endswith("mixed") or "two-rates" in folder:
            base = f"{base}-{rate}"
        rel = os.path.join(directory, base + "." + extension)
        src = prepared[(s.name, rate, variant)]
        os.makedirs(os.path.join(out, directory), exist_ok=True)
        if sox_type is None:
            sorvel_batches.setdefault((directory, rate), []).append((src, base))
        else:
            sox_jobs.append((src, sox_type, os.path.join(out, rel)))
        rows.append({"path": rel, "kind": kind, "start_index": index, "rate": rate, "material": s.material,
                     "source": s.name, "variant": variant, "coder": coder,
                     "duration_s": f"{wav_seconds(src):.3f}", "split": s.split})
    paths = [r["path"] for r in rows]
    assert len(paths) == len(set(paths)), "two files with one path"

    def sox_code(job):
        src, sox_type, dest = job
        run(["sox", "-V1", src, "-t", sox_type, dest])

    def sorvel_code(item):
        (directory, rate), files = item
        stage = os.path.join(work, "stage", safe(directory) + f"-{rate}")
        os.makedirs(stage)
        for src, base in files:
            os.symlink(src, os.path.join(stage, base + ".wav"))
        run([sorvel, "-r", str(rate), "-o", os.path.join(out, directory), os.path.join(stage, "*.wav")])

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(sox_code, sox_jobs))
        list(pool.map(sorvel_code, sorted(sorvel_batches.items())))

    rows.sort(key=lambda r: r["path"])
    with open(os.path.join(out, "labels.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    for r in rows:
        if not os.path.exists(os.path.join(out, r["path"])):
            sys.exit(f"not made: {r['path']}")
    shutil.rmtree(work)
    splits = {sp: sum(1 for r in rows if r["split"] == sp) for sp in ("tune", "heldout")}
    heldout_sources = len({r["source"] for r in rows if r["split"] == "heldout"})
    print(f"{len(rows)} files ({splits['tune']} tune, {splits['heldout']} heldout from {heldout_sources} "
          f"of {len({r['source'] for r in rows})} sources) in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
