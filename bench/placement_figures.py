#!/usr/bin/env python3
# The cost of the shipped header's placement: POV-Ray's parse time of a
# scene of shipped objects placed by Scene_Place(), against the same scene
# with each object written in at its place by a plain translate.
"""Usage: placement_figures.py [--library DIR] [--runs N]

Prints, for 24 and for 60 objects from every page, the median parse time
POV-Ray reports over N runs of each scene, and the difference. The goal:
placement adds at most 20 ms to the parse of 24 objects, nothing a render
notices.
"""

import argparse
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "render"))
import placement_test as pt  # noqa: E402

PARSE = re.compile(r"Parse Time:.*\(([\d.]+) seconds\)")
GOAL_MS = 20.0


def parse_seconds(scene: bytes, runs: int) -> float:
    times = []
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "scene.pov"
        path.write_bytes(scene)
        for _ in range(runs):
            run = subprocess.run(["povray", f"+I{path.name}", "+W32", "+H18", "-D", "-F", "-P", "+WT1"],
                                 cwd=tmp, capture_output=True, text=True, errors="replace")
            found = PARSE.search(run.stdout + run.stderr)
            if not found:
                sys.exit("placement_figures: POV-Ray gave no parse time:\n" + (run.stdout + run.stderr)[-2000:])
            times.append(float(found.group(1)))
    return statistics.median(times)


def without_placement(names: list[str]) -> bytes:
    """The same scene with every object written in where the header would
    place it: its snippet's object, moved by a plain translate."""
    moves = [o.move for o in pt.placed(names)]
    scene = pt.scene_of(names)
    k = 0
    out = bytearray()
    for line in scene.split(b"\r\n"):
        if line.strip() == b"Scene_Place()" and k < len(moves):
            x, y, z = moves[k]
            out += b"object { Scene_Object translate <%f, %f, %f> }\r\n#undef Scene_Object\r\n" % (x, y, z)
            k += 1
        else:
            out += line + b"\r\n"
    return bytes(out[:-2])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", type=Path, default=pt.LIBRARY)
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    pt.LIBRARY = args.library
    mixes = pt.mixes()
    sets = {24: mixes["shuffled"], 60: mixes["shuffled"] + mixes["shuffled again"] + mixes["round the pages"][:12]}
    print(f"POV-Ray's parse time, the median of {args.runs} runs (shipped objects from every page)")
    print(f"{'objects':>8} {'placed':>10} {'translate':>10} {'added':>10}")
    added24 = 0.0
    for count, names in sets.items():
        placed = parse_seconds(pt.scene_of(names), args.runs)
        plain = parse_seconds(without_placement(names), args.runs)
        added = (placed - plain) * 1000
        if count == 24:
            added24 = added
        print(f"{count:>8} {placed * 1000:>8.1f} ms {plain * 1000:>7.1f} ms {added:>+7.1f} ms")
    verdict = "PASS" if added24 <= GOAL_MS else "FAIL"
    print(f"placement adds {added24:+.1f} ms to the parse of 24 objects (goal at most +{GOAL_MS:.0f} ms: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
