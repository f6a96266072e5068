#!/usr/bin/env python3
"""Renames the Nunito fonts that the launcher embeds.

The launcher registers its fonts privately and asks for them by family name; a distinct family
("Nunito Tavuro") keeps an installed system Nunito of another version from being picked instead.

Usage: rename_fonts.py PACKAGE_DIR
  PACKAGE_DIR is the unpacked npm package @expo-google-fonts/nunito (npm pack, then tar xzf).
Writes Nunito-Regular.ttf, Nunito-Bold.ttf and OFL.txt beside this script; add_symbols.py then
adds the symbols Nunito lacks.
"""
import pathlib
import shutil
import sys

from fontTools.ttLib import TTFont

FAMILY = "Nunito Tavuro"
POSTSCRIPT_FAMILY = "NunitoTavuro"
# (file in the package, style, file written here)
FONTS = [
    ("400Regular/Nunito_400Regular.ttf", "Regular", "Nunito-Regular.ttf"),
    ("700Bold/Nunito_700Bold.ttf", "Bold", "Nunito-Bold.ttf"),
]


def rename(source, style, target):
    font = TTFont(source)
    names = font["name"]
    version = names.getDebugName(5) or ""
    version = version.removeprefix("Version ")
    wanted = {
        1: FAMILY,
        2: style,
        3: f"{version};NONE;{POSTSCRIPT_FAMILY}-{style}",
        4: f"{FAMILY} {style}",
        6: f"{POSTSCRIPT_FAMILY}-{style}",
    }
    # Typographic family names would let Windows group the fonts under the old family.
    names.removeNames(nameID=16)
    names.removeNames(nameID=17)
    for record in list(names.names):
        if record.nameID in wanted:
            record.string = wanted[record.nameID]
    for name_id, text in wanted.items():
        if names.getName(name_id, 3, 1, 0x409) is None:
            names.setName(text, name_id, 3, 1, 0x409)
    font.save(target)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    package = pathlib.Path(sys.argv[1])
    here = pathlib.Path(__file__).resolve().parent
    for source, style, target in FONTS:
        rename(package / source, style, here / target)
    shutil.copyfile(package / "LICENSE_FONT", here / "OFL.txt")


if __name__ == "__main__":
    main()
