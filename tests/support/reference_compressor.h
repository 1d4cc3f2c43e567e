// The oracle of the compressor's tests and fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace testsupport {

// A deliberately plain compressor, written line by line from the algorithm
// text, against which the fast one is checked on both its roads.
inline Bytes ReferenceCompress(const Bytes& s) {
  const long n = static_cast<long>(s.size());
  // Latest position seen for each hash; a negative entry counts as none.
  std::vector<std::int16_t> table(4096);
  std::fill(table.begin(), table.end(), static_cast<std::int16_t>(-1));
  Bytes out = {0x40, 0, 0};
  std::size_t z = 1;
  int k = 0;
  unsigned c = 0;
  long x = 0;
  auto put16 = [&](std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
  };
  while (x < n && static_cast<long>(out.size()) <= n) {
    if (k == 16) {
      put16(z, c);
      // The control word's place is reserved before its items, and filled once all sixteen are
      // known.
      z = out.size();
      out.push_back(0);
      out.push_back(0);
      k = 0;
    }
    // Capped at 4095, so that r - 16 is at most 0x0FEF and its high part fits the low nibble of
    // the item's first word.
    long r = 1;
    while (x + r < n && r < 4095 && s[x + r] == s[x]) ++r;
    if (r >= 16) {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>((r - 16) >> 8));
      out.push_back(static_cast<std::uint8_t>(r - 16));
      out.push_back(s[x]);
      x += r;
      c = ((c << 1) + 1) & 0xFFFF;
    } else {
      long p = 0;
      long length = 0;
      if (n - x >= 3) {
        const unsigned v = (s[x] << 8) ^ (s[x + 1] << 4) ^ s[x + 2];
        const unsigned h = ((v * 40543u) >> 4) & 0xFFF;
        const long e = table[h];
        // Positions from 32768 up turn negative here, so the test below never matches them. Only
        // positions where an item starts are entered, not those inside a copy or run.
        table[h] = static_cast<std::int16_t>(static_cast<std::uint16_t>(x));
        // The distance must fit 12 bits; the bytes are compared because different triples can
        // share a hash.
        if (e >= 0 && x - e <= 4095) {
          while (length < 18 && x + length < n && s[x + length] == s[e + length]) ++length;
          p = e;
        }
      }
      if (length >= 3) {
        // Distance 5 and length 7 give 5 * 16 + 4 = 0x0054.
        const unsigned word = static_cast<unsigned>(((x - p) << 4) + (length - 3));
        out.push_back(static_cast<std::uint8_t>(word >> 8));
        out.push_back(static_cast<std::uint8_t>(word));
        x += length;
        c = ((c << 1) + 1) & 0xFFFF;
      } else {
        out.push_back(s[x]);
        x += 1;
        c = (c << 1) & 0xFFFF;
      }
    }
    ++k;
  }
  // Moves a partly filled word's flags to the top: three items flagged 101 become 0xA000.
  if (k > 0) c = (c << (16 - k)) & 0xFFFF;
  put16(z, c);
  // Equal size still counts as compressed; inputs under three bytes always end up stored.
  if (static_cast<long>(out.size()) <= n) return out;
  out.assign(1, 0x80);
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

}  // namespace testsupport
