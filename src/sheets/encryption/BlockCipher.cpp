/*
 * Wraps nettle's AES, DES and 3DES behind type-erased contexts and function pointers, and decrypts
 * in place in ECB, CBC or 8-bit CFB. make chooses the algorithm from the name and key length and
 * fills blockSize_, the contexts and encrypt_/decrypt_. decrypt then uses the separate decrypt
 * context when make set one (AES) and otherwise the shared one.
 */
#include "sheets/encryption/BlockCipher.h"

#include <array>
#include <cstring>
#include <nettle/cbc.h>
#include <nettle/cfb.h>
#include <nettle/des.h>
#include <nettle/nettle-meta.h>
#include <vector>

namespace sheets::encryption {

namespace {

// Rounding down and adding one element always covers size, and max_align_t keeps nettle's context
// aligned.
std::unique_ptr<std::max_align_t[]> contextOf(std::size_t size)
{
    return std::unique_ptr<std::max_align_t[]>(
        new std::max_align_t[size / sizeof(std::max_align_t) + 1]);
}

void desEncrypt(const void* ctx, std::size_t n, std::uint8_t* dst, const std::uint8_t* src)
{
    des_encrypt(static_cast<const des_ctx*>(ctx), n, dst, src);
}

void desDecrypt(const void* ctx, std::size_t n, std::uint8_t* dst, const std::uint8_t* src)
{
    des_decrypt(static_cast<const des_ctx*>(ctx), n, dst, src);
}

void des3Encrypt(const void* ctx, std::size_t n, std::uint8_t* dst, const std::uint8_t* src)
{
    des3_encrypt(static_cast<const des3_ctx*>(ctx), n, dst, src);
}

void des3Decrypt(const void* ctx, std::size_t n, std::uint8_t* dst, const std::uint8_t* src)
{
    des3_decrypt(static_cast<const des3_ctx*>(ctx), n, dst, src);
}

} // namespace

BlockCipher::~BlockCipher() = default;

// Returns nullptr for an unknown name or a wrong key length; AES accepts 16, 24 or 32 bytes.
std::unique_ptr<BlockCipher> BlockCipher::make(std::string_view algorithm,
                                               std::span<const std::uint8_t> key)
{
    std::unique_ptr<BlockCipher> c(new BlockCipher);
    if (algorithm == "AES") {
        const nettle_cipher* meta = nullptr;
        switch (key.size()) {
        case 16:
            meta = &nettle_aes128;
            break;
        case 24:
            meta = &nettle_aes192;
            break;
        case 32:
            meta = &nettle_aes256;
            break;
        default:
            return nullptr;
        }
        c->blockSize_ = meta->block_size;
        c->encryptContext_ = contextOf(meta->context_size);
        // AES needs separate encrypt and decrypt key schedules.
        c->decryptContext_ = contextOf(meta->context_size);
        meta->set_encrypt_key(c->encryptContext_.get(), key.data());
        meta->set_decrypt_key(c->decryptContext_.get(), key.data());
        c->encrypt_ = meta->encrypt;
        c->decrypt_ = meta->decrypt;
        return c;
    }
    // Every name other than AES continues here with 8-byte blocks.
    c->blockSize_ = DES_BLOCK_SIZE;
    if (algorithm == "DES") {
        if (key.size() != DES_KEY_SIZE) {
            return nullptr;
        }
        // One schedule serves both directions. A weak key is still a key the writer used.
        c->encryptContext_ = contextOf(sizeof(des_ctx));
        des_set_key(reinterpret_cast<des_ctx*>(c->encryptContext_.get()), key.data());
        c->encrypt_ = desEncrypt;
        c->decrypt_ = desDecrypt;
        return c;
    }
    // "3DES" needs 24 bytes. "3DES_112" takes 16 bytes and becomes the keys K1 K2 K1.
    std::array<std::uint8_t, DES3_KEY_SIZE> full{};
    if (algorithm == "3DES" && key.size() == DES3_KEY_SIZE) {
        std::memcpy(full.data(), key.data(), full.size());
    } else if (algorithm == "3DES_112" && key.size() == 2 * DES_KEY_SIZE) {
        // Two keys: the first one again for the third stage.
        std::memcpy(full.data(), key.data(), 2 * DES_KEY_SIZE);
        std::memcpy(full.data() + 2 * DES_KEY_SIZE, key.data(), DES_KEY_SIZE);
    } else {
        return nullptr;
    }
    c->encryptContext_ = contextOf(sizeof(des3_ctx));
    des3_set_key(reinterpret_cast<des3_ctx*>(c->encryptContext_.get()), full.data());
    c->encrypt_ = des3Encrypt;
    c->decrypt_ = des3Decrypt;
    return c;
}

// Accepts exact names only. On an unknown name, chaining is left as it was; ECB has no name here.
bool BlockCipher::chainingNamed(std::string_view name, Chaining& chaining)
{
    if (name == "ChainingModeCBC") {
        chaining = Chaining::Cbc;
        return true;
    }
    if (name == "ChainingModeCFB") {
        chaining = Chaining::Cfb;
        return true;
    }
    return false;
}

void BlockCipher::decrypt(Chaining chaining, std::span<const std::uint8_t> iv, std::uint8_t* data,
                          std::size_t n) const
{
    const void* dec = decryptContext_ != nullptr ? decryptContext_.get() : encryptContext_.get();
    // ECB and CBC decrypt only whole blocks: with n = 20 and 16-byte blocks, the last 4 bytes stay
    // as stored.
    const std::size_t whole = n - n % blockSize_;
    // The IV is zero-padded or cut to exactly one block.
    std::vector<std::uint8_t> chain(iv.begin(), iv.end());
    chain.resize(blockSize_, 0);
    switch (chaining) {
    case Chaining::Ecb:
        decrypt_(dec, whole, data, data);
        break;
    case Chaining::Cbc:
        cbc_decrypt(dec, decrypt_, blockSize_, chain.data(), whole, data, data);
        break;
    case Chaining::Cfb:
        // CFB decrypts through the block cipher's encryption direction, so it uses encrypt_ and
        // the encrypt context.
        cfb8_decrypt(encryptContext_.get(), encrypt_, blockSize_, chain.data(), n, data, data);
        break;
    }
}

} // namespace sheets::encryption
