/*
 * Writes a chunk index as bytes, reads it back with checks, and builds one from a file. The
 * encoder and decoder go through the same fields in the same order, so a change to one needs the
 * same change in the other. Offsets are not stored: the decoder rebuilds them by adding up the
 * lengths. It checks sizes, then count, then total length before it reads any entry, because
 * Fields itself checks no bounds. buildChunkIndex takes its chunks from cutFile and hashes them as
 * they pass.
 */
#include "content/chunk_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/format.h"
#include "content/file_hash.h"

namespace launcher {
namespace {

constexpr std::string_view kMagic = "TVCI";

// Shifting gives the low byte first whatever the machine's own byte order: 0x01020304 goes out as
// 04 03 02 01.
void putU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void putU64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

template <class Bytes>
void putBytes(std::string& out, const Bytes& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Reads the fixed-width fields one after the other; the caller has checked the length.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}

  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), bytes_.data() + at_, N);
    at_ += N;
    return out;
  }
  void skip(std::size_t count) { at_ += count; }

 private:
  // Low byte first, the reverse of putU32 and putU64: 00 10 00 00 reads as 4096. Each char goes
  // through uint8_t, since a signed char above 0x7f would otherwise fill the higher bits with
  // ones.
  std::uint64_t take(std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
      value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[at_ + i])} << (8 * i);
    at_ += count;
    return value;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

base::Error checkSizes(const ChunkSizes& sizes) {
  // A min of at least kChunkFloor also means that decodeChunkIndex can divide by min and max
  // without meeting zero. avg must be a power of two because chunkLength takes its count of
  // trailing zero bits as the hash bits to test.
  const bool fits = sizes.min >= kChunkFloor && sizes.min <= sizes.avg && sizes.avg <= sizes.max &&
                    sizes.max <= kChunkCeiling && std::has_single_bit(sizes.avg);
  if (!fits) return base::Errorf("índice de blocos com tamanhos inválidos (%d/%d/%d)", sizes.min, sizes.avg, sizes.max);
  return {};
}

}  // namespace

ChunkDigest chunkDigest(std::span<const std::uint8_t> bytes) {
  sys::Sha256 hash;
  hash.update(bytes);
  const sys::Sha256Digest whole = hash.finish();
  ChunkDigest digest{};
  std::copy_n(whole.begin(), digest.size(), digest.begin());
  return digest;
}

std::size_t ChunkKeyHash::operator()(const ChunkKey& key) const noexcept {
  // A digest's bytes are already evenly spread.
  std::size_t value = key.length;
  for (std::size_t i = 0; i < sizeof(std::size_t); ++i) value = (value << 8) ^ key.digest[i];
  return value;
}

std::int64_t maxChunkIndexBytes(std::int64_t fileSize) {
  // The extra entry is for a last chunk below the floor. 10000 bytes give 10000 / 4096 + 1 = 3
  // entries, so 64 + 3 * 20 = 124 bytes; a negative size counts as 0 and gives one entry.
  const std::int64_t entries = std::max<std::int64_t>(fileSize, 0) / kChunkFloor + 1;
  const std::int64_t cap = (kChunkIndexMaxBytes - static_cast<std::int64_t>(kChunkIndexHeaderBytes)) /
                           static_cast<std::int64_t>(kChunkIndexEntryBytes);
  return static_cast<std::int64_t>(kChunkIndexHeaderBytes) +
         std::min(entries, cap) * static_cast<std::int64_t>(kChunkIndexEntryBytes);
}

std::string encodeChunkIndex(const ChunkIndex& index) {
  std::string out;
  out.reserve(kChunkIndexHeaderBytes + index.chunks.size() * kChunkIndexEntryBytes);
  out.append(kMagic);
  putU32(out, kChunkIndexVersion);
  putU32(out, index.sizes.min);
  putU32(out, index.sizes.avg);
  putU32(out, index.sizes.max);
  putU32(out, static_cast<std::uint32_t>(index.chunks.size()));
  putU64(out, static_cast<std::uint64_t>(index.fileSize));
  putBytes(out, index.fileSha256);
  for (const IndexedChunk& chunk : index.chunks) {
    putU32(out, chunk.length);
    putBytes(out, chunk.digest);
  }
  return out;
}

base::Result<ChunkIndex> decodeChunkIndex(std::string_view bytes) {
  // Covers every header read below, down to the SHA-256.
  if (bytes.size() < kChunkIndexHeaderBytes) return base::fail(base::errors::New("índice de blocos cortado"));
  if (!bytes.starts_with(kMagic)) return base::fail(base::errors::New("não é um índice de blocos"));
  Fields fields(bytes);
  fields.skip(kMagic.size());
  if (const std::uint32_t version = fields.u32(); version != kChunkIndexVersion) {
    return base::fail(base::Errorf("índice de blocos de versão desconhecida (%d)", version));
  }
  ChunkIndex index;
  index.sizes.min = fields.u32();
  index.sizes.avg = fields.u32();
  index.sizes.max = fields.u32();
  if (base::Error bad = checkSizes(index.sizes)) return base::fail(bad);
  const std::uint32_t count = fields.u32();
  const std::uint64_t fileSize = fields.u64();
  index.fileSha256 = fields.bytes<32>();
  // Checked before the cast, which would turn such a size negative and upset the signed offset
  // arithmetic below.
  if (fileSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return base::fail(base::errors::New("índice de blocos com tamanho de arquivo inválido"));
  }
  index.fileSize = static_cast<std::int64_t>(fileSize);
  // Every chunk but the last has at least min bytes and none more than max, so the count follows
  // from the size within these bounds; this also keeps a hostile count from reserving memory.
  const std::uint64_t fewest = (fileSize + index.sizes.max - 1) / index.sizes.max;
  // One more than the full min-sized chunks, for a shorter last one. With min 4096, max 65536 and
  // 100000 bytes, the count must lie between 2 and 25; an empty file must have 0.
  const std::uint64_t most = fileSize == 0 ? 0 : fileSize / index.sizes.min + 1;
  if (count < fewest || count > most) {
    return base::fail(base::Errorf("índice de blocos com %d blocos para %d bytes", count, fileSize));
  }
  const std::uint64_t expected = kChunkIndexHeaderBytes + std::uint64_t{count} * kChunkIndexEntryBytes;
  if (bytes.size() < expected) return base::fail(base::errors::New("índice de blocos cortado"));
  if (bytes.size() > expected) return base::fail(base::errors::New("índice de blocos com bytes a mais no fim"));

  // The text is now known to hold exactly count entries, so this allocation stays in proportion to
  // the bytes received and the reads in the loop stay inside them.
  index.chunks.resize(count);
  std::int64_t offset = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    IndexedChunk& chunk = index.chunks[i];
    chunk.offset = offset;
    chunk.length = fields.u32();
    chunk.digest = fields.bytes<kChunkDigestBytes>();
    const bool last = i + 1 == count;
    // Comparing with what remains of the file keeps offset from ever passing fileSize, so the
    // subtraction never goes negative.
    if (chunk.length == 0 || chunk.length > index.sizes.max || (!last && chunk.length < index.sizes.min) ||
        chunk.length > index.fileSize - offset) {
      return base::fail(base::Errorf("índice de blocos com bloco %d de %d bytes inválido", i, chunk.length));
    }
    offset += chunk.length;
  }
  // The loop rules out lengths that overshoot the file; this catches those that fall short of it.
  if (offset != index.fileSize) {
    return base::fail(base::Errorf("os blocos do índice somam %d bytes, e o arquivo tem %d", offset, index.fileSize));
  }
  return index;
}

base::Result<ChunkIndex> buildChunkIndex(const base::Context& ctx, const std::string& path, const ChunkSizes& sizes) {
  ChunkIndex index;
  index.sizes = sizes;
  // The whole file's digest on a core of its own, beside the cuts and the chunks' digests.
  BackgroundSha256 whole;
  const base::Error err = cutFile(ctx, path, sizes, [&](std::int64_t offset, std::span<const std::uint8_t> bytes) {
    // Chunks come in file order without gaps, so feeding them one after the other gives the digest
    // of the whole file.
    whole.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    index.chunks.push_back({offset, static_cast<std::uint32_t>(bytes.size()), chunkDigest(bytes)});
    // Holds the end of the latest chunk, and so the full size once the cutting is done; an empty
    // file leaves it 0 with no chunks.
    index.fileSize = offset + static_cast<std::int64_t>(bytes.size());
    return true;
  });
  if (err) return base::fail(err);
  index.fileSha256 = whole.finish();
  return index;
}

}  // namespace launcher
