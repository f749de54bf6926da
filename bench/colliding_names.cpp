// How the colliding names are made. The fast hash takes a 24-character
// name as three 8-byte words w0, w1, w2 in two steps of MixWords: the
// first makes the seed from w0, w1 and the length's seed, the second
// mixes w1 and w2 with that seed, and takes w2 as w2 ^ seed ^ k, where k
// is the key of the hash's words. With w1 fixed, each w0 gives the one w2
// that makes that value a chosen constant; the names whose w2 comes out
// printable are kept (about one w0 in 3,000), and all of them have one
// hash.
#include "colliding_names.h"

#include <cstring>

#include "containers/lookup_hash.h"

namespace kelvoran::bench {

namespace {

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
  std::vector<std::string> names;
  names.reserve(count);
  char name[kCollidingNameLength];
  std::memcpy(name + 8, kMiddle, 8);
  for (uint64_t i = 0; names.size() < count; i++) {
    FirstWord(i, name);
    uint64_t seed =
        MixWords(Word(name), Word(kMiddle), LengthSeed(kCollidingNameLength));
    // The third word that the last step takes as kTarget.
    uint64_t third = kTarget ^ seed ^ kLookupWordKey;
    if (!PrintableWord(third)) continue;
    for (int b = 0; b < 8; b++) name[16 + b] = char((third >> (8 * b)) & 0xFF);
    names.emplace_back(name, kCollidingNameLength);
  }
  return names;
}

}  // namespace kelvoran::bench
