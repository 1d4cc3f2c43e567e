/*
 * Computes SHA-256 over bytes that arrive in pieces. Add gathers them in a 64-byte block and hands
 * each full one to Compress, which folds it into the eight state words. Hex pads through Add
 * itself and so changes the state: it gives the digest once per object, after the last Add.
 */
#include "tools/formtool/sha256.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace formtool {
namespace {

constexpr std::array<std::uint32_t, 64> RoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31, since a shift by 32 bits is undefined.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) { return x >> n | x << (32 - n); }

void Compress(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  std::uint32_t w[64];
  // Words are read big-endian on any machine: bytes 61 62 63 80 become 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    // >> binds tighter than ^, so the last term is a plain shift, not a rotation.
    const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
    const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  auto [a, b, c, d, e, f, g, h] = state;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) +
                             ((e & f) ^ (~e & g)) + RoundConstants[i] + w[i];
    const std::uint32_t t2 =
        (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // Runs from h down to a so that each variable takes its neighbour's old value; e needs d
    // before c overwrites it.
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> added = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) state[i] += added[i];
}

}  // namespace

void Sha256::Add(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  while (!bytes.empty()) {
    // With 60 bytes held and 10 given, 4 complete the block and 6 start the next. A full block is
    // emptied at once, so there is room for at least one byte here.
    const std::size_t taken = std::min(bytes.size(), block_.size() - inBlock_);
    std::copy_n(bytes.begin(), taken, block_.begin() + inBlock_);
    inBlock_ += taken;
    bytes = bytes.subspan(taken);
    if (inBlock_ < block_.size()) break;
    Compress(state_, block_.data());
    inBlock_ = 0;
  }
}

std::string Sha256::Hex() {
  // The rest, a 1 bit, zeros, and the length in bits as a big-endian 64-bit number.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t one = 0x80, zero = 0;
  // The bit count is taken before this, as Add counts padding too. After 3 bytes, 0x80 and 52
  // zeros reach 56; after 60, the zeros run on into another block.
  Add(std::span(&one, 1));
  while (inBlock_ != 56) Add(std::span(&zero, 1));
  // The eighth length byte fills the block, so Add compresses it and state_ is final.
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(bits >> shift);
    Add(std::span(&byte, 1));
  }
  std::string hex;
  for (const std::uint32_t word : state_) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
    hex += digits;
  }
  return hex;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  Sha256 digest;
  digest.Add(bytes);
  return digest.Hex();
}

}  // namespace formtool
