#include "core/foundation/digest.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace hm {

TDigest Md5Digest(std::string_view text)
{
    TDigest digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != digest.size()) {
        ClearDigest(digest);
    }
    return digest;
}

std::string Md5Hex(std::string_view text)
{
    TDigest digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != digest.size()) {
        return {};
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0x0f];
    }
    return out;
}

void ClearDigest(TDigest& digest) noexcept
{
    digest.fill(0);
}

bool SameDigest(const TDigest& a, const TDigest& b) noexcept
{
    return a == b;
}

bool IsEmptyDigest(const TDigest& digest) noexcept
{
    for (auto byte : digest) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

std::uint32_t Crc32Of(std::string_view text) noexcept
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths; feed long texts in pieces.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const auto piece = static_cast<uInt>(left > (1u << 30) ? (1u << 30) : left);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), piece);
        data += piece;
        left -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace hm
