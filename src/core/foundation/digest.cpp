#include "core/foundation/digest.h"

#include <cstring>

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

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

std::uint64_t Rotate(std::uint64_t value, int bits) noexcept
{
    return (value << bits) | (value >> (64 - bits));
}

std::uint64_t Load64(const char* at) noexcept
{
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) noexcept
{
    return Rotate(lane + input * kPrime2, 31) * kPrime1;
}

} // namespace

std::uint64_t ChangeHashOf(std::string_view text) noexcept
{
    // Four independent lanes over 32-byte blocks keep the multipliers busy; the tail and the length
    // are folded in after them.
    const char* at = text.data();
    const char* const end = at + text.size();
    std::uint64_t hash = kPrime5;
    if (text.size() >= 32) {
        std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
        for (; end - at >= 32; at += 32) {
            for (int lane = 0; lane < 4; ++lane) {
                lanes[lane] = Round(lanes[lane], Load64(at + 8 * lane));
            }
        }
        hash = Rotate(lanes[0], 1) + Rotate(lanes[1], 7) + Rotate(lanes[2], 12) + Rotate(lanes[3], 18);
        for (const std::uint64_t lane : lanes) {
            hash = (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
        }
    }
    hash += text.size();
    for (; end - at >= 8; at += 8) {
        hash = Rotate(hash ^ Round(0, Load64(at)), 27) * kPrime1 + kPrime4;
    }
    for (; at < end; ++at) {
        hash = Rotate(hash ^ (static_cast<std::uint8_t>(*at) * kPrime5), 11) * kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

} // namespace hm
