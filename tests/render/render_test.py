#!/usr/bin/env python3
# Checks the shipped scene library: the catalogue's format, then renders
# every snippet alone and all together with POV-Ray, as Halvorin builds them.
"""Usage: render_test.py [--library DIR] [--format-only] [--keep DIR] [--jobs N]

A scene is built exactly as Halvorin builds it: the bytes of NEWPOV.POV,
then every line of each snippet file written with CR LF, then the bytes of
ENDPOV.POV. Each scene is rendered small; a parse error, a line of POV-Ray's
output that mentions a warning, or a missing picture fails the check, and so
does a snippet whose picture equals the one of header and footer alone.

A render shows a max_gradient that is too small only when its rays happen to
meet the steepest place of the function, so every isosurface is also
measured: POV-Ray evaluates its function on a grid over the whole of its
contained_by container, and the check fails unless max_gradient is at least
GRADIENT_MARGIN times the steepest gradient found, and unless the function
is outside the surface all over the container's boundary (else the container
cuts the shape). The measurement is plain arithmetic while parsing, the same
in every run.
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

# An isosurface's max_gradient must be this many times the steepest gradient
# of its function measured inside its container.
GRADIENT_MARGIN = 1.25
# What POV-Ray uses when an isosurface does not say.
DEFAULT_MAX_GRADIENT = 1.1
DEFAULT_CONTAINER = "box { -1, 1 }"
# The measuring grid has PROBE_STEPS + 1 points along each side of the
# container; around the steepest of them a finer grid of PROBE_REFINE + 1
# points a side spans one step either way.
PROBE_STEPS = 80
PROBE_REFINE = 20
PROBE_OPTIONS = ["+W1", "+H1", "-D", "-F", "-P", "+WT1"]
PROBE_LINE = re.compile(r"^HALVORIN-PROBE (\d+) (gradient|boundary) (\S+) at (<[^>]*>)$",
                        re.MULTILINE)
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
class Isosurface:
    """The parts of one isosurface { } of a snippet that its bounds depend on."""
    function: str          # what stands inside function { }
    container: str         # the box { } or sphere { } of contained_by
    max_gradient: float
    threshold: float


def skip_string(text: str, at: int) -> int:
    """The index just after the string literal that starts at `at`."""
    end = at + 1
    while end < len(text) and text[end] not in '"\n':
        end += 2 if text[end] == "\\" else 1
    return min(end + 1, len(text))


def strip_comments(text: str) -> str:
    """The text with every comment turned into one blank (block comments
    keep their line ends, and nest as POV-Ray lets them); strings stay."""
    out: list[str] = []
    at = 0
    while at < len(text):
        if text[at] == '"':
            end = skip_string(text, at)
            out.append(text[at:end])
            at = end
        elif text.startswith("//", at):
            end = text.find("\n", at)
            at = len(text) if end < 0 else end
            out.append(" ")
        elif text.startswith("/*", at):
            depth, end = 1, at + 2
            while end < len(text) and depth:
                if text.startswith("/*", end):
                    depth, end = depth + 1, end + 2
                elif text.startswith("*/", end):
                    depth, end = depth - 1, end + 2
                else:
                    end += 1
            out.append(" " + "\n" * text.count("\n", at, end))
            at = end
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


WORD = re.compile(r"[A-Za-z_]\w*")
PLAIN_NUMBER = re.compile(r"\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)")


def words(text: str, top_level_only: bool):
    """(word, end) of every name in a text without comments, outside
    strings; with top_level_only, only those outside every { }."""
    depth = 0
    at = 0
    while at < len(text):
        char = text[at]
        if char == '"':
            at = skip_string(text, at)
            continue
        if char == "{":
            depth += 1
        elif char == "}":
            depth -= 1
        elif (char.isalpha() or char == "_") and not (
                at and (text[at - 1].isalnum() or text[at - 1] in "_.")):
            match = WORD.match(text, at)
            if depth == 0 or not top_level_only:
                yield match.group(), match.end()
            at = match.end()
            continue
        at += 1


def braced(text: str, at: int) -> str | None:
    """What stands inside the { } that follows `at` after blanks; None when
    no { follows or it is not closed."""
    start = len(text) - len(text[at:].lstrip())
    if start >= len(text) or text[start] != "{":
        return None
    depth = 0
    end = start
    while end < len(text):
        if text[end] == '"':
            end = skip_string(text, end)
            continue
        if text[end] == "{":
            depth += 1
        elif text[end] == "}":
            depth -= 1
            if depth == 0:
                return text[start + 1:end]
        end += 1
    return None


def plain_number(text: str, at: int) -> float | None:
    """The number written right after `at`, when it is a plain number that
    no expression goes on from."""
    match = PLAIN_NUMBER.match(text, at)
    if not match:
        return None
    rest = text[match.end():].lstrip()
    if rest and not (rest[0].isalpha() or rest[0] in "_}#"):
        return None
    return float(match.group(1))


def read_isosurface(body: str) -> tuple[Isosurface | None, list[str]]:
    """The parts of the isosurface whose { } holds `body` (without
    comments), or what keeps it from being measured."""
    function = None
    container = DEFAULT_CONTAINER
    max_gradient = DEFAULT_MAX_GRADIENT
    threshold = 0.0
    problems = []
    for word, end in words(body, top_level_only=True):
        if word in ("function", "contained_by"):
            inside = braced(body, end)
            if inside is None:
                problems.append(f"{word} is not followed by {{ }}")
                continue
            text = " ".join(inside.split())
            if word == "function":
                function = text
                continue
            kind = WORD.match(text)
            if not kind or kind.group() not in ("box", "sphere"):
                problems.append(f"contained_by holds neither a box nor a sphere: {text!r}")
            container = text
        elif word in ("max_gradient", "threshold"):
            value = plain_number(body, end)
            if value is None:
                problems.append(f"{word} is not followed by a plain number,"
                                " which the check needs to measure it against")
            elif word == "max_gradient":
                max_gradient = value
            else:
                threshold = value
        elif word == "evaluate":
            problems.append("evaluate lets POV-Ray guess max_gradient while it renders;"
                            " give a fixed max_gradient instead")
    if function is None:
        problems.append("has no function { }")
    if problems:
        return None, problems
    return Isosurface(function, container, max_gradient, threshold), []


def read_isosurfaces(text: str) -> tuple[list[Isosurface], list[str]]:
    """Every isosurface written in a snippet, in order, and what keeps any
    of them from being measured ("isosurface N: ...")."""
    text = strip_comments(text)
    found: list[Isosurface] = []
    problems: list[str] = []
    number = 0
    for word, end in words(text, top_level_only=False):
        inside = braced(text, end) if word == "isosurface" else None
        if inside is None:
            continue
        number += 1
        iso, why = read_isosurface(inside)
        problems += [f"isosurface {number}: {p}" for p in why]
        if iso:
            found.append(iso)
    return found, problems


def snippet_text(library: Path, name: str) -> str:
    return b"\n".join(read_lines((library / "DEF" / name).read_bytes())).decode("latin-1")


def check_isosurfaces(library: Path, cat: Catalogue) -> list[str]:
    problems = []
    for name in dict.fromkeys(name for _, name in cat.items):
        if (library / "DEF" / name).is_file():
            problems += [f"DEF/{name}: {p}"
                         for p in read_isosurfaces(snippet_text(library, name))[1]]
    return problems


def probe_code(number: int, iso: Isosurface) -> str:
    """Scene language that measures one isosurface while POV-Ray parses: the
    steepest gradient of its function (central differences) on a grid over
    its container, refined around the steepest grid point, and the lowest
    value of function minus threshold on the container's boundary. It
    prints two HALVORIN-PROBE lines (short ones: POV-Ray wraps long ones)."""
    n = PROBE_STEPS
    r = PROBE_REFINE // 2
    sphere = iso.container.startswith("sphere")
    p = "Halvorin_Probe_"
    # The grid loops are written out rather than put in macros: a macro call
    # costs POV-Ray a file seek, and the grid has half a million points.
    keep_steepest = f"""
      #declare {p}V = {p}S({p}X, {p}Y, {p}Z);
      #if ({p}V > {p}Best)
        #declare {p}Best = {p}V;
        #declare {p}BestP = <{p}X, {p}Y, {p}Z>;
      #end"""

    def keep_lowest(point: str) -> str:
        return f"""
      #declare {p}P = {point};
      #declare {p}V = {p}F({p}P.x, {p}P.y, {p}P.z) - {p}T;
      #if ({p}V < {p}Low)
        #declare {p}Low = {p}V;
        #declare {p}LowP = {p}P;
      #end"""

    if sphere:
        # Points outside the sphere count as flat.
        # A function takes no vectors: the centre goes in as three numbers.
        distance = f"sqrt(pow(x - {p}MX, 2) + pow(y - {p}MY, 2) + pow(z - {p}MZ, 2))"
        steepest = f"select({p}R - {distance}, 0, {p}G(x, y, z))"
        angles = (f"<sin({p}A) * cos({p}B), cos({p}A), sin({p}A) * sin({p}B)>")
        boundary = f"""
#for ({p}I, 0, {n})
  #for ({p}J, 0, {2 * n})
    #declare {p}A = pi * {p}I / {n};
    #declare {p}B = pi * {p}J / {n};{keep_lowest(f"{p}Mid + {p}R * {angles}")}
  #end
#end"""
    else:
        steepest = f"{p}G(x, y, z)"
        faces = []
        for axis, (one, two) in (("x", "yz"), ("y", "xz"), ("z", "xy")):
            for side in ("Lo", "Hi"):
                coords = {axis: f"{p}{side}.{axis}",
                          one: f"{p}Lo.{one} + {p}I * {p}D.{one}",
                          two: f"{p}Lo.{two} + {p}J * {p}D.{two}"}
                faces.append(keep_lowest(f"<{coords['x']}, {coords['y']}, {coords['z']}>"))
        boundary = f"""
#for ({p}I, 0, {n})
  #for ({p}J, 0, {n}){"".join(faces)}
  #end
#end"""
    return f"""
#declare {p}F = function {{ {iso.function} }}
#declare {p}C = {iso.container}
#declare {p}T = {iso.threshold!r};
#declare {p}Lo = min_extent({p}C);
#declare {p}Hi = max_extent({p}C);
#declare {p}Mid = ({p}Lo + {p}Hi) / 2;
#declare {p}MX = {p}Mid.x;
#declare {p}MY = {p}Mid.y;
#declare {p}MZ = {p}Mid.z;
#declare {p}R = ({p}Hi.x - {p}Lo.x) / 2;
#declare {p}D = ({p}Hi - {p}Lo) / {n};
#declare {p}H = vlength({p}D) / 1000;
#declare {p}G = function(x, y, z) {{
  sqrt(pow({p}F(x + {p}H, y, z) - {p}F(x - {p}H, y, z), 2)
     + pow({p}F(x, y + {p}H, z) - {p}F(x, y - {p}H, z), 2)
     + pow({p}F(x, y, z + {p}H) - {p}F(x, y, z - {p}H), 2)) / (2 * {p}H)
}}
#declare {p}S = function(x, y, z) {{ {steepest} }}
#declare {p}Best = -1;
#declare {p}BestP = {p}Mid;
#for ({p}I, 0, {n})
  #declare {p}X = {p}Lo.x + {p}I * {p}D.x;
  #for ({p}J, 0, {n})
    #declare {p}Y = {p}Lo.y + {p}J * {p}D.y;
    #for ({p}K, 0, {n})
      #declare {p}Z = {p}Lo.z + {p}K * {p}D.z;{keep_steepest}
    #end
  #end
#end
#declare {p}Centre = {p}BestP;
#for ({p}I, {-r}, {r})
  #declare {p}X = min(max({p}Centre.x + {p}I * {p}D.x / {r}, {p}Lo.x), {p}Hi.x);
  #for ({p}J, {-r}, {r})
    #declare {p}Y = min(max({p}Centre.y + {p}J * {p}D.y / {r}, {p}Lo.y), {p}Hi.y);
    #for ({p}K, {-r}, {r})
      #declare {p}Z = min(max({p}Centre.z + {p}K * {p}D.z / {r}, {p}Lo.z), {p}Hi.z);{keep_steepest}
    #end
  #end
#end
#declare {p}Low = 1e30;
#declare {p}LowP = {p}Mid;{boundary}
#debug concat("\\nHALVORIN-PROBE {number} gradient ", str({p}Best, 0, 6),
              " at <", vstr(3, {p}BestP, ", ", 0, 3), ">\\n")
#debug concat("HALVORIN-PROBE {number} boundary ", str({p}Low, 0, 6),
              " at <", vstr(3, {p}LowP, ", ", 0, 3), ">\\n")
"""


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


def measure_isosurfaces(library: Path, work: Path, name: str,
                        isosurfaces: list[Isosurface]) -> Render:
    """Measures every isosurface of a snippet with one POV-Ray run (the
    snippet's scene with the probe after it, so that whatever the snippet
    declares is there) and checks its bounds against what was measured."""
    stem = re.sub(r"[^A-Za-z0-9]", "_", name)
    scene = work / f"{stem}-probe.pov"
    code = "".join(probe_code(number, iso) for number, iso in enumerate(isosurfaces, start=1))
    scene.write_bytes(build_scene(library, [name]) + code.replace("\n", "\r\n").encode())
    started = time.monotonic()
    run = subprocess.run(["povray", f"+I{scene.name}", *PROBE_OPTIONS],
                         cwd=work, capture_output=True, text=True, errors="replace")
    seconds = time.monotonic() - started
    output = run.stdout + run.stderr
    found = {(int(m.group(1)), m.group(2)): (float(m.group(3)), m.group(4))
             for m in PROBE_LINE.finditer(output)}
    problems = []
    for number, iso in enumerate(isosurfaces, start=1):
        where = f"isosurface {number}"
        if (number, "gradient") not in found or (number, "boundary") not in found:
            problems.append(f"{where}: the measuring run of POV-Ray gave no result"
                            f" (exit status {run.returncode})")
            problems += ["  " + line for line in output.strip().splitlines()[-10:]]
            break
        gradient, steepest = found[(number, "gradient")]
        need = GRADIENT_MARGIN * gradient
        if iso.max_gradient < need:
            problems.append(
                f"{where}: max_gradient {iso.max_gradient:g} is too small: the gradient of its"
                f" function reaches {gradient:.3f} inside contained_by (at {steepest}), and"
                f" max_gradient must be at least {GRADIENT_MARGIN:g} times that, {need:.3f};"
                " with less, POV-Ray may miss parts of the surface")
        low, lowest = found[(number, "boundary")]
        if low <= 0:
            problems.append(
                f"{where}: the surface reaches its contained_by container at {lowest}"
                f" (function minus threshold is {low:.3f} there, and must be above 0 all over"
                " the container's boundary), so the container cuts the shape; make it larger")
    return Render(name, None, problems, seconds)


def render_all(library: Path, work: Path, cat: Catalogue, jobs: int) -> list[str]:
    names = list(dict.fromkeys(name for _, name in cat.items))
    jobs_list = [("(header and footer only)", [])]
    jobs_list += [(name, [name]) for name in names]
    jobs_list += [("(all objects together)", [name for _, name in cat.items])]
    problems = []
    measures = []
    for name in names:
        isosurfaces, unreadable = read_isosurfaces(snippet_text(library, name))
        problems += [f"{name}: {p}" for p in unreadable]
        if isosurfaces and not unreadable:
            measures.append((name, isosurfaces))
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        # The measurements are among the longest runs: they start first.
        measured = [pool.submit(measure_isosurfaces, library, work, *job) for job in measures]
        renders = list(pool.map(lambda job: render(library, work, *job), jobs_list))
        probes = [future.result() for future in measured]
    print(f"rendered {len(renders)} scenes and measured the isosurfaces of {len(probes)}"
          f" snippets in {time.monotonic() - started:.1f} s with {jobs} at once; slowest:")
    runs = [(r.seconds, r.name) for r in renders] + [(r.seconds, f"{r.name} (measuring)")
                                                     for r in probes]
    for seconds, name in sorted(runs, reverse=True)[:5]:
        print(f"  {seconds:6.2f} s  {name}")

    for r in probes + renders:
        problems += [f"{r.name}: {p}" for p in r.problems]
    baseline = renders[0].picture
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
    problems = check_catalogue(library, cat) + check_files(library, cat) + check_isosurfaces(library, cat)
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
