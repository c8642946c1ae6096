#!/usr/bin/env python3
"""Usage: variety_test.py [--library DIR] [--min-snippets N] [--min-distinct N]
                         [--min-materials N]

Checks that the library offers ideas, not padding, reading its files only:

- Two snippets are near-copies when they differ only in numbers: their
  text without comments is the same once every number, every colour
  (written as numbers or named in colors.inc), every digit inside a
  name, the variant code of a stock
  texture (T_Gold_1A, T_Gold_3C) and the names the snippet declares itself
  are set aside. The library holds at least --min-snippets snippets, of
  which at least --min-distinct are distinct (near-copies count once), and
  on no page are fewer than two thirds distinct.
- No two labels of a page differ only in a number ("Stone 1", "Stone 4").
- The pages after the first hold at least --min-materials materials
  (snippets that hand a look to Scene_Dress()), each labelled by what it
  looks like: no digits in the label, as in a stock texture's code
  ("Gold 1A", "Wood 27").
- The scene language's range: each of KINDS is in at least one snippet,
  and one page (the language's own) shows each of LANGUAGE.
"""

import argparse
import re
import sys
from fractions import Fraction
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render_test as rt  # noqa: E402

STOCK_COLOURS = Path("/usr/share/povray-3.7/include/colors.inc")
PAGE_SHARE = Fraction(2, 3)

TOKEN = re.compile(r'"(?:[^"\\\n]|\\.)*"|#\s*[A-Za-z_]\w*|[A-Za-z_]\w*|'
                   r'(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|\S')
NUMBER = re.compile(r"(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?$")
COLOUR_VALUE = re.compile(r"\brgb[ft]{0,2}\s*(?:<[^<>]*>|[-+]?(?:\d+\.?\d*|\.\d+))")
# The variant codes of the stock metal, glass and stone textures.
STOCK_VARIANT = re.compile(r"_\d+[A-E]?$")


def stock_colours() -> set[str]:
    """The colour names colors.inc declares (Red, MediumForestGreen, ...)."""
    try:
        text = STOCK_COLOURS.read_text(errors="replace")
    except OSError:
        return set()
    return set(re.findall(r"#declare\s+([A-Za-z_]\w*)\s*=\s*(?:color|rgb)", text))


COLOURS = stock_colours()


def shape(text: str) -> tuple[str, ...]:
    """The snippet's text as near-copies share it: numbers, named colours,
    digits inside names and its own declared names set aside."""
    # A colour written as numbers is one number, as a named colour is.
    code = COLOUR_VALUE.sub(" 0 ", rt.strip_comments(text))
    own = {}
    for name in re.findall(r"#\s*(?:declare|local|macro)\s+([A-Za-z_]\w*)", code):
        own.setdefault(name, f"${len(own)}")
    out = []
    for token in TOKEN.findall(code):
        if NUMBER.match(token):
            out.append("#")
        elif token in own:
            out.append(own[token])
        elif token in COLOURS:
            out.append("#")
        elif token[0].isalpha() or token[0] == "_":
            out.append(re.sub(r"\d+", "#", STOCK_VARIANT.sub("_#", token)))
        elif token.startswith("#"):
            out.append("#" + token[1:].strip())
        else:
            out.append(token)
    return tuple(out)


def label_shape(label: str) -> str:
    return re.sub(r"\d+", "#", label.strip().lower())


# Each kind of the scene language the library must show somewhere: a name
# and what in a snippet's code shows it.
def has_layered_texture(code: str) -> bool:
    """Two texture { } one right after the other: layers of one object."""
    at = 0
    while True:
        match = re.compile(r"\btexture\s*\{").search(code, at)
        if not match:
            return False
        inside = rt.braced(code, match.end() - 1)
        if inside is None:
            return False
        end = match.end() + len(inside) + 1
        if re.match(r"\s*texture\s*\{", code[end:]):
            return True
        at = match.end()


def declared_used_again(code: str) -> bool:
    """A texture or material declared once and used at least twice."""
    for name in re.findall(r"#\s*declare\s+([A-Za-z_]\w*)\s*=\s*(?:texture|material)\b", code):
        if len(re.findall(r"\b" + re.escape(name) + r"\b", code)) >= 3:
            return True
    return False


def word(name: str):
    return lambda code: re.search(r"(?<![\w#])" + name + r"\b", code) is not None



def directive(*names: str):
    return lambda code: any(re.search(r"#\s*" + n + r"\b", code) for n in names)


KINDS = [
    ("#macro", directive("macro")),
    ("#while", directive("while")),
    ("#if or #switch", directive("if", "switch")),
    ("an array", word("array")),
    # POV-Ray 3.7 warns that its spline { } is an experimental feature:
    # a shape's cubic_spline, b_spline, ... shows a spline as well.
    ("a spline", word(r"(?:\w+_)?spline")),
    ("photons", word("photons")),
    ("a parametric object", word("parametric")),
    ("a mesh2", word("mesh2")),
    ("an image map", word("image_map")),
    ("uv mapping", word("uv_mapping")),
    ("a texture map", word("texture_map")),
    ("a layered texture", has_layered_texture),
    ("scattering media", word("scattering")),
    ("a light group", word("light_group")),
]

LANGUAGE = [
    ("a macro", directive("macro")),
    ("a loop", directive("while", "for")),
    ("a condition", directive("if", "switch")),
    ("an array", word("array")),
    ("a spline", word(r"(?:\w+_)?spline")),
    ("random placement", lambda code: word("seed")(code) and word("rand")(code)),
    ("a declared material used again", declared_used_again),
]


def check_materials(library: Path, cats: list, least: int) -> list[str]:
    problems = []
    found = 0
    for cat in cats[1:]:
        for label, name in cat.items:
            if not (library / "DEF" / name).is_file():
                continue
            if not rt.is_dressing(rt.snippet_text(library, name)):
                continue
            found += 1
            if re.search(r"\d", label):
                problems.append(f"{cat.file}: the material {label!r} ({name}) is labelled by a code:"
                                " name what it looks like (\"Brushed copper\")")
    if found < least:
        problems.append(f"{found} materials on the pages after the first, want at least {least}")
    return problems


def check_variety(library: Path, cats: list, min_snippets: int, min_distinct: int) -> list[str]:
    problems = []
    names = rt.all_names(cats)
    codes = {name: rt.strip_comments(rt.snippet_text(library, name)) for name in names
             if (library / "DEF" / name).is_file()}
    shapes = {name: shape(rt.snippet_text(library, name)) for name in codes}
    first_of: dict[tuple, str] = {}
    for name in names:
        if name in shapes:
            first_of.setdefault(shapes[name], name)
    distinct = len(first_of)
    if len(names) < min_snippets:
        problems.append(f"{len(names)} snippets, want at least {min_snippets}")
    if distinct < min_distinct:
        problems.append(f"{distinct} distinct snippets of {len(names)} (near-copies counted once),"
                        f" want at least {min_distinct}")
    for cat in cats:
        mine = [name for _, name in cat.items if name in shapes]
        groups: dict[tuple, list[str]] = {}
        for name in mine:
            groups.setdefault(shapes[name], []).append(name)
        if mine and Fraction(len(groups), len(mine)) < PAGE_SHARE:
            copies = "; ".join(" ".join(g) for g in groups.values() if len(g) > 1)
            problems.append(f"{cat.file}: {len(groups)} distinct of {len(mine)} snippets, fewer than"
                            f" two thirds; near-copies (differing only in numbers): {copies}")
        seen: dict[str, str] = {}
        for label, _ in cat.items:
            key = label_shape(label)
            if key in seen and seen[key] != label:
                problems.append(f"{cat.file}: labels {seen[key]!r} and {label!r} differ only in"
                                " a number: name what each looks like")
            seen.setdefault(key, label)
    everything = "\n".join(codes.values())
    for what, shows in KINDS:
        if not any(shows(code) for code in codes.values()):
            problems.append(f"no snippet shows {what}")
    for cat in cats:
        page = [codes[name] for _, name in cat.items if name in codes]
        if all(any(shows(code) for code in page) for _, shows in LANGUAGE):
            break
    else:
        best = max(cats, key=lambda cat: sum(any(shows(codes.get(n, "")) for _, n in cat.items)
                                             for _, shows in LANGUAGE))
        missing = [what for what, shows in LANGUAGE
                   if not any(shows(codes.get(n, "")) for _, n in best.items)]
        problems.append(f"no page shows the whole language; the nearest, {best.file}, lacks "
                        + ", ".join(missing))
    del everything
    return problems


def main() -> int:
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", type=Path, default=here.parent.parent / "library")
    parser.add_argument("--min-snippets", type=int, default=1)
    parser.add_argument("--min-distinct", type=int, default=1)
    parser.add_argument("--min-materials", type=int, default=0)
    args = parser.parse_args()
    library = args.library.resolve()
    cats, problems = rt.read_pages(library)
    problems += check_variety(library, cats, args.min_snippets, args.min_distinct)
    problems += check_materials(library, cats, args.min_materials)
    for problem in problems:
        print(f"FAIL {problem}")
    if problems:
        return 1
    names = rt.all_names(cats)
    print(f"library {library}: {len(names)} snippets,"
          f" {len({shape(rt.snippet_text(library, n)) for n in names})} distinct, every kind shown")
    return 0


if __name__ == "__main__":
    sys.exit(main())
