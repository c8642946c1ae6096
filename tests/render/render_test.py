#!/usr/bin/env python3
# Checks the shipped scene library: the catalogue's format, then renders
# every snippet alone and all together with POV-Ray, as Halvorin builds them.
"""Usage: render_test.py [--library DIR] [--format-only] [--keep DIR] [--jobs N]

A scene is built exactly as Halvorin builds it: the bytes of NEWPOV.POV,
then every line of each snippet file written with CR LF, then the bytes of
ENDPOV.POV. Each scene is rendered small; a parse error, a line of POV-Ray's
output that mentions a warning, or a missing picture fails the check, and so
does a snippet whose picture equals the one of header and footer alone.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

MIN_OBJECTS = 40
MAX_OBJECTS = 60
MAX_LABEL = 25
NAME_83 = re.compile(r"^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$")

# Snippets that may leave the picture of header and footer alone unchanged.
# RADIOS.DEF only adds radiosity settings: with no object in the scene there
# is no surface for bounced light to brighten.
MAY_LOOK_UNCHANGED = {"RADIOS.DEF"}

RENDER_OPTIONS = ["+W160", "+H120", "-D", "-A", "+FP", "-P"]
# POV-Ray lists its own option "Warning Stream to console" among the settings.
OPTION_LINE = re.compile(r"^\s*Warning Stream to")
CONTINUED = re.compile(r"^ \S")


def read_lines(data: bytes) -> list[bytes]:
    """Splits a text as Halvorin reads it: CR LF or a lone CR ends a line,
    a lone LF stays inside the line, NUL bytes are dropped, 0x1A ends the text."""
    data = data.split(b"\x1a", 1)[0].replace(b"\x00", b"")
    lines = []
    start = 0
    i = 0
    while i < len(data):
        if data[i] == 0x0D:
            lines.append(data[start:i])
            i += 2 if data[i + 1:i + 2] == b"\n" else 1
            start = i
            continue
        i += 1
    if start < len(data):
        lines.append(data[start:])
    return lines


def header_bytes(header: bytes) -> bytes:
    """The first insert writes over an end-of-text byte among the last 128."""
    mark = header.find(b"\x1a", max(0, len(header) - 128))
    return header if mark < 0 else header[:mark]


def build_scene(library: Path, snippets: list[str]) -> bytes:
    scene = bytearray(header_bytes((library / "NEWPOV.POV").read_bytes()))
    for name in snippets:
        for line in read_lines((library / "DEF" / name).read_bytes()):
            scene += line + b"\r\n"
    scene += (library / "ENDPOV.POV").read_bytes()
    return bytes(scene)


def crlf_problem(data: bytes) -> str | None:
    """Why a text file is not CR LF throughout, or None when it is."""
    if not data:
        return "is empty"
    for number, line in enumerate(data.split(b"\r\n"), start=1):
        if b"\n" in line or b"\r" in line:
            return f"line {number} has a bare LF or CR"
    if not data.endswith(b"\r\n"):
        return "last line does not end with CR LF"
    return None


@dataclass
class Catalogue:
    items: list[tuple[str, str]] = field(default_factory=list)
    problems: list[str] = field(default_factory=list)


def read_catalogue(library: Path) -> Catalogue:
    cat = Catalogue()
    path = library / "INSERT.TXT"
    if not path.is_file():
        cat.problems.append("INSERT.TXT is missing")
        return cat
    data = path.read_bytes()
    problem = crlf_problem(data)
    if problem:
        cat.problems.append(f"INSERT.TXT: {problem}")
    lines = [line.decode("latin-1") for line in read_lines(data)]
    if not lines or not lines[0].isdigit():
        cat.problems.append(f"INSERT.TXT: first line {lines[:1]!r} is not a plain count")
        return cat
    count = int(lines[0])
    body = lines[1:]
    if len(body) != 2 * count:
        cat.problems.append(
            f"INSERT.TXT: count {count} wants {2 * count} lines after it, found {len(body)}")
    if not MIN_OBJECTS <= count <= MAX_OBJECTS:
        cat.problems.append(f"INSERT.TXT: {count} objects, want {MIN_OBJECTS} to {MAX_OBJECTS}")
    cat.items = list(zip(body[0::2], body[1::2]))
    return cat


def check_catalogue(library: Path, cat: Catalogue) -> list[str]:
    problems = list(cat.problems)
    seen: set[str] = set()
    for number, (label, name) in enumerate(cat.items, start=1):
        where = f"object {number} {label!r}"
        if not label.strip():
            problems.append(f"{where}: empty label")
        if len(label) > MAX_LABEL:
            problems.append(f"{where}: label has {len(label)} characters, at most {MAX_LABEL}")
        if label in seen:
            problems.append(f"{where}: label used twice")
        seen.add(label)
        if not NAME_83.match(name):
            problems.append(f"{where}: {name!r} is not an upper-case 8.3 name")
        if not (library / "DEF" / name).is_file():
            problems.append(f"{where}: DEF/{name} does not exist")
    return problems


def check_files(library: Path, cat: Catalogue) -> list[str]:
    problems = []
    for name in ("NEWPOV.POV", "ENDPOV.POV"):
        path = library / name
        if not path.is_file():
            problems.append(f"{name} is missing")
            continue
        problem = crlf_problem(path.read_bytes())
        if problem:
            problems.append(f"{name}: {problem}")
    listed = {name for _, name in cat.items}
    def_dir = library / "DEF"
    for path in sorted(def_dir.iterdir()) if def_dir.is_dir() else []:
        problem = crlf_problem(path.read_bytes())
        if problem:
            problems.append(f"DEF/{path.name}: {problem}")
        if path.name not in listed:
            problems.append(f"DEF/{path.name} is not listed in INSERT.TXT")
    return problems


@dataclass
class Render:
    name: str
    picture: bytes | None
    problems: list[str]
    seconds: float


def povray_messages(output: str) -> list[str]:
    """POV-Ray's warnings and errors, each with the lines it wrapped onto
    (POV-Ray breaks long messages and indents the rest by one blank)."""
    messages: list[str] = []
    in_message = False
    for line in output.splitlines():
        if in_message and CONTINUED.match(line):
            messages[-1] += " " + line.strip()
            continue
        in_message = bool(re.search(r"warning|error", line, re.IGNORECASE)) \
            and not OPTION_LINE.match(line)
        if in_message:
            messages.append(line.strip())
    return messages


def ppm_pixels(data: bytes) -> bytes:
    """The picture of a binary PPM without its header, whose comments hold
    the render date: two renders of one scene differ there."""
    fields, at = [], 0
    while len(fields) < 4 and at < len(data):
        if data[at:at + 1] == b"#":
            at = data.find(b"\n", at) + 1 or len(data)
        elif data[at:at + 1].isspace():
            at += 1
        else:
            end = at
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
    return data[at + 1:]


def render(library: Path, work: Path, name: str, snippets: list[str]) -> Render:
    stem = re.sub(r"[^A-Za-z0-9]", "_", name)
    scene = work / f"{stem}.pov"
    picture = work / f"{stem}.ppm"
    scene.write_bytes(build_scene(library, snippets))
    started = time.monotonic()
    run = subprocess.run(
        ["povray", f"+I{scene.name}", f"+O{picture.name}", *RENDER_OPTIONS],
        cwd=work, capture_output=True, text=True, errors="replace")
    seconds = time.monotonic() - started
    output = run.stdout + run.stderr
    problems = [f"POV-Ray: {line}" for line in povray_messages(output)]
    if run.returncode != 0:
        problems.append(f"POV-Ray exited with {run.returncode}")
        if not problems[:-1]:
            problems += ["  " + line for line in output.strip().splitlines()[-15:]]
    if not picture.is_file() or picture.stat().st_size == 0:
        problems.append("no picture was written")
        return Render(name, None, problems, seconds)
    return Render(name, ppm_pixels(picture.read_bytes()), problems, seconds)


def render_all(library: Path, work: Path, cat: Catalogue, jobs: int) -> list[str]:
    names = list(dict.fromkeys(name for _, name in cat.items))
    jobs_list = [("(header and footer only)", [])]
    jobs_list += [(name, [name]) for name in names]
    jobs_list += [("(all objects together)", [name for _, name in cat.items])]
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        renders = list(pool.map(lambda job: render(library, work, *job), jobs_list))
    print(f"rendered {len(renders)} scenes in {time.monotonic() - started:.1f} s"
          f" with {jobs} at once; slowest:")
    for r in sorted(renders, key=lambda r: -r.seconds)[:5]:
        print(f"  {r.seconds:6.2f} s  {r.name}")

    problems = []
    baseline = renders[0].picture
    for r in renders:
        problems += [f"{r.name}: {p}" for p in r.problems]
    if baseline is None:
        return problems
    for r in renders[1:-1]:
        if r.picture == baseline and r.name not in MAY_LOOK_UNCHANGED:
            problems.append(f"{r.name}: the picture is the same as without it")
    return problems


def main() -> int:
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", type=Path, default=here.parent.parent / "library")
    parser.add_argument("--format-only", action="store_true",
                        help="check the files only, render nothing")
    parser.add_argument("--keep", type=Path, help="leave scenes and pictures in this folder")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    library = args.library.resolve()
    cat = read_catalogue(library)
    problems = check_catalogue(library, cat) + check_files(library, cat)
    if not problems and not args.format_only:
        if shutil.which("povray") is None:
            print("povray is not installed (Debian: apt-get install povray povray-includes)")
            return 1
        if args.keep:
            args.keep.mkdir(parents=True, exist_ok=True)
            problems = render_all(library, args.keep.resolve(), cat, args.jobs)
        else:
            with tempfile.TemporaryDirectory(prefix="halvorin-render-") as work:
                problems = render_all(library, Path(work), cat, args.jobs)
    for problem in problems:
        print(f"FAIL {problem}")
    if problems:
        return 1
    print(f"library {library}: {len(cat.items)} objects, all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
