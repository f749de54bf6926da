// The DLL's version resource, read back as the system reads it for the
// file's properties: the fixed version numbers and each string.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The whole version resource of the DLL under test.
std::vector<char> ReadVersionInfo() {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(KELVORAN_DLL_PATH, &ignored);
  std::vector<char> info(size);
  if (size == 0 ||
      !GetFileVersionInfoA(KELVORAN_DLL_PATH, 0, size, info.data()))
    info.clear();
  return info;
}

TEST(VersionResource, FixedInfoCarriesTheProjectVersion) {
  std::vector<char> info = ReadVersionInfo();
  ASSERT_FALSE(info.empty()) << "no version resource in " << KELVORAN_DLL_PATH;
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\",
                             reinterpret_cast<void **>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD high = (KELVORAN_VERSION_MAJOR << 16) | KELVORAN_VERSION_MINOR;
  const DWORD low = KELVORAN_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

// Each string, whole or, for the prose ones, the part that must be there.
struct StringValue {
  const char *key;
  const char *expected;
  bool whole;
};

const StringValue kStrings[] = {
    {"FileVersion", KELVORAN_VERSION, true},
    {"ProductVersion", KELVORAN_VERSION, true},
    {"ProductName", "KELVORAN", true},
    {"OriginalFilename", "kelvoran.dll", true},
    {"FileDescription", "KELVORAN", false},
    {"LegalCopyright", "The KELVORAN authors", false},
};

TEST(VersionResource, StringsNameTheProductAndItsVersion) {
  std::vector<char> info = ReadVersionInfo();
  ASSERT_FALSE(info.empty()) << "no version resource in " << KELVORAN_DLL_PATH;
  for (const StringValue &string : kStrings) {
    SCOPED_TRACE(string.key);
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + string.key;
    char *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), path.c_str(),
                               reinterpret_cast<void **>(&value), &length));
    std::string text(value);
    if (string.whole)
      EXPECT_EQ(text, string.expected);
    else
      EXPECT_NE(text.find(string.expected), std::string::npos) << text;
  }
}

}  // namespace
