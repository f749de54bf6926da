// The library file checks: small ELF and PE images built byte by byte, each
// with one fault, and the built library itself, whole and cut short.
#include "library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "library_loader.h"
#include "test_folder.h"

namespace kelvoran::loader {
namespace {

using Image = std::vector<unsigned char>;

void Put(Image &image, size_t at, int width, uint64_t value,
         bool bigEndian = false) {
  for (int i = 0; i < width; ++i) {
    int shift = 8 * (bigEndian ? width - 1 - i : i);
    image[at + i] = static_cast<unsigned char>(value >> shift);
  }
}

// An ELF image of 320 bytes: the header, two program headers after it, a
// segment over the headers and one of 64 bytes at byte 256.
struct Elf {
  bool wide;
  bool big;
  size_t phoff() const { return wide ? 64 : 52; }
  size_t entry() const { return wide ? 56 : 32; }
  int word() const { return wide ? 8 : 4; }

  Image Build() const {
    Image image(320);
    Put(image, 0, 4, 0x464C457F);  // 0x7F "ELF"
    image[4] = wide ? 2 : 1;
    image[5] = big ? 2 : 1;
    Put(image, wide ? 32 : 28, word(), phoff(), big);
    Put(image, wide ? 54 : 42, 2, entry(), big);
    Put(image, wide ? 56 : 44, 2, 2, big);
    Segment(image, 0, 0, phoff() + 2 * entry());
    Segment(image, 1, 256, 64);
    return image;
  }
  void Segment(Image &image, size_t index, uint64_t offset,
               uint64_t size) const {
    size_t at = phoff() + index * entry();
    Put(image, at + (wide ? 8 : 4), word(), offset, big);
    Put(image, at + (wide ? 32 : 16), word(), size, big);
  }
};

struct ImageCase {
  const char *what;
  std::function<void(Image &)> damage;
  std::string problem;  // empty: accepted
};

TEST(LibraryFile, ElfImagesAreCheckedAgainstTheirOwnHeaders) {
  for (Elf elf : {Elf{true, false}, Elf{true, true}, Elf{false, false},
                  Elf{false, true}}) {
    const ImageCase cases[] = {
        {"whole", [](Image &) {}, ""},
        {"cut to 3 bytes", [](Image &i) { i.resize(3); },
         "the file is not an ELF file"},
        {"no magic", [](Image &i) { i[1] = 'X'; },
         "the file is not an ELF file"},
        {"cut to 10 bytes", [](Image &i) { i.resize(10); },
         "damaged or truncated: its identification (16 bytes from byte 0)"},
        {"class 3", [](Image &i) { i[4] = 3; },
         "its ELF class and byte order (3, "},
        {"cut inside the header", [&](Image &i) { i.resize(elf.phoff() - 1); },
         "its ELF header"},
        {"no program headers",
         [&](Image &i) { Put(i, elf.wide ? 56 : 44, 2, 0, elf.big); },
         "it has no program headers"},
        {"program headers of another size",
         [&](Image &i) { Put(i, elf.wide ? 54 : 42, 2, 40, elf.big); },
         "its program headers are 40 bytes each"},
        {"program headers past the end",
         [&](Image &i) {
           Put(i, elf.wide ? 32 : 28, elf.word(), 300, elf.big);
         },
         "its program headers (" + std::to_string(2 * elf.entry()) +
             " bytes from byte 300) end past the file's 320 bytes"},
        {"a segment past the end",
         [&](Image &i) { elf.Segment(i, 1, 256, 65); },
         "segment 2 (65 bytes from byte 256) ends past the file's 320 bytes"},
        {"cut short", [](Image &i) { i.resize(319); },
         "segment 2 (64 bytes from byte 256) ends past the file's 319 bytes"},
        {"a segment that ends where the file does",
         [&](Image &i) { elf.Segment(i, 1, 300, 20); }, ""},
        {"a segment of the whole file",
         [&](Image &i) { elf.Segment(i, 1, 0, 320); }, ""},
        {"a segment whose end wraps around",
         [&](Image &i) { elf.Segment(i, 1, elf.wide ? ~0ull : 0xFFFFFFFF, 2); },
         "segment 2"},
    };
    for (const ImageCase &c : cases) {
      Image image = elf.Build();
      c.damage(image);
      std::string problem = CheckElfImage(image);
      std::string label = std::string(c.what) + (elf.wide ? " 64" : " 32") +
                          (elf.big ? "-bit big-endian" : "-bit little-endian");
      if (c.problem.empty())
        EXPECT_EQ(problem, "") << label;
      else
        EXPECT_NE(problem.find(c.problem), std::string::npos)
            << label << ": " << problem;
    }
  }
}

// A PE image of 1024 bytes: the DOS header, the PE signature at byte 64,
// the COFF header, a 240-byte optional header, and two sections: ".text"
// with 512 bytes at byte 512, ".bss" with none.
Image PeImage() {
  Image image(1024);
  image[0] = 'M';
  image[1] = 'Z';
  Put(image, 0x3C, 4, 64);
  Put(image, 64, 4, 0x4550);  // "PE\0\0"
  Put(image, 68, 2, 0x8664);
  Put(image, 70, 2, 2);
  Put(image, 84, 2, 240);
  const size_t table = 88 + 240;
  std::copy_n(".text", 5, image.begin() + table);
  Put(image, table + 16, 4, 512);
  Put(image, table + 20, 4, 512);
  std::copy_n(".bss", 4, image.begin() + table + 40);
  Put(image, table + 40 + 20, 4, 0xFFFFFFFF);  // no raw data: not read
  return image;
}

TEST(LibraryFile, PeImagesAreCheckedAgainstTheirOwnHeaders) {
  const ImageCase cases[] = {
      {"whole", [](Image &) {}, ""},
      {"no MZ", [](Image &i) { i[0] = 'X'; }, "the file is not a PE file"},
      {"cut inside the DOS header", [](Image &i) { i.resize(40); },
       "its DOS header (64 bytes from byte 0) ends past the file's 40 bytes"},
      {"signature past the end", [](Image &i) { Put(i, 0x3C, 4, 1010); },
       "its PE signature and COFF header (24 bytes from byte 1010) end past "
       "the file's 1024 bytes"},
      {"no signature", [](Image &i) { i[65] = 'X'; },
       "it has no PE signature at byte 64"},
      {"optional header past the end", [](Image &i) { Put(i, 84, 2, 2000); },
       "its optional header (2000 bytes from byte 88)"},
      {"section table past the end", [](Image &i) { Put(i, 70, 2, 30); },
       "its section table (1200 bytes from byte 328)"},
      {"a section that ends where the file does",
       [](Image &i) { Put(i, 328 + 16, 4, 24), Put(i, 328 + 20, 4, 1000); },
       ""},
      {"cut short", [](Image &i) { i.resize(1023); },
       "section 1 \".text\" (512 bytes from byte 512) ends past the file's "
       "1023 bytes"},
      {"a section name that drives a terminal",
       [](Image &i) {
         std::copy_n("\x1b[2J\x9b", 5, i.begin() + 328);
         i.resize(1023);
       },
       "section 1 \"\\x1B[2J\\x9B\" (512 bytes"},
  };
  for (const ImageCase &c : cases) {
    Image image = PeImage();
    c.damage(image);
    std::string problem = CheckPeImage(image);
    if (c.problem.empty())
      EXPECT_EQ(problem, "") << c.what;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos)
          << c.what << ": " << problem;
  }
}

// A WebAssembly module of three sections, of 5, 200 and 3 bytes; the
// second one's size takes two bytes of LEB128.
Image WasmImage() {
  Image image = {0, 'a', 's', 'm', 1, 0, 0, 0};
  auto section = [&](unsigned char id, std::vector<unsigned char> size,
                     size_t length) {
    image.push_back(id);
    image.insert(image.end(), size.begin(), size.end());
    image.insert(image.end(), length, 0);
  };
  section(1, {5}, 5);
  section(3, {0xC8, 0x01}, 200);
  section(10, {3}, 3);
  return image;
}

TEST(LibraryFile, WasmImageFaultsAreNamed) {
  const std::vector<ImageCase> cases = {
      {"whole", [](Image &) {}, ""},
      {"not a module", [](Image &i) { i[1] = 'E'; },
       "the file is not a WebAssembly module"},
      {"cut inside the version", [](Image &i) { i.resize(6); },
       "its version (4 bytes from byte 4) ends past the file's 6 bytes"},
      {"another version", [](Image &i) { i[4] = 2; }, "its version is 2"},
      {"size cut short", [](Image &i) { i.resize(16); },
       "the size of section 2 (2 bytes from byte 15) ends past the file's 16"},
      {"a size in six bytes, though its value is small",
       [](Image &i) {
         // Section 1's size, 5, written as 0x85 0x80 0x80 0x80 0x80 0x00.
         i.erase(i.begin() + 9);
         Image six = {0x85, 0x80, 0x80, 0x80, 0x80, 0x00};
         i.insert(i.begin() + 9, six.begin(), six.end());
       },
       "the file is damaged or truncated: the size of section 1 takes more "
       "than the 5 bytes of a 32-bit size"},
      {"size of six bytes",
       [](Image &i) {
         Image tail(i.begin() + 16, i.end());
         i.resize(16);
         for (int b = 0; b < 5; ++b) i.push_back(0x80);
         i.insert(i.end(), tail.begin(), tail.end());
       },
       "the size of section 2"},
      {"cut inside a section", [](Image &i) { i.resize(100); },
       "section 2 (200 bytes from byte 18) ends past the file's 100 bytes"},
      {"last section cut", [](Image &i) { i.pop_back(); },
       "section 3 (3 bytes from byte 220)"},
  };
  for (const ImageCase &c : cases) {
    Image image = WasmImage();
    c.damage(image);
    std::string problem = CheckWasmImage(image);
    if (c.problem.empty())
      EXPECT_EQ(problem, "") << c.what;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos)
          << c.what << ": " << problem;
  }
}

// An image's machine against the host's: the host's own is accepted, any
// other named with the host's. ELF images give their width by their
// class; a host of a machine not known takes any.
TEST(LibraryFile, TargetsAreComparedWithTheHosts) {
  const ImageTarget x86_64{62, 64}, i386{3, 32}, aarch64{183, 64};
  struct TargetCase {
    const char *what;
    unsigned machine;
    bool wide, big;
    ImageTarget host;
    const char *problem;  // empty: accepted
  };
  const TargetCase elfCases[] = {
      {"its own", 62, true, false, x86_64, ""},
      {"aarch64 on x86-64", 183, true, false, x86_64,
       "it is built for aarch64 (64-bit ARM); this host is x86-64"},
      {"i386 on x86-64", 3, false, false, x86_64,
       "it is built for i386 (32-bit x86); this host is x86-64"},
      {"x86-64 on i386", 62, true, false, i386,
       "it is built for x86-64; this host is i386 (32-bit x86)"},
      {"s390x, big-endian, on aarch64", 22, true, true, aarch64,
       "it is built for s390x (64-bit mainframe); this host is aarch64 (64-bit "
       "ARM)"},
      // One ELF number, two widths: the file's class names which.
      {"s390, 31-bit, on s390x",
       22,
       false,
       true,
       {22, 64},
       "it is built for s390 (31-bit mainframe); this host is s390x (64-bit "
       "mainframe)"},
      {"x86-64's machine in a 32-bit file", 62, false, false, x86_64,
       "it is built for machine 62 (32-bit); this host is x86-64"},
      {"a machine not known", 92, true, false, x86_64,
       "it is built for machine 92 (64-bit); this host is x86-64"},
      {"a host not known", 183, true, false, {0, 64}, ""},
  };
  for (const TargetCase &c : elfCases) {
    Image image = Elf{c.wide, c.big}.Build();
    Put(image, 18, 2, c.machine, c.big);
    EXPECT_EQ(CheckElfTarget(image, c.host), c.problem) << c.what;
  }
  const TargetCase peCases[] = {
      {"its own", 0x8664, true, false, {0x8664, 64}, ""},
      {"a 32-bit DLL on x86-64",
       0x14C,
       false,
       false,
       {0x8664, 64},
       "it is built for i386 (32-bit x86); this host is x86-64"},
      {"a 64-bit DLL on i386",
       0x8664,
       true,
       false,
       {0x14C, 32},
       "it is built for x86-64; this host is i386 (32-bit x86)"},
      {"an ARM64 DLL on x86-64",
       0xAA64,
       true,
       false,
       {0x8664, 64},
       "it is built for aarch64 (64-bit ARM); this host is x86-64"},
  };
  for (const TargetCase &c : peCases) {
    Image image = PeImage();
    Put(image, 68, 2, c.machine);
    EXPECT_EQ(CheckPeTarget(image, c.host), c.problem) << c.what;
  }
  // This program knows its own: the machine it runs on, at its width.
  EXPECT_EQ(ThisElfTarget().bits, sizeof(void *) * 8);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(ThisElfTarget().machine, sizeof(void *) == 8 ? 62u : 3u);
  EXPECT_EQ(ThisPeTarget().machine, sizeof(void *) == 8 ? 0x8664u : 0x14Cu);
#endif
}

// The library this build made, and a folder of this test's own.
class BuiltLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(KELVORAN_LIBRARY_PATH, std::ios::binary);
    library_.assign(std::istreambuf_iterator<char>(file), {});
    ASSERT_GT(library_.size(), 10000u);
    folder_ = FreshTestFolder("library_file");
  }

  std::filesystem::path Write(const std::string &name, size_t size) {
    std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(library_.data()),
               static_cast<std::streamsize>(size));
    return path;
  }

  Image library_;
  std::filesystem::path folder_;
};

// Cut anywhere in its first 20,000 bytes (its first 10,000 where it is a
// WebAssembly module, which is smaller), the library is refused before the
// loader sees it; whole, it loads.
TEST_F(BuiltLibrary, CutShortIsRefusedBeforeLoading) {
  std::string whole = Write("whole", library_.size()).string(), error;
  Library loaded = OpenLibrary(whole, &error);
  EXPECT_NE(loaded.handle, nullptr) << error;
  CloseLibrary(&loaded);
  const size_t longest = std::min<size_t>(20000, library_.size() - 1);
  for (size_t size = 1000; size <= longest; size += 1000) {
    std::string path = Write("cut", size).string();
    Library library = OpenLibrary(path, &error);
    EXPECT_EQ(library.handle, nullptr) << size;
    EXPECT_NE(error.find("the file is damaged or truncated: "),
              std::string::npos)
        << size << ": " << error;
    CloseLibrary(&library);
  }
}

// The library with its machine changed to another (aarch64, or x86-64 on
// an aarch64 host) is refused before the loader sees it, naming both, as
// a real library built for another processor is: the loader would say
// only that it cannot open the file.
TEST_F(BuiltLibrary, BuiltForAnotherMachineIsRefusedNamingBoth) {
#if defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "a WebAssembly module names no machine";
#else
#if defined(_WIN32)
  const size_t at = library_[0x3C] | library_[0x3D] << 8 |
                    library_[0x3E] << 16 | size_t{library_[0x3F]} << 24;
  const size_t field = at + 4;
  const unsigned other = ThisPeTarget().machine == 0xAA64 ? 0x8664 : 0xAA64;
#else
  const size_t field = 18;
  const unsigned other = ThisElfTarget().machine == 183 ? 62 : 183;
#endif
  Put(library_, field, 2, other);
  std::string error;
  Library library =
      OpenLibrary(Write("other", library_.size()).string(), &error);
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(error.find("it is built for "), 0u) << error;
  EXPECT_NE(error.find("; this host is "), std::string::npos) << error;
  CloseLibrary(&library);
#endif
}

#if defined(_WIN32)
// A load that fails says the system's words, not the code alone, and for
// a file of the wrong format what most often causes it.
TEST(WindowsErrors, AreSaidInTheSystemsWords) {
  for (unsigned long code : {2ul, 126ul, 193ul}) {
    std::string text = WindowsErrorText(code);
    const std::string number = " (Windows error " + std::to_string(code) + ")";
    EXPECT_NE(text.find(number), std::string::npos) << text;
    EXPECT_GT(text.find(number), 0u) << "no words: " << text;
    EXPECT_EQ(text.find("no words for it"), std::string::npos) << text;
    EXPECT_EQ(text.find("%1"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  EXPECT_NE(WindowsErrorText(193).find("a DLL built for the other width"),
            std::string::npos);
}
#endif

// Two copies of one library are two libraries, loaded side by side: the
// second is not taken for the first, though the loader knows both by the
// name of a descriptor.
TEST_F(BuiltLibrary, TwoFilesLoadedSideBySideAreTwoLibraries) {
  std::string error;
  Library first = OpenLibrary(Write("first", library_.size()).string(), &error);
  ASSERT_NE(first.handle, nullptr) << error;
  Library second =
      OpenLibrary(Write("second", library_.size()).string(), &error);
  ASSERT_NE(second.handle, nullptr) << error;
  EXPECT_NE(second.handle, first.handle);
  EXPECT_NE(FindExport(second, "UFStartJob"), FindExport(first, "UFStartJob"));
  CloseLibrary(&second);
  CloseLibrary(&first);
}

// A name without a folder is a file in the working folder.
TEST_F(BuiltLibrary, ANameAloneIsAFileInTheWorkingFolder) {
  const std::string name = DefaultLibraryFileName();
  Write(name, library_.size());
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  std::string error;
  Library library = OpenLibrary(name, &error);
  std::filesystem::current_path(before);
  ASSERT_NE(library.handle, nullptr) << error;
  EXPECT_NE(FindExport(library, "UFStartJob"), nullptr);
  CloseLibrary(&library);
}

}  // namespace
}  // namespace kelvoran::loader
