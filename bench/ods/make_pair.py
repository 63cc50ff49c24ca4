#!/usr/bin/python3
"""Writes the .xlsx/.ods pair of the OpenDocument benchmark: make_pair.py DIR ROWS

The .xlsx takes make_corpus.py's cell mix (seeded, 15 columns); LibreOffice converts it."""

import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import make_corpus  # noqa: E402


def main():
    out, rows = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    xlsx = os.path.join(out, f"large-{rows}.xlsx")
    make_corpus.make_book(xlsx, random.Random(4), rows, 15)
    profile = tempfile.mkdtemp()
    try:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                        "--convert-to", "ods", "--outdir", out, xlsx], check=True,
                       capture_output=True)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
