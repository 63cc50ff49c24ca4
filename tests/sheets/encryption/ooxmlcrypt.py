"""ECMA-376 Standard and Agile encryption ([MS-OFFCRYPTO] 2.3.4), written from the documented
algorithm, for the fixtures no tool writes: Agile with other ciphers, chainings and hashes than
the default, and streams damaged on purpose. Randomness comes from a seed, so the same call gives
the same bytes."""

import base64
import hashlib
import hmac
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

VERIFIER_INPUT = bytes.fromhex("fea7d2763b4b9e79")
VERIFIER_VALUE = bytes.fromhex("d7aa0f6d3061344e")
KEY_VALUE = bytes.fromhex("146e0be7abacd0d6")
INTEGRITY_KEY = bytes.fromhex("5fb2ad010cb9e1f6")
INTEGRITY_VALUE = bytes.fromhex("a0677f02b22c8433")
HASHES = {"SHA-1": "sha1", "SHA1": "sha1", "SHA256": "sha256", "SHA384": "sha384",
          "SHA512": "sha512", "MD5": "md5"}
SEGMENT = 4096


class Random:
    def __init__(self, seed):
        self.state = hashlib.sha256(seed.encode()).digest()

    def bytes(self, n):
        out = b""
        while len(out) < n:
            self.state = hashlib.sha256(self.state).digest()
            out += self.state
        return out[:n]


def _hash(name, *parts):
    h = hashlib.new(HASHES[name])
    for p in parts:
        h.update(p)
    return h.digest()


def _fit(data, n, pad=0x36):
    return data[:n] + bytes([pad]) * (n - len(data))


def _pad(data, n):
    return data + bytes(-len(data) % n)


def _spun(hash_name, salt, password, spin):
    h = _hash(hash_name, salt, password.encode("utf-16-le"))
    for i in range(spin):
        h = _hash(hash_name, struct.pack("<I", i), h)
    return h


def _encrypt(cipher, key, chaining, iv, data):
    alg = {"AES": algorithms.AES, "3DES": algorithms.TripleDES,
           "3DES_112": algorithms.TripleDES}[cipher]
    if cipher == "3DES_112":
        key = key + key[:8]
    mode = modes.CBC(iv) if chaining == "ChainingModeCBC" else modes.CFB8(iv)
    enc = Cipher(alg(key), mode).encryptor()
    return enc.update(data) + enc.finalize()


def agile(package, password, seed, cipher="AES", key_bits=256, chaining="ChainingModeCBC",
          hash_name="SHA512", spin=100000):
    """The EncryptionInfo and EncryptedPackage streams of package under password."""
    rnd = Random(seed)
    block = 8 if cipher.startswith("3DES") else 16
    hash_size = len(_hash(hash_name))
    key_salt = rnd.bytes(16)
    secret = rnd.bytes(key_bits // 8)

    stream = struct.pack("<Q", len(package))
    for i, at in enumerate(range(0, len(package), SEGMENT)):
        iv = _fit(_hash(hash_name, key_salt, struct.pack("<I", i)), block)
        stream += _encrypt(cipher, secret, chaining, iv, _pad(package[at:at + SEGMENT], block))

    hmac_key = rnd.bytes(hash_size)
    hmac_value = hmac.new(hmac_key, stream, HASHES[hash_name]).digest()
    iv_key = _fit(_hash(hash_name, key_salt, INTEGRITY_KEY), block)
    iv_value = _fit(_hash(hash_name, key_salt, INTEGRITY_VALUE), block)
    enc_hmac_key = _encrypt(cipher, secret, chaining, iv_key, _pad(hmac_key, block))
    enc_hmac_value = _encrypt(cipher, secret, chaining, iv_value, _pad(hmac_value, block))

    pw_salt = rnd.bytes(16)
    spun = _spun(hash_name, pw_salt, password, spin)

    def key_for(block_key):
        return _fit(_hash(hash_name, spun, block_key), key_bits // 8)

    iv = _fit(pw_salt, block)
    verifier = rnd.bytes(16)
    enc_input = _encrypt(cipher, key_for(VERIFIER_INPUT), chaining, iv, _pad(verifier, block))
    enc_value = _encrypt(cipher, key_for(VERIFIER_VALUE), chaining, iv,
                         _pad(_hash(hash_name, verifier), block))
    enc_key = _encrypt(cipher, key_for(KEY_VALUE), chaining, iv, _pad(secret, block))

    def b64(b):
        return base64.b64encode(b).decode()

    common = (f'blockSize="{block}" keyBits="{key_bits}" hashSize="{hash_size}" '
              f'cipherAlgorithm="{cipher}" cipherChaining="{chaining}" '
              f'hashAlgorithm="{hash_name}"')
    xml = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
        '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
        'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
        f'<keyData saltSize="16" {common} saltValue="{b64(key_salt)}"/>'
        f'<dataIntegrity encryptedHmacKey="{b64(enc_hmac_key)}" '
        f'encryptedHmacValue="{b64(enc_hmac_value)}"/>'
        '<keyEncryptors><keyEncryptor '
        'uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
        f'<p:encryptedKey spinCount="{spin}" saltSize="16" {common} '
        f'saltValue="{b64(pw_salt)}" encryptedVerifierHashInput="{b64(enc_input)}" '
        f'encryptedVerifierHashValue="{b64(enc_value)}" encryptedKeyValue="{b64(enc_key)}"/>'
        '</keyEncryptor></keyEncryptors></encryption>')
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    return info, stream


def standard(package, password, seed, key_bits=128):
    """Standard encryption: AES in ECB mode, SHA-1, 50000 rounds."""
    rnd = Random(seed)
    salt = rnd.bytes(16)
    h = _spun("SHA1", salt, password, 50000)
    final = _hash("SHA1", h, struct.pack("<I", 0))
    x1 = _hash("SHA1", bytes(b ^ 0x36 for b in _fit(final, 64, 0)))
    x2 = _hash("SHA1", bytes(b ^ 0x5C for b in _fit(final, 64, 0)))
    key = (x1 + x2)[:key_bits // 8]

    def ecb(data):
        enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
        return enc.update(data) + enc.finalize()

    verifier = rnd.bytes(16)
    alg = {128: 0x660E, 192: 0x660F, 256: 0x6610}[key_bits]
    csp = "Microsoft Enhanced RSA and AES Cryptographic Provider\0".encode("utf-16-le")
    header = struct.pack("<IIIIIIII", 0x24, 0, alg, 0x8004, key_bits, 0x18, 0, 0) + csp
    ver = (struct.pack("<I", 16) + salt + ecb(verifier) + struct.pack("<I", 20) +
           ecb(_pad(_hash("SHA1", verifier), 16)))
    info = struct.pack("<HHII", 4, 2, 0x24, len(header)) + header + ver
    stream = struct.pack("<Q", len(package)) + ecb(_pad(package, 16))
    return info, stream
