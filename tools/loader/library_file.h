// Checking a library file against its own headers before the platform's
// loader maps it. The loader trusts the headers: a file cut short is mapped
// past its end, and the first touch of the missing bytes kills the process.
#pragma once

#include <span>
#include <string>

namespace kelvoran::loader {

// Empty when an ELF image's header, its program headers and every segment
// they describe lie within the image; otherwise what is wrong. Reads 32-
// and 64-bit images of either byte order.
std::string CheckElfImage(std::span<const unsigned char> image);

// Empty when a PE image's DOS header, PE signature, COFF and optional
// headers, section table and every section's raw data lie within the
// image; otherwise what is wrong.
std::string CheckPeImage(std::span<const unsigned char> image);

// Empty when a WebAssembly module begins with its magic number and version
// 1 and each of its sections lies within the image; otherwise what is
// wrong.
std::string CheckWasmImage(std::span<const unsigned char> image);

// What an image is built for: the machine field of its headers (ELF's
// e_machine, PE's COFF Machine) and, for ELF, its class's width.
struct ImageTarget {
  unsigned machine = 0;  // 0: not known, and so not compared
  unsigned bits = 0;
};

// The ELF and PE targets of this program itself, as it was built.
ImageTarget ThisElfTarget();
ImageTarget ThisPeTarget();

// Empty when an ELF image that CheckElfImage accepts is built for `host`;
// otherwise the two, named: "it is built for aarch64 (64-bit ARM); this
// host is x86-64". A host of an unknown machine accepts any.
std::string CheckElfTarget(std::span<const unsigned char> image,
                           ImageTarget host);

// The same for a PE image that CheckPeImage accepts, by its COFF machine.
std::string CheckPeTarget(std::span<const unsigned char> image,
                          ImageTarget host);

// The image checked as this platform's loader reads it: PE on Windows,
// WebAssembly on Emscripten, ELF elsewhere; its headers, then its target.
std::string CheckLibraryImage(std::span<const unsigned char> image);

}  // namespace kelvoran::loader
