// How the colliding names are made. The fast hash takes a 24-character
// name as three 8-byte words w0, w1, w2, and its state after the third word
// depends on w2 only through lane(w0, w1) ^ w2, where lane is the state
// after the first two. With w1 fixed, each w0 gives the one w2 that makes
// that value a chosen constant; the names whose w2 comes out printable are
// kept (about one w0 in 3,000), and all of them end in the same state.
#include "colliding_names.h"

#include <cstring>

namespace kelvoran::bench {

namespace {

// The fast hash's constants and its mixing of one word, as the map has
// them.
constexpr uint64_t kFirst = 0x9E3779B97F4A7C15u;
constexpr uint64_t kSecond = 0xC2B2AE3D27D4EB4Fu;

uint64_t MixWord(uint64_t lane, uint64_t word, uint64_t multiplier) {
  lane = (lane ^ word) * multiplier;
  return lane ^ (lane >> 32);
}

uint64_t Word(const char *text) {
  uint64_t word = 0;
  for (int i = 0; i < 8; i++)
    word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return word;
}

bool PrintableWord(uint64_t word) {
  for (int i = 0; i < 8; i++) {
    unsigned byte = (word >> (8 * i)) & 0xFF;
    if (byte < 0x21 || byte > 0x7E) return false;
  }
  return true;
}

// The first word: six bits of i in each character, as '0' to 'o'.
void FirstWord(uint64_t i, char *out) {
  for (int c = 0; c < 8; c++) out[c] = char('0' + ((i >> (6 * c)) & 63));
}

}  // namespace

std::vector<std::string> CollidingNames(uint32_t count) {
  const char kMiddle[] = "-flood-!";  // w1, the same in every name
  constexpr uint64_t kTarget = 0x4F4F4F4F4F4F4F4Fu;
  uint64_t second =
      MixWord(~uint64_t{kCollidingNameLength}, Word(kMiddle), kSecond);
  std::vector<std::string> names;
  names.reserve(count);
  char name[kCollidingNameLength];
  std::memcpy(name + 8, kMiddle, 8);
  for (uint64_t i = 0; names.size() < count; i++) {
    FirstWord(i, name);
    uint64_t lane = MixWord(kCollidingNameLength, Word(name), kFirst);
    lane = MixWord(lane, second, kFirst);
    uint64_t third = lane ^ kTarget;
    if (!PrintableWord(third)) continue;
    for (int b = 0; b < 8; b++) name[16 + b] = char((third >> (8 * b)) & 0xFF);
    names.emplace_back(name, kCollidingNameLength);
  }
  return names;
}

}  // namespace kelvoran::bench
