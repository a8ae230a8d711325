/*
 * Test file helpers: a repeatable xorshift byte pattern, whole-file reads, entry names of a
 * folder, and a folder made with mkdtemp and removed with its contents when the object goes.
 */
#include "support/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

namespace gedan::testing {

namespace fs = std::filesystem;

// Xorshift32 with shifts 13, 17 and 5; each byte is the low 8 bits of the state after one step, so
// a seed always yields the same bytes.
std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> FilesIn(const fs::path& directory) {
  std::set<std::string> names;
  std::error_code ignored;
  if (!fs::is_directory(directory, ignored)) return names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

TempDirectory::TempDirectory(const std::string& prefix) {
  // mkdtemp replaces the six X's in place, which is why it is given the string's writable buffer.
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder: " +
                             std::string(std::strerror(errno)));
  path_ = templ;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ignored);
}

}  // namespace gedan::testing
