// The who fields as the records keep them and RTWho's copy of one into the
// host's buffer: for texts ending at, before and after each 16 bytes, in
// fields and buffers at every offset from an aligned 16, with bytes past
// the field's ended ones that a copy must not read and bytes around the
// host's 255 that it must not write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "containers/bounded_text.h"

namespace kelvoran {
namespace {

constexpr unsigned char kHostByte = 0xA5;  // the host's bytes around
constexpr char kLeftOver = 'Z';            // a field's bytes past its end
constexpr size_t kRoom = 32;

// A text of `length` characters, no two neighbours the same.
std::string TextOfLength(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; i++) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(CopyWhoText, WritesTheStoredTextAndNulInTheHostsFirst255Bytes) {
  const size_t kLengths[] = {0,   1,   15,  16,  17,  31,  32,  33,
                             238, 239, 240, 241, 254, 255, 256, 300};
  for (size_t length : kLengths)
    for (size_t fieldOffset = 0; fieldOffset < 16; fieldOffset += 5)
      for (size_t bufferOffset = 0; bufferOffset < 16; bufferOffset += 3) {
        const std::string text = TextOfLength(length);
        const std::string kept = text.substr(0, kMaxTextLength);
        // A field that held a longer text before: only the stored text
        // and the NUL bytes that StoreWhoText ends it with count, and byte
        // 255, NUL in every record.
        alignas(16) char fieldRoom[kTextFieldSize + 16];
        char *field = fieldRoom + fieldOffset;
        std::memset(field, kLeftOver, kTextFieldSize);
        field[kMaxTextLength] = '\0';
        StoreWhoText(field, text.c_str());
        alignas(16) unsigned char host[kRoom + kTextFieldSize + kRoom];
        std::memset(host, kHostByte, sizeof host);
        char *dest = reinterpret_cast<char *>(host + kRoom + bufferOffset);
        CopyWhoText(dest, field);

        std::string expected(kRoom + bufferOffset,
                             static_cast<char>(kHostByte));
        expected += kept + std::string(kMaxTextLength - kept.size(), '\0');
        expected.resize(sizeof host, static_cast<char>(kHostByte));
        ASSERT_EQ(std::string(reinterpret_cast<char *>(host), sizeof host),
                  expected)
            << "a text of " << length << " characters, field at " << fieldOffset
            << ", buffer at " << bufferOffset;
      }
}

}  // namespace
}  // namespace kelvoran
