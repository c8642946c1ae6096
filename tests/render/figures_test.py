#!/usr/bin/env python3
"""Usage: figures_test.py --export TOOL --previews DIR [--library DIR]

Checks that every snippet of the library changes the scene visibly, as
F2 shows it: the build's installed previews (written out by TOOL,
halvorin_preview_export, as the program reads them) against the F2
picture of a snippet that draws nothing. A pixel is changed when one of
its channels moved by VISIBLE_CHANGE or more of 255. Every snippet has an
installed preview, changes at least EACH_GOAL of the picture, and the
median snippet at least MEDIAN_GOAL. Prints the figures.
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render_test as rt  # noqa: E402

VISIBLE_CHANGE = 8
EACH_GOAL = 0.04
MEDIAN_GOAL = 0.20


def read_ppm(path: Path) -> tuple[int, int, bytes] | None:
    data = path.read_bytes() if path.is_file() else b""
    fields = data.split(maxsplit=4)
    if len(fields) < 5 or fields[0] != b"P6":
        return None
    return int(fields[1]), int(fields[2]), rt.ppm_pixels(data)


def changed_share(a: bytes, b: bytes) -> float:
    if len(a) != len(b) or not a:
        return 1.0
    changed = sum(1 for i in range(0, len(a), 3)
                  if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
                  >= VISIBLE_CHANGE)
    return changed / (len(a) // 3)


def check(library: Path, pictures: Path, export_said: str) -> tuple[list[str], dict[str, float]]:
    cats, problems = rt.read_pages(library)
    problems += [f"no installed preview: {line[len('no preview: '):]}"
                 for line in export_said.splitlines() if line.startswith("no preview")]
    nothing = read_ppm(pictures / "NOTHING.ppm")
    if nothing is None:
        return problems + ["the F2 picture of a snippet that draws nothing did not render"], {}
    shares = {}
    for name in rt.all_names(cats):
        picture = read_ppm(pictures / f"{name}.ppm")
        if picture is None:
            continue
        shares[name] = changed_share(picture[2], nothing[2])
        if shares[name] < EACH_GOAL:
            problems.append(f"{name}: its F2 picture changes {100 * shares[name]:.1f}% of the"
                            f" picture against a snippet that draws nothing, want"
                            f" {100 * EACH_GOAL:.0f}%")
    if shares:
        middle = statistics.median(shares.values())
        if middle < MEDIAN_GOAL:
            problems.append(f"the median snippet changes {100 * middle:.1f}% of its F2 picture,"
                            f" want {100 * MEDIAN_GOAL:.0f}%")
    return problems, shares


def main() -> int:
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", type=Path, default=here.parent.parent / "library")
    parser.add_argument("--export", type=Path, required=True)
    parser.add_argument("--previews", type=Path, required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="halvorin-figures-") as tmp:
        run = subprocess.run([str(args.export), "--nothing", str(args.library), str(args.previews), tmp],
                             capture_output=True, text=True)
        problems, shares = check(args.library.resolve(), Path(tmp), run.stdout + run.stderr)
    if shares:
        least = min(shares, key=shares.get)
        print(f"{len(shares)} installed previews: least {100 * shares[least]:.1f}% ({least}),"
              f" median {100 * statistics.median(shares.values()):.1f}% of the picture changed"
              f" against a snippet that draws nothing (goals {100 * EACH_GOAL:.0f}% and"
              f" {100 * MEDIAN_GOAL:.0f}%)")
    for problem in problems:
        print(f"FAIL {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
