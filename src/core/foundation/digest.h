#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hm {

using TDigest = std::array<std::uint8_t, 16>;

// MD5 of the bytes as 32 lower-case hexadecimal digits; empty when hashing fails.
std::string Md5Hex(std::string_view text);
// The MD5 digest itself; all zero when hashing fails.
TDigest Md5Digest(std::string_view text);
void ClearDigest(TDigest& digest) noexcept;
bool SameDigest(const TDigest& a, const TDigest& b) noexcept;
bool IsEmptyDigest(const TDigest& digest) noexcept;

// The standard CRC-32 (zlib's) of the bytes.
std::uint32_t Crc32Of(std::string_view text) noexcept;

// A 64-bit hash of the bytes for telling a changed text from the one before: several times faster
// than CRC-32 on long texts; not a checksum of any format, nor safe against chosen collisions.
std::uint64_t ChangeHashOf(std::string_view text) noexcept;

// The readers of ChangeHashOf: the same value from each; ChangeHashOf takes the fastest this
// processor has. (For tests and benchmarks.)
enum class TChangeHasher
{
    Plain,
    Wide, // AVX2
};
bool CanChangeHashWith(TChangeHasher hasher) noexcept;
std::uint64_t ChangeHashOf(std::string_view text, TChangeHasher hasher) noexcept;

} // namespace hm
