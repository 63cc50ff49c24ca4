#!/usr/bin/python3
"""Makes the encrypted-package fixtures in tests/sheets/encryption/fixtures.

Run with Debian's python (python3-xlsxwriter, python3-cryptography, python3-uno), LibreOffice
(soffice) and node with this folder's packages installed (`npm ci` here, which puts
officecrypto-tool in node_modules/, never committed):
    /usr/bin/python3 tests/sheets/encryption/make_fixtures.py
The outputs are committed; run this again only to change them. Three sources:
  - officecrypto-tool encrypts plain.xlsx with Agile (AES-256, SHA-512) and Standard (AES-128,
    SHA-1) encryption, with the default password and with another;
  - LibreOffice saves the same workbook with a password;
  - ooxmlcrypt.py, written from [MS-OFFCRYPTO], for what no tool writes: Agile with other
    ciphers, chainings and hashes, an encrypted .xlsb, and damaged streams.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "xls"))
import cfbwriter  # noqa: E402
import ooxmlcrypt  # noqa: E402

DEFAULT = "VelvetSweatshop"


def path(name):
    return os.path.join(OUT, name)


def plain_workbook():
    import datetime
    import xlsxwriter
    wb = xlsxwriter.Workbook(path("plain.xlsx"))
    ws = wb.add_worksheet("Sealed")
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_string(0, 0, "opened")
    ws.write_number(0, 1, 42.5)
    ws.write_datetime(1, 0, datetime.datetime(2024, 3, 14), date)
    ws.write_boolean(1, 1, True)
    # Enough text that the package spans several 4096-byte segments.
    for row in range(2, 200):
        ws.write_string(row, 0, "row %d of a package longer than one segment" % row)
        ws.write_number(row, 1, row * 1.5)
    second = wb.add_worksheet("Second")
    second.write_string(0, 0, "second sheet")
    wb.close()


def with_tool():
    for name, password, kind in [("agile-default.xlsx", DEFAULT, "agile"),
                                 ("agile-secret.xlsx", "secret", "agile"),
                                 ("standard-default.xlsx", DEFAULT, "standard"),
                                 ("standard-secret.xlsx", "secret", "standard")]:
        args = ["node", os.path.join(HERE, "encrypt.js"), path("plain.xlsx"), path(name), password]
        if kind == "standard":
            args.append("standard")
        subprocess.run(args, check=True, cwd=HERE)


def with_libreoffice():
    import uno
    from com.sun.star.beans import NamedValue, PropertyValue

    def prop(name, value):
        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

    with tempfile.TemporaryDirectory() as profile:
        office = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--norestore",
             "-env:UserInstallation=file://" + profile,
             "--accept=pipe,name=tabulixcrypt;urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext(
                "com.sun.star.bridge.UnoUrlResolver", local)
            ctx = None
            for _ in range(200):
                try:
                    ctx = resolver.resolve(
                        "uno:pipe,name=tabulixcrypt;urp;StarOffice.ComponentContext")
                    break
                except Exception:
                    time.sleep(0.2)
            desktop = ctx.ServiceManager.createInstanceWithContext(
                "com.sun.star.frame.Desktop", ctx)
            # A copy, so that LibreOffice's lock file does not land among the fixtures.
            source = os.path.join(profile, "plain.xlsx")
            shutil.copy(path("plain.xlsx"), source)
            doc = desktop.loadComponentFromURL("file://" + source, "_blank", 0,
                                               (prop("Hidden", True),))
            for name, password in [("lo-default.xlsx", DEFAULT), ("lo-secret.xlsx", "secret")]:
                # The OOXML filter takes its password from the encryption data; it writes
                # Standard encryption (asked for Agile, this version fails to save).
                values = []
                for key, value in [("OOXPassword", password), ("CryptoType", "Standard")]:
                    v = NamedValue()
                    v.Name = key
                    v.Value = value
                    values.append(v)
                data = uno.Any("[]com.sun.star.beans.NamedValue", tuple(values))
                uno.invoke(doc, "storeToURL", ("file://" + path(name), (
                    prop("FilterName", "Calc MS Excel 2007 XML"),
                    prop("EncryptionData", data))))
            doc.close(True)
            try:
                desktop.terminate()
            except Exception:
                pass
        finally:
            try:
                office.wait(timeout=60)
            except subprocess.TimeoutExpired:
                office.kill()


def compound(name, info, stream):
    with open(path(name), "wb") as f:
        f.write(cfbwriter.write_cfb({"EncryptionInfo": info, "EncryptedPackage": stream}))


def by_hand():
    package = open(path("plain.xlsx"), "rb").read()
    # Agile with each cipher, chaining and hash family the reader offers besides the default.
    variants = {
        "agile-aes128-sha1.xlsx": dict(cipher="AES", key_bits=128, hash_name="SHA-1"),
        "agile-aes192-sha256-cfb.xlsx": dict(cipher="AES", key_bits=192, hash_name="SHA256",
                                             chaining="ChainingModeCFB"),
        "agile-3des-sha384.xlsx": dict(cipher="3DES", key_bits=192, hash_name="SHA384"),
        "agile-md5-3des112.xlsx": dict(cipher="3DES_112", key_bits=128, hash_name="MD5"),
    }
    for name, params in variants.items():
        compound(name, *ooxmlcrypt.agile(package, DEFAULT, name, spin=10000, **params))
    compound("standard-aes256-default.xlsx",
             *ooxmlcrypt.standard(package, DEFAULT, "aes256", key_bits=256))

    # An .xlsb package behind the same encryption (the plain one is calamine's date.xlsb).
    xlsb = open(path("plain.xlsb"), "rb").read()
    compound("agile-default.xlsb", *ooxmlcrypt.agile(xlsb, DEFAULT, "xlsb", spin=10000))
    compound("agile-secret.xlsb", *ooxmlcrypt.agile(xlsb, "secret", "xlsb-secret", spin=10000))

    # Damage: the package cut short, a verifier that fits no password, a changed byte that only
    # the integrity check sees, and a descriptor that is not XML.
    info, stream = ooxmlcrypt.agile(package, DEFAULT, "damage", spin=10000)
    compound("agile-cut.xlsx", info, stream[:len(stream) // 2])
    import base64
    import re
    match = re.search(rb'encryptedVerifierHashValue="([^"]+)"', info)
    value = bytearray(base64.b64decode(match.group(1)))
    value[0] ^= 0xFF
    compound("agile-bad-verifier.xlsx",
             info[:match.start(1)] + base64.b64encode(bytes(value)) + info[match.end(1):], stream)
    changed = bytearray(stream)
    changed[len(changed) - 100] ^= 0x01
    compound("agile-changed.xlsx", info, bytes(changed))
    compound("agile-bad-xml.xlsx", info[:len(info) - 30], stream)
    info, stream = ooxmlcrypt.standard(package, DEFAULT, "damage")
    compound("standard-cut.xlsx", info, stream[:len(stream) - 4096])


def spin_counts():
    # The legacy hashes get the application's default spin count and no more: one at the bound
    # opens; one past it is refused before any hashing (its verifier is never looked at, so
    # the descriptor is rewritten rather than spun ten million times here).
    package = open(path("plain.xlsx"), "rb").read()
    compound("agile-md5-spin100k.xlsx",
             *ooxmlcrypt.agile(package, DEFAULT, "spin100k", cipher="3DES_112", key_bits=128,
                               hash_name="MD5", spin=100000))
    info, stream = ooxmlcrypt.agile(package, DEFAULT, "spin10m", hash_name="MD5", spin=1)
    info = info.replace(b'spinCount="1"', b'spinCount="10000000"')
    compound("agile-md2-spin10m.xlsx", info.replace(b'"MD5"', b'"MD2"'), stream)


def fuzz_seeds():
    # Seeds of fuzz_xls_container: a small package under each scheme, with a spin count of 1 so
    # that the fuzzer spends its time on the streams rather than on hashing.
    corpus = os.path.join(HERE, "..", "..", "fuzz", "corpus", "fuzz_xls_container")
    package = open(os.path.join(HERE, "..", "xlsx", "fixtures", "disorder.xlsx"), "rb").read()
    seeds = {
        "agile-spin1.xlsx": ooxmlcrypt.agile(package, DEFAULT, "seed1", spin=1),
        "agile-cfb-3des-spin1.xlsx": ooxmlcrypt.agile(
            package, DEFAULT, "seed2", cipher="3DES", key_bits=192, hash_name="SHA-1",
            chaining="ChainingModeCFB", spin=1),
        "standard.xlsx": ooxmlcrypt.standard(package, DEFAULT, "seed3"),
    }
    for name, (info, stream) in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(cfbwriter.write_cfb({"EncryptionInfo": info, "EncryptedPackage": stream}))


def main():
    # Any of these names on the command line makes only those groups.
    groups = {"plain": plain_workbook, "tool": with_tool, "libreoffice": with_libreoffice,
              "hand": by_hand, "spins": spin_counts, "fuzz": fuzz_seeds}
    os.makedirs(OUT, exist_ok=True)
    for name in sys.argv[1:] or list(groups):
        groups[name]()


if __name__ == "__main__":
    main()
