// delta_pairs: the old and new builds of a pack file for the partial download benchmark, one pair
// per kind of change, written as OUT/CASE/old/Kelvaran1.pak and OUT/CASE/new/Kelvaran1.pak:
//   regions     three regions of 256 KiB overwritten in place (at 1/8, 1/2 and 7/8 of the file)
//   insert      64 KiB inserted 1 MiB from the start
//   delete      1 MiB deleted from the middle
//   append      1 MiB appended
//   reorder     the second and third quarters swapped
//   everywhere  a file of the same size with nothing in common
//   nothing     the same file
// The content is pseudo-random (incompressible, as packed game assets mostly are), the same on
// every run, made and written piece by piece so that a pair of several GiB needs little memory.
//
//   delta_pairs OUT MIB [CASE...]     (every case when none is named)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// A piece of a file: `length` bytes of stream `stream` from `offset` on. Stream 0 is the old file;
// every other stream is content the old file does not have.
struct Piece {
  std::uint64_t stream;
  std::uint64_t offset;
  std::uint64_t length;
};
using Layout = std::vector<Piece>;

// Byte `at` of a stream, counter-based so any range is made without the bytes before it.
std::uint64_t word(std::uint64_t stream, std::uint64_t index) {
  std::uint64_t z = stream * 0x9e3779b97f4a7c15 + index * 0xbf58476d1ce4e5b9 + 0x74617675726f;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

void fill(std::uint64_t stream, std::uint64_t offset, char* out, std::size_t length) {
  for (std::size_t i = 0; i < length;) {
    const std::uint64_t at = offset + i;
    const std::uint64_t value = word(stream, at / 8);
    const std::size_t skip = at % 8;
    const std::size_t take = std::min<std::size_t>(8 - skip, length - i);
    std::memcpy(out + i, reinterpret_cast<const char*>(&value) + skip, take);
    i += take;
  }
}

bool write(const std::filesystem::path& path, const Layout& layout) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(4 * kMiB);
  for (const Piece& piece : layout) {
    for (std::uint64_t done = 0; done < piece.length;) {
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), piece.length - done));
      fill(piece.stream, piece.offset + done, buffer.data(), take);
      out.write(buffer.data(), static_cast<std::streamsize>(take));
      done += take;
    }
  }
  out.close();
  return static_cast<bool>(out);
}

// The old file's bytes [from, to).
Piece old(std::uint64_t from, std::uint64_t to) { return {0, from, to - from}; }

std::map<std::string, Layout> cases(std::uint64_t size) {
  const std::uint64_t region = 256 * kKiB;
  const std::uint64_t q = size / 4;
  return {
      {"regions",
       {old(0, size / 8), {1, 0, region}, old(size / 8 + region, size / 2), {2, 0, region},
        old(size / 2 + region, size / 8 * 7), {3, 0, region}, old(size / 8 * 7 + region, size)}},
      {"insert", {old(0, kMiB), {1, 0, 64 * kKiB}, old(kMiB, size)}},
      {"delete", {old(0, size / 2), old(size / 2 + kMiB, size)}},
      {"append", {old(0, size), {1, 0, kMiB}}},
      {"reorder", {old(0, q), old(2 * q, 3 * q), old(q, 2 * q), old(3 * q, size)}},
      {"everywhere", {{1, 0, size}}},
      {"nothing", {old(0, size)}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: delta_pairs OUT MIB [CASE...]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::uint64_t size = std::strtoull(argv[2], nullptr, 10) * kMiB;
  if (size < 8 * kMiB) {
    std::fprintf(stderr, "delta_pairs: at least 8 MiB\n");
    return 2;
  }
  const std::vector<std::string> wanted(argv + 3, argv + argc);
  for (const auto& [name, layout] : cases(size)) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    if (!write(out / name / "old" / "Kelvaran1.pak", {old(0, size)}) ||
        !write(out / name / "new" / "Kelvaran1.pak", layout)) {
      std::fprintf(stderr, "delta_pairs: cannot write %s\n", (out / name).c_str());
      return 1;
    }
    std::printf("%s\n", name.c_str());
  }
  return 0;
}
