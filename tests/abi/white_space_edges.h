// The bytes on both sides of each edge of the white space, for the tables
// of blank names.
#pragma once

namespace kelvoran::abi {

// White space is 0x09 to 0x0D and 0x20; true where the byte is white space.
struct EdgeByte {
  char byte;
  bool blank;
};

constexpr EdgeByte kWhiteSpaceEdges[] = {
    {'\x08', false}, {'\x09', true},  {'\x0D', true},
    {'\x0E', false}, {'\x1F', false}, {'\x20', true},
    {'\x21', false}, {'\x7F', false}, {'\xA0', false},
};

}  // namespace kelvoran::abi
