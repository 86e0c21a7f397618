#!/usr/bin/python3
"""Regenerate ui/fonts/: the window's two embedded fonts under their own family names.

Both source fonts come from Debian packages (fonts-liberation2, fonts-dejavu-core). Their
licences allow modified copies only under a new name, and the window asks for the families
"VXHelvetica" and "VXMonaco" by name, so every name record that carries the family is rewritten.
Needs Debian's python3-fonttools; run from anywhere: /usr/bin/python3 tools/fonts/make_fonts.py
"""
import pathlib
import shutil

from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "ui" / "fonts"

FONTS = [
    # (source file, licence text, new family)
    ("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
     "/usr/share/doc/fonts-liberation2/copyright", "VXHelvetica"),
    ("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
     "/usr/share/doc/fonts-dejavu-core/copyright", "VXMonaco"),
]

# Name IDs that repeat the family; typographic and variation names are dropped so that no
# record keeps the old (reserved) name.
DROPPED_IDS = {16, 17, 18, 20, 21, 22, 25}


def rename(source: str, family: str) -> TTFont:
    font = TTFont(source)
    name = font["name"]
    version = name.getDebugName(5) or ""
    name.names = [n for n in name.names if n.nameID not in DROPPED_IDS]
    for platform, encoding, lang in {(n.platformID, n.platEncID, n.langID) for n in name.names}:
        def put(name_id: int, text: str) -> None:
            name.setName(text, name_id, platform, encoding, lang)
        put(1, family)
        put(2, "Regular")
        put(3, f"{family} Regular; renamed for Vexillo")
        put(4, family)
        put(5, f"{version}; renamed for Vexillo")
        put(6, f"{family}-Regular")
    font["OS/2"].usWeightClass = 400
    return font


def main() -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    for source, licence, family in FONTS:
        target = OUT / f"{family}.ttf"
        rename(source, family).save(target)
        shutil.copyfile(licence, OUT / f"{family}-LICENSE.txt")
        print(target, target.stat().st_size, "bytes, from", source)


if __name__ == "__main__":
    main()
