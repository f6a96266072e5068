#include "content/chunker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "base/format.h"
#include "sys/regular_file.h"

namespace launcher {
namespace {

// One fixed pseudo-random word per byte value (splitmix64 from a fixed seed). The cuts, and so
// every published index, depend on this table: changing it is a new index format.
constexpr std::array<std::uint64_t, 256> makeGearTable() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x74617675726f2d31;  // "tavuro-1"
  for (std::uint64_t& word : table) {
    state += 0x9e3779b97f4a7c15;
    std::uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111eb;
    word = mixed ^ (mixed >> 31);
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> kGear = makeGearTable();

// Bytes read from a file at a time.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

}  // namespace

// The cut loops run at about a cycle a byte, and how fast depends on where their instructions fall
// against the processor's 64-byte fetch lines: the same code placed otherwise by an unrelated
// change took 15 % longer in a partial download's local work. Starting the function on a line of
// its own keeps the loops where the compiler laid them out.
[[gnu::aligned(64)]] std::size_t chunkLength(const ChunkSizes& sizes, std::span<const std::uint8_t> data) {
  if (data.size() <= sizes.min) return data.size();
  const std::size_t end = std::min<std::size_t>(data.size(), sizes.max);
  const std::size_t normal = std::min<std::size_t>(end, sizes.avg / 2);
  // Each step shifts the hash one bit up, so its top bits stand for the last 64 bytes. A cut falls
  // where they are all zero: half as often as every avg bytes before avg/2 and twice as often
  // after, which gathers the lengths around avg. The rarer cuts are among the more frequent ones,
  // so after an edit the cuts soon fall where they fell before; a steeper difference would gather
  // the lengths closer but take longer to find the old cuts again.
  const int bits = std::countr_zero(sizes.avg);
  const std::uint64_t before = std::uint64_t{1} << (64 - bits - 1);
  const std::uint64_t after = std::uint64_t{1} << (64 - bits + 1);
  std::uint64_t hash = 0;
  // The 64 bytes before the first place a cut may fall fill the window, so a cut depends on the
  // content alone and not on where the chunk began.
  std::size_t at = sizes.min > 64 ? sizes.min - 64 : 0;
  for (; at < sizes.min; ++at) hash = (hash << 1) + kGear[data[at]];
  for (; at < normal; ++at) {
    hash = (hash << 1) + kGear[data[at]];
    if (hash < before) return at + 1;
  }
  for (; at < end; ++at) {
    hash = (hash << 1) + kGear[data[at]];
    if (hash < after) return at + 1;
  }
  return end;
}

FileCutter::FileCutter(std::string path, std::unique_ptr<sys::RegularFile> file, const ChunkSizes& sizes)
    : path_(std::move(path)), file_(std::move(file)), sizes_(sizes) {}

base::Result<FileCutter> FileCutter::open(const std::string& path, const ChunkSizes& sizes) {
  auto file = sys::RegularFile::open(path);
  if (!file) return base::fail(file.error());
  return FileCutter(path, std::move(*file), sizes);
}

base::Result<bool> FileCutter::next(const base::Context& ctx, CutBlock& block) {
  if (atEnd_ && carried_.empty()) return false;
  if (base::Error canceled = ctx.err()) return base::fail(canceled);
  // Less than sizes.max is ever carried, so a block holds at least one read beside it.
  block.buffer.resize(std::size_t{sizes_.max} + kReadBlock);
  std::ranges::copy(carried_, block.buffer.begin());
  std::size_t filled = carried_.size();
  while (!atEnd_ && filled < block.buffer.size()) {
    const std::span<char> free(reinterpret_cast<char*>(block.buffer.data()) + filled, block.buffer.size() - filled);
    const auto got = file_->readNext(free);
    if (!got) return base::fail(base::Errorf("%s: %v", path_, got.error()));
    atEnd_ = *got == 0;
    filled += *got;
  }
  block.offset = carriedOffset_;
  block.lengths.clear();
  std::size_t cut = 0;
  while (cut < filled) {
    const std::span<const std::uint8_t> rest(block.buffer.data() + cut, filled - cut);
    const std::size_t length = chunkLength(sizes_, rest);
    if (!atEnd_ && length == rest.size() && length < sizes_.max) break;  // may go on in the next read
    block.lengths.push_back(static_cast<std::uint32_t>(length));
    cut += length;
  }
  carried_.assign(block.buffer.begin() + static_cast<std::ptrdiff_t>(cut),
                  block.buffer.begin() + static_cast<std::ptrdiff_t>(filled));
  carriedOffset_ += static_cast<std::int64_t>(cut);
  return !block.lengths.empty();
}

bool forEachChunk(const CutBlock& block, const CutFunc& onChunk) {
  std::int64_t offset = block.offset;
  const std::uint8_t* at = block.buffer.data();
  for (const std::uint32_t length : block.lengths) {
    if (!onChunk(offset, std::span(at, length))) return false;
    offset += length;
    at += length;
  }
  return true;
}

base::Error cutFile(const base::Context& ctx, const std::string& path, const ChunkSizes& sizes,
                    const CutFunc& onChunk) {
  auto cutter = FileCutter::open(path, sizes);
  if (!cutter) return cutter.error();
  CutBlock block;
  for (;;) {
    const auto more = cutter->next(ctx, block);
    if (!more) return more.error();
    if (!*more || !forEachChunk(block, onChunk)) return {};
  }
}

}  // namespace launcher
