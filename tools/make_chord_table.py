#!/usr/bin/env python3
"""Builds resources/chords.json, the chord table the instrument embeds.

    python3 tools/make_chord_table.py [output]        (default: resources/chords.json)

The table lists, for 48 chord qualities and 12 roots, six-string fingerings in standard tuning
without capo. It is fully determined by this script: running it again writes the same bytes.

Which shapes are legal
----------------------
Every fingering is enumerated whose sounding strings are adjacent (no muted string between two
sounding ones), number at least max(3, chord tones), sound every chord tone and nothing else,
keep the pressed frets within four frets (highest - lowest <= 3) and stay at or below fret 19 on
the two E strings and fret 18 on the four inner strings. A fingering that spells several chords
(C6 and Am7, say) counts once for each. That gives 120,257 shapes, far more than the table keeps
(a fixed count per quality, 47,128 in all).

How shapes are ranked
---------------------
Every legal shape gets a playing cost; lower is better. The cost models what makes a guitarist
reach for one fingering before another:

  fingers     10 per fretting finger. Strings pressed at the lowest fret share one barre finger
              when no open string lies between them (A x02220 takes one finger, F 133211 four).
              Needing more than four fingers costs another 100: such shapes are legal but
              barely playable and come last.
  position     3 per fret of the lowest pressed fret: open and first-position shapes first.
  bass        30 when the lowest note is not the root: root-position chords before inversions.
  fullness     8 per muted bass string (the pick just starts lower) and 14 per muted treble
              string (a finger has to damp it while strumming), so full voicings come first.
  stretch      2 x spread^2, spread = highest - lowest pressed fret: a four-fret reach is much
              harder than a three-fret one.
  open ring    6 per open string once a pressed fret lies above the third: the hand has left
              the first position, and open strings ring against the shape and are hard to damp.

Ties are broken by more sounding strings, then lower position, then the frets themselves, so the
order never depends on enumeration order.

With these weights the familiar open chords come first (C x32010, E 022100, G 320003, A x02220,
Em 022000, Am x02210, G7 320001, D xx0232, Dm xx0231 ...), then the movable barre shapes and the
partial voicings in the low positions, then higher positions and inversions. The script stops if
a change of weights ever moves one of the open chords named here off index 0.

How many shapes each root keeps
-------------------------------
Each quality keeps its fixed total. Every root first keeps its best half share (total / 24
shapes, at least 3, or all it has); the remaining places go to the best-ranked of the other
shapes of the quality across all roots, so keys with good open-string voicings (E, A, G, D for
most qualities) keep more of them. One quota is pinned: C major keeps exactly 104 shapes, its best
104, and the other major roots share the rest. Within a root the kept shapes are listed in rank
order; index 0 is the default fingering.
"""

import json
import os
import sys

STANDARD = (40, 45, 50, 55, 59, 64)
FRET_LIMIT = (19, 18, 18, 18, 18, 19)
MAX_SPREAD = 3  # highest pressed - lowest pressed

# name, suffix, intervals, group, number of shapes over all roots
QUALITIES = [
    ("Major", "", (0, 4, 7), "Triads", 1076),
    ("Minor", "m", (0, 3, 7), "Triads", 1058),
    ("Suspended 2", "sus2", (0, 2, 7), "Triads", 1118),
    ("Suspended 4", "sus4", (0, 5, 7), "Triads", 1118),
    ("Diminished", "dim", (0, 3, 6), "Triads", 624),
    ("Augmented", "aug", (0, 4, 8), "Triads", 1221),
    ("Power fifth", "5", (0, 7), "Triads", 284),
    ("Dominant seventh", "7", (0, 4, 7, 10), "Sevenths", 1238),
    ("Major seventh", "maj7", (0, 4, 7, 11), "Sevenths", 1377),
    ("Minor seventh", "m7", (0, 3, 7, 10), "Sevenths", 1387),
    ("Minor major seventh", "mMaj7", (0, 3, 7, 11), "Sevenths", 1142),
    ("Half diminished", "m7b5", (0, 3, 6, 10), "Sevenths", 1263),
    ("Diminished seventh", "dim7", (0, 3, 6, 9), "Sevenths", 1068),
    ("Augmented seventh", "7#5", (0, 4, 8, 10), "Sevenths", 1010),
    ("Augmented major seventh", "maj7#5", (0, 4, 8, 11), "Sevenths", 1097),
    ("Seventh suspended 4", "7sus4", (0, 5, 7, 10), "Sevenths", 1409),
    ("Seventh suspended 2", "7sus2", (0, 2, 7, 10), "Sevenths", 1214),
    ("Major sixth", "6", (0, 4, 7, 9), "Sixths & added tones", 1387),
    ("Minor sixth", "m6", (0, 3, 7, 9), "Sixths & added tones", 1263),
    ("Add ninth", "add9", (0, 2, 4, 7), "Sixths & added tones", 1238),
    ("Minor add ninth", "madd9", (0, 2, 3, 7), "Sixths & added tones", 904),
    ("Add eleventh", "add11", (0, 4, 5, 7), "Sixths & added tones", 940),
    ("Minor add eleventh", "madd11", (0, 3, 5, 7), "Sixths & added tones", 1214),
    ("Six nine", "6/9", (0, 2, 4, 7, 9), "Sixths & added tones", 1211),
    ("Minor six nine", "m6/9", (0, 2, 3, 7, 9), "Sixths & added tones", 1044),
    ("Dominant ninth", "9", (0, 2, 4, 7, 10), "Extensions", 974),
    ("Major ninth", "maj9", (0, 2, 4, 7, 11), "Extensions", 1039),
    ("Minor ninth", "m9", (0, 2, 3, 7, 10), "Extensions", 968),
    ("Minor major ninth", "mMaj9", (0, 2, 3, 7, 11), "Extensions", 611),
    ("Ninth suspended 4", "9sus4", (0, 2, 5, 7, 10), "Extensions", 1211),
    ("Dominant eleventh", "11", (0, 2, 4, 5, 7, 10), "Extensions", 382),
    ("Minor eleventh", "m11", (0, 2, 3, 5, 7, 10), "Extensions", 380),
    ("Dominant thirteen (no 5, 11)", "13", (0, 2, 4, 9, 10), "Extensions", 810),
    ("Major thirteen (no 5, 11)", "maj13", (0, 2, 4, 9, 11), "Extensions", 818),
    ("Minor thirteen (no 5, 11)", "m13", (0, 2, 3, 9, 10), "Extensions", 274),
    ("Seventh flat ninth", "7b9", (0, 1, 4, 7, 10), "Altered", 742),
    ("Seventh sharp ninth", "7#9", (0, 3, 4, 7, 10), "Altered", 1004),
    ("Seventh flat fifth", "7b5", (0, 4, 6, 10), "Altered", 1002),
    ("Seventh sharp eleventh", "7#11", (0, 4, 6, 7, 10), "Altered", 706),
    ("Seventh flat thirteen", "7b13", (0, 4, 7, 8, 10), "Altered", 809),
    ("Major seventh sharp eleventh", "maj7#11", (0, 4, 6, 7, 11), "Altered", 1173),
    ("Ninth flat fifth", "9b5", (0, 2, 4, 6, 10), "Altered", 636),
    ("Ninth sharp fifth", "9#5", (0, 2, 4, 8, 10), "Altered", 636),
    ("Seventh flat ninth sharp fifth", "7b9#5", (0, 1, 4, 8, 10), "Altered", 717),
    ("Seventh sharp ninth sharp fifth", "7#9#5", (0, 3, 4, 8, 10), "Altered", 933),
    ("Major seventh flat fifth", "maj7b5", (0, 4, 6, 11), "Altered", 1219),
    ("Minor seventh add eleventh", "m7add11", (0, 3, 5, 7, 10), "Extensions", 1211),
    ("Major seventh add thirteenth", "maj7add13", (0, 4, 7, 9, 11), "Extensions", 968),
]

MINIMUM_PER_ROOT = 3

# (quality index, root) -> exact number of shapes kept for that root.
PINNED_QUOTAS = {(0, 0): 104}

# (quality index, root) -> the fingering that must come out at index 0. The ranking produces
# these by itself; the script stops if a change of weights ever moves one of them.
EXPECTED_DEFAULTS = {
    (0, 0): (-1, 3, 2, 0, 1, 0),   # C
    (0, 4): (0, 2, 2, 1, 0, 0),    # E
    (0, 7): (3, 2, 0, 0, 0, 3),    # G
    (0, 9): (-1, 0, 2, 2, 2, 0),   # A
    (1, 4): (0, 2, 2, 0, 0, 0),    # Em
    (1, 9): (-1, 0, 2, 2, 1, 0),   # Am
    (7, 7): (3, 2, 0, 0, 0, 1),    # G7
    (0, 2): (-1, -1, 0, 2, 3, 2),  # D
    (1, 2): (-1, -1, 0, 2, 3, 1),  # Dm
}

# Cost weights, explained in the header.
FINGER = 10
TOO_MANY_FINGERS = 100
POSITION = 3
INVERSION = 30
MUTED_BASS_STRING = 8
MUTED_TREBLE_STRING = 14
STRETCH = 2
OPEN_RING = 6
OPEN_RING_ABOVE = 3  # open strings cost OPEN_RING once a pressed fret lies above this one


def pitch_set(intervals, root):
    mask = 0
    for interval in intervals:
        mask |= 1 << ((root + interval) % 12)
    return mask


def enumerate_fingerings():
    """Yields every fret tuple with adjacent sounding strings, at least three of them, and pressed
    frets within the allowed spread and fret limits."""
    for low in range(6):
        for high in range(low + 2, 6):
            strings = list(range(low, high + 1))
            frets = [-1] * 6

            def place(k, lowest, highest):
                if k == len(strings):
                    yield tuple(frets)
                    return
                s = strings[k]
                for fret in range(0, FRET_LIMIT[s] + 1):
                    if fret > 0:
                        new_low = fret if lowest == 0 else min(lowest, fret)
                        new_high = max(highest, fret)
                        if new_high - new_low > MAX_SPREAD:
                            continue
                    else:
                        new_low, new_high = lowest, highest
                    frets[s] = fret
                    yield from place(k + 1, new_low, new_high)
                frets[s] = -1

            yield from place(0, 0, 0)


def describe(frets):
    sounding = [s for s in range(6) if frets[s] >= 0]
    notes = [STANDARD[s] + frets[s] for s in sounding]
    mask = 0
    for note in notes:
        mask |= 1 << (note % 12)
    return sounding, notes, mask


def fingers_needed(frets):
    pressed = [s for s in range(6) if frets[s] > 0]
    if not pressed:
        return 0
    lowest = min(frets[s] for s in pressed)
    at_lowest = [s for s in pressed if frets[s] == lowest]
    if len(at_lowest) > 1:
        inside = range(at_lowest[0], at_lowest[-1] + 1)
        if all(frets[s] != 0 for s in inside):
            return len(pressed) - (len(at_lowest) - 1)
    return len(pressed)


def cost(frets, root):
    sounding, notes, _ = describe(frets)
    pressed = [frets[s] for s in sounding if frets[s] > 0]
    position = min(pressed) if pressed else 0
    stretch = (max(pressed) - min(pressed)) if pressed else 0
    fingers = fingers_needed(frets)
    opens = sum(1 for s in sounding if frets[s] == 0)
    bass = min(notes) % 12

    c = FINGER * fingers
    if fingers > 4:
        c += TOO_MANY_FINGERS
    c += POSITION * position
    if bass != root:
        c += INVERSION
    c += MUTED_BASS_STRING * sounding[0]
    c += MUTED_TREBLE_STRING * (5 - sounding[-1])
    c += STRETCH * stretch * stretch
    if pressed and max(pressed) > OPEN_RING_ABOVE:
        c += OPEN_RING * opens
    return c, -len(sounding), position, frets


def build():
    wanted = {}
    for q, (_, _, intervals, _, _) in enumerate(QUALITIES):
        for root in range(12):
            wanted.setdefault(pitch_set(intervals, root), []).append((q, root))

    legal = {}
    for frets in enumerate_fingerings():
        sounding, _, mask = describe(frets)
        for q, root in wanted.get(mask, ()):
            tones = len(QUALITIES[q][2])
            if len(sounding) >= max(3, tones):
                legal.setdefault((q, root), []).append(frets)

    total_legal = sum(len(v) for v in legal.values())
    table = []
    for q, (name, suffix, intervals, group, total) in enumerate(QUALITIES):
        ranked = {}
        for root in range(12):
            shapes = legal.get((q, root), [])
            if len(shapes) < MINIMUM_PER_ROOT:
                raise SystemExit(f"{name}: root {root} has only {len(shapes)} legal shapes")
            ranked[root] = sorted(shapes, key=lambda f, r=root: cost(f, r))

        # Every root first keeps its best half share, the rest goes by rank across the roots.
        share = max(MINIMUM_PER_ROOT, total // 24)
        kept = {}
        for root in range(12):
            kept[root] = PINNED_QUOTAS.get((q, root), min(share, len(ranked[root])))
        free = total - sum(kept.values())
        if free < 0:
            raise SystemExit(f"{name}: quotas exceed {total}")

        pool = []
        for root in range(12):
            if (q, root) in PINNED_QUOTAS:
                continue
            for frets in ranked[root][kept[root]:]:
                pool.append((cost(frets, root), root))
        pool.sort()
        if len(pool) < free:
            raise SystemExit(f"{name}: only {len(pool) + total - free} legal shapes for {total}")
        for _, root in pool[:free]:
            kept[root] += 1

        roots = [ranked[root][:kept[root]] for root in range(12)]
        for (eq, root), frets in EXPECTED_DEFAULTS.items():
            if eq == q and roots[root][0] != frets:
                raise SystemExit(f"{name} root {root}: index 0 is {roots[root][0]}, expected {frets}")

        table.append({
            "name": name,
            "suffix": suffix,
            "group": group,
            "intervals": list(intervals),
            "roots": [[list(f) for f in shapes] for shapes in roots],
        })
    return {"schema": 1, "tuning": list(STANDARD), "qualities": table}, total_legal


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "chords.json")
    table, total_legal = build()
    text = json.dumps(table, separators=(",", ":"), ensure_ascii=True)
    with open(output, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    kept = sum(len(s) for q in table["qualities"] for s in q["roots"])
    print(f"{total_legal} legal shapes, {kept} kept, {len(text)} bytes -> {os.path.normpath(output)}")


if __name__ == "__main__":
    main()
