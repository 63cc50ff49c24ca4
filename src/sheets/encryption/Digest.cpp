/*
 * Turns hash algorithms named in encryption descriptors into nettle hash tables, then drives them
 * through plain hashing, password spinning and HMAC. Each operation allocates its own scratch
 * context sized from the algorithm's context_size, so a Digest holds only the algorithm pointer
 * and can be shared.
 */
#include "sheets/encryption/Digest.h"

#include <memory>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

namespace sheets::encryption {

namespace {

// Scratch room for one of nettle's hash contexts, suitably aligned.
class Context {
public:
    // Rounds up to whole max_align_t words and adds one, so the buffer always holds at least size
    // bytes at the strictest alignment nettle's contexts may need.
    explicit Context(std::size_t size)
        : words_(new std::max_align_t[size / sizeof(std::max_align_t) + 1])
    {}
    void* get() { return words_.get(); }

private:
    std::unique_ptr<std::max_align_t[]> words_;
};

} // namespace

const nettle_hash* Digest::named(std::string_view name)
{
    struct Known {
        std::string_view name;
        const nettle_hash* algorithm;
    };
    // The names [MS-OFFCRYPTO] 2.3.4.10 allows, for the algorithms nettle has.
    static const Known kKnown[] = {
        {"SHA-1", &nettle_sha1},    {"SHA1", &nettle_sha1},     {"SHA256", &nettle_sha256},
        {"SHA384", &nettle_sha384}, {"SHA512", &nettle_sha512}, {"MD5", &nettle_md5},
        {"MD4", &nettle_md4},       {"MD2", &nettle_md2},       {"RIPEMD-160", &nettle_ripemd160},
    };
    // Exact, case-sensitive match against the table, so both "SHA-1" and "SHA1" are listed; any
    // other spelling yields nullptr.
    for (const Known& k : kKnown) {
        if (k.name == name) {
            return k.algorithm;
        }
    }
    return nullptr;
}

std::size_t Digest::size() const
{
    return algorithm_->digest_size;
}

Bytes Digest::of(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const
{
    // A fresh context per call, so calls on one Digest never share state.
    Context ctx(algorithm_->context_size);
    algorithm_->init(ctx.get());
    algorithm_->update(ctx.get(), a.size(), a.data());
    algorithm_->update(ctx.get(), b.size(), b.data());
    Bytes out(algorithm_->digest_size);
    algorithm_->digest(ctx.get(), out.size(), out.data());
    return out;
}

Bytes Digest::spun(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> password,
                   std::uint32_t spinCount) const
{
    Bytes h = of(salt, password);
    Context ctx(algorithm_->context_size);
    // One context serves every round because init resets it each time. A spinCount of 0 returns H0
    // = H(salt || password) unchanged.
    for (std::uint32_t i = 0; i < spinCount; ++i) {
        const auto n = le32Bytes(i);
        algorithm_->init(ctx.get());
        algorithm_->update(ctx.get(), n.size(), n.data());
        algorithm_->update(ctx.get(), h.size(), h.data());
        // The digest is written back into h in place; this works because h already holds exactly
        // digest_size bytes from of().
        algorithm_->digest(ctx.get(), h.size(), h.data());
    }
    return h;
}

// stride_ is in max_align_t words, sized like Context, so each of the three contexts starts
// aligned and has room for context_size bytes.
Digest::Mac::Mac(const nettle_hash& algorithm, std::span<const std::uint8_t> key)
    : algorithm_(&algorithm), stride_(algorithm.context_size / sizeof(std::max_align_t) + 1)
{
    // Laid out as outer, inner, running state, matching the argument order hmac_set_key,
    // hmac_update and hmac_digest take.
    contexts_.reset(new std::max_align_t[3 * stride_]);
    hmac_set_key(contexts_.get(), contexts_.get() + stride_, contexts_.get() + 2 * stride_,
                 algorithm_, key.size(), key.data());
}

void Digest::Mac::update(std::span<const std::uint8_t> data)
{
    hmac_update(contexts_.get() + 2 * stride_, algorithm_, data.size(), data.data());
}

Bytes Digest::Mac::result()
{
    Bytes out(algorithm_->digest_size);
    hmac_digest(contexts_.get(), contexts_.get() + stride_, contexts_.get() + 2 * stride_,
                algorithm_, out.size(), out.data());
    return out;
}

// resize cuts a longer v to its first n bytes, or appends pad until it reaches n bytes.
Bytes fitted(Bytes v, std::size_t n, std::uint8_t pad)
{
    v.resize(n, pad);
    return v;
}

} // namespace sheets::encryption
