// The header checks of ELF, PE and WebAssembly images: every offset and
// size that a loader follows is checked to stay within the file, fields
// read through the byte-order loads in the image's own order.
#include "library_file.h"

#include <cstdint>
#include <cstring>

#include "little_endian.h"
#include "quote_text.h"

namespace kelvoran::loader {
namespace {

constexpr const char *kDamaged = "the file is damaged or truncated: ";

// Reads the unsigned fields of an image, 2, 4 or 8 bytes wide, in the
// image's byte order: little-endian but in the ELF files of big-endian
// machines. The caller has checked that they lie in it.
struct ImageFieldReader {
  std::span<const unsigned char> image;
  bool bigEndian = false;

  uint64_t Read(uint64_t at, int width) const {
    const unsigned char *field = image.data() + static_cast<size_t>(at);
    switch (width) {
      case 2:
        return bigEndian ? LoadBigEndian16(field) : LoadLittleEndian16(field);
      case 4:
        return bigEndian ? LoadBigEndian32(field) : LoadLittleEndian32(field);
      default:
        return bigEndian ? LoadBigEndian64(field) : LoadLittleEndian64(field);
    }
  }
};

bool Within(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Whether a part of the file is named in the singular ("segment 3") or the
// plural ("its program headers"), for the verb that follows.
enum class Number { kOne, kMany };

// The message for a part of the file, `length` bytes from byte `offset`,
// that ends past the file's `size` bytes: "the file is damaged or
// truncated: segment 3 (12000 bytes from byte 4096) ends past the file's
// 5000 bytes".
std::string EndsPastTheFile(const std::string &what, uint64_t offset,
                            uint64_t length, uint64_t size,
                            Number number = Number::kOne) {
  return kDamaged + what + " (" + std::to_string(length) + " bytes from byte " +
         std::to_string(offset) +
         (number == Number::kOne ? ") ends" : ") end") + " past the file's " +
         std::to_string(size) + " bytes";
}

// The machines that a library is met built for, by their ELF and PE
// numbers (0: none), with their width (0: either), named as their users
// know them. ELF gives some one number for two widths (s390, RISC-V); its
// class tells them apart.
struct MachineName {
  unsigned elf, pe, bits;
  const char *name;
};
constexpr MachineName kMachines[] = {
    {62, 0x8664, 64, "x86-64"},
    {3, 0x14C, 32, "i386 (32-bit x86)"},
    {183, 0xAA64, 64, "aarch64 (64-bit ARM)"},
    {40, 0x1C4, 32, "arm (32-bit ARM)"},
    {22, 0, 64, "s390x (64-bit mainframe)"},
    {22, 0, 32, "s390 (31-bit mainframe)"},
    {21, 0, 64, "ppc64 (64-bit POWER)"},
    {20, 0, 32, "ppc (32-bit POWER)"},
    {243, 0x5064, 64, "riscv64 (64-bit RISC-V)"},
    {243, 0x5032, 32, "riscv32 (32-bit RISC-V)"},
    {258, 0x6264, 64, "loongarch64 (64-bit LoongArch)"},
    {8, 0, 0, "mips (MIPS)"},
};

// The row of a machine by its ELF number and class's width, or by its PE
// number; null when the table has none.
const MachineName *FindMachine(unsigned machine, unsigned bits, bool pe) {
  for (const MachineName &known : kMachines)
    if (machine != 0 && (pe ? known.pe : known.elf) == machine &&
        (pe || known.bits == 0 || known.bits == bits))
      return &known;
  return nullptr;
}

// "aarch64 (64-bit ARM)"; a machine not in the table by its number, and
// its width where known: "machine 92 (32-bit)".
std::string MachineText(unsigned machine, unsigned bits, bool pe) {
  if (const MachineName *known = FindMachine(machine, bits, pe))
    return known->name;
  return "machine " + std::to_string(machine) +
         (bits ? " (" + std::to_string(bits) + "-bit)" : "");
}

// Empty when `image` is for `host`, else both named. A PE file's machine
// alone tells its width.
std::string TargetProblem(ImageTarget image, ImageTarget host, bool pe) {
  if (host.machine == 0 ||
      (image.machine == host.machine && (pe || image.bits == host.bits)))
    return "";
  std::string built = MachineText(image.machine, image.bits, pe);
  std::string own = MachineText(host.machine, host.bits, pe);
  if (built == own) {  // one machine, two widths (x32 and x86-64)
    built += " as a " + std::to_string(image.bits) + "-bit file";
    own += " (" + std::to_string(host.bits) + "-bit)";
  }
  return "it is built for " + built + "; this host is " + own;
}

// Where the ELF header and a program header keep what is checked, for the
// 32-bit layout and the 64-bit one.
struct ElfLayout {
  uint64_t headerSize, phoffAt, phoffWidth, phentsizeAt, phnumAt;
  uint64_t entrySize, offsetAt, fileSizeAt, addressWidth;
};
constexpr ElfLayout kElf32 = {52, 28, 4, 42, 44, 32, 4, 16, 4};
constexpr ElfLayout kElf64 = {64, 32, 8, 54, 56, 56, 8, 32, 8};

}  // namespace

std::string CheckElfImage(std::span<const unsigned char> image) {
  const uint64_t size = image.size();
  static const unsigned char kMagic[] = {0x7F, 'E', 'L', 'F'};
  if (size < 4 || std::memcmp(image.data(), kMagic, 4) != 0)
    return "the file is not an ELF file: it does not begin with 0x7F "
           "\"ELF\"";
  if (size < 16) return EndsPastTheFile("its identification", 0, 16, size);
  unsigned elfClass = image[4], byteOrder = image[5];
  if ((elfClass != 1 && elfClass != 2) || (byteOrder != 1 && byteOrder != 2))
    return kDamaged + std::string("its ELF class and byte order (") +
           std::to_string(elfClass) + ", " + std::to_string(byteOrder) +
           ") are none that exist";
  const ElfLayout &layout = elfClass == 2 ? kElf64 : kElf32;
  ImageFieldReader fields{image, byteOrder == 2};
  if (size < layout.headerSize)
    return EndsPastTheFile("its ELF header", 0, layout.headerSize, size);
  uint64_t phoff = fields.Read(layout.phoffAt, int(layout.phoffWidth));
  uint64_t phentsize = fields.Read(layout.phentsizeAt, 2);
  uint64_t phnum = fields.Read(layout.phnumAt, 2);
  if (phnum == 0) return kDamaged + std::string("it has no program headers");
  if (phentsize != layout.entrySize)
    return kDamaged + std::string("its program headers are ") +
           std::to_string(phentsize) + " bytes each, not " +
           std::to_string(layout.entrySize);
  if (!Within(phoff, phnum * layout.entrySize, size))
    return EndsPastTheFile("its program headers", phoff,
                           phnum * layout.entrySize, size, Number::kMany);
  for (uint64_t i = 0; i < phnum; ++i) {
    uint64_t entry = phoff + i * layout.entrySize;
    int width = int(layout.addressWidth);
    uint64_t offset = fields.Read(entry + layout.offsetAt, width);
    uint64_t fileSize = fields.Read(entry + layout.fileSizeAt, width);
    if (!Within(offset, fileSize, size))
      return EndsPastTheFile("segment " + std::to_string(i + 1), offset,
                             fileSize, size);
  }
  return "";
}

std::string CheckPeImage(std::span<const unsigned char> image) {
  const uint64_t size = image.size();
  ImageFieldReader fields{image, false};
  if (size < 2 || image[0] != 'M' || image[1] != 'Z')
    return "the file is not a PE file: it does not begin with \"MZ\"";
  if (size < 64) return EndsPastTheFile("its DOS header", 0, 64, size);
  uint64_t signature = fields.Read(0x3C, 4);
  // The signature "PE\0\0", then the COFF header of 20 bytes.
  if (!Within(signature, 24, size))
    return EndsPastTheFile("its PE signature and COFF header", signature, 24,
                           size, Number::kMany);
  if (std::memcmp(image.data() + signature, "PE\0\0", 4) != 0)
    return kDamaged + std::string("it has no PE signature at byte ") +
           std::to_string(signature);
  uint64_t coff = signature + 4;
  uint64_t sections = fields.Read(coff + 2, 2);
  uint64_t optionalSize = fields.Read(coff + 16, 2);
  uint64_t optional = coff + 20;
  if (!Within(optional, optionalSize, size))
    return EndsPastTheFile("its optional header", optional, optionalSize, size);
  uint64_t table = optional + optionalSize;
  if (!Within(table, sections * 40, size))
    return EndsPastTheFile("its section table", table, sections * 40, size);
  for (uint64_t i = 0; i < sections; ++i) {
    uint64_t header = table + i * 40;
    uint64_t rawSize = fields.Read(header + 16, 4);
    uint64_t rawAt = fields.Read(header + 20, 4);
    const char *name = reinterpret_cast<const char *>(image.data() + header);
    // The name is the file's: quoted, so that no control in it reaches
    // the message as it is.
    std::string what =
        "section " + std::to_string(i + 1) + " " +
        host::QuoteText(std::string_view(name, strnlen(name, 8)));
    if (rawSize > 0 && !Within(rawAt, rawSize, size))
      return EndsPastTheFile(what, rawAt, rawSize, size);
  }
  return "";
}

std::string CheckWasmImage(std::span<const unsigned char> image) {
  const uint64_t size = image.size();
  static const unsigned char kMagic[] = {0, 'a', 's', 'm'};
  if (size < 4 || std::memcmp(image.data(), kMagic, 4) != 0)
    return "the file is not a WebAssembly module: it does not begin with "
           "\"\\0asm\"";
  if (size < 8) return EndsPastTheFile("its version", 4, 4, size);
  uint64_t version = ImageFieldReader{image, false}.Read(4, 4);
  if (version != 1)
    return kDamaged + std::string("its version is ") + std::to_string(version) +
           ", not 1";
  // Each section: an id byte, then its size as unsigned LEB128 of at most
  // five bytes, then the section's bytes.
  uint64_t at = 8;
  for (int section = 1; at < size; ++section) {
    uint64_t start = at++, length = 0;
    int shift = 0;
    for (;; shift += 7) {
      if (shift > 28)
        return kDamaged + std::string("the size of section ") +
               std::to_string(section) +
               " takes more than the 5 bytes of a 32-bit size";
      if (at >= size)
        return EndsPastTheFile("the size of section " + std::to_string(section),
                               start, at - start + 1, size);
      unsigned char byte = image[static_cast<size_t>(at++)];
      length |= uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) break;
    }
    if (!Within(at, length, size))
      return EndsPastTheFile("section " + std::to_string(section), at, length,
                             size);
    at += length;
  }
  return "";
}

ImageTarget ThisElfTarget() {
  constexpr unsigned bits = sizeof(void *) * 8;
#if defined(__x86_64__) || defined(_M_X64)
  return {62, bits};
#elif defined(__i386__) || defined(_M_IX86)
  return {3, bits};
#elif defined(__aarch64__) || defined(_M_ARM64)
  return {183, bits};
#elif defined(__arm__) || defined(_M_ARM)
  return {40, bits};
#elif defined(__s390__)
  return {22, bits};
#elif defined(__powerpc64__)
  return {21, bits};
#elif defined(__powerpc__)
  return {20, bits};
#elif defined(__riscv)
  return {243, bits};
#elif defined(__loongarch64)
  return {258, bits};
#else
  return {0, bits};  // not known: any machine is taken
#endif
}

ImageTarget ThisPeTarget() {
  ImageTarget elf = ThisElfTarget();
  const MachineName *known = FindMachine(elf.machine, elf.bits, false);
  return {known != nullptr ? known->pe : 0, elf.bits};
}

std::string CheckElfTarget(std::span<const unsigned char> image,
                           ImageTarget host) {
  ImageFieldReader fields{image, image[5] == 2};
  ImageTarget built{static_cast<unsigned>(fields.Read(18, 2)),
                    image[4] == 2 ? 64u : 32u};
  return TargetProblem(built, host, false);
}

// A PE file's width follows from its machine.
std::string CheckPeTarget(std::span<const unsigned char> image,
                          ImageTarget host) {
  ImageFieldReader fields{image, false};
  uint64_t coff = fields.Read(0x3C, 4) + 4;
  unsigned machine = static_cast<unsigned>(fields.Read(coff, 2));
  const MachineName *known = FindMachine(machine, 0, true);
  return TargetProblem({machine, known != nullptr ? known->bits : 0}, host,
                       true);
}

std::string CheckLibraryImage(std::span<const unsigned char> image) {
#if defined(_WIN32)
  std::string problem = CheckPeImage(image);
  return problem.empty() ? CheckPeTarget(image, ThisPeTarget()) : problem;
#elif defined(__EMSCRIPTEN__)
  return CheckWasmImage(image);
#else
  std::string problem = CheckElfImage(image);
  return problem.empty() ? CheckElfTarget(image, ThisElfTarget()) : problem;
#endif
}

}  // namespace kelvoran::loader
