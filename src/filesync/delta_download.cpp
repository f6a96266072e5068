#include "filesync/delta_download.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/parallel.h"
#include "filesync/chunk_sources.h"
#include "filesync/delta_plan.h"
#include "filesync/game_folder.h"
#include "filesync/in_order_digest.h"
#include "filesync/part_file.h"
#include "filesync/transfer_faults.h"
#include "sys/files.h"

namespace launcher {
namespace {

// What the first range's answer says of the server. The other ranges wait for it, so that a server
// without ranges sends the whole file once rather than once per range.
class RangeSupport {
 public:
  enum class State { Unknown, Ranges, Whole, Failed };

  void settle(State state) {
    {
      std::lock_guard lock(mu_);
      if (state_ != State::Unknown) return;
      state_ = state;
    }
    changed_.notify_all();
  }
  State state() const {
    std::lock_guard lock(mu_);
    return state_;
  }
  // Unknown only when ctx ended first.
  State wait(const base::Context& ctx) {
    const auto wake = ctx.onCancel([this] {
      std::lock_guard lock(mu_);
      changed_.notify_all();
    });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return state_ != State::Unknown || ctx.isDone(); });
    return state_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  State state_ = State::Unknown;  // guarded by mu_
};

// Checks the chunks of a range against their digests in the index as its bytes arrive.
class ChunkChecker {
 public:
  ChunkChecker(const ChunkIndex& index, std::size_t firstChunk) : index_(index), chunk_(firstChunk) {}

  // Bytes taken of the chunk not yet complete.
  std::uint32_t intoChunk() const { return into_; }

  // Takes the range's next bytes; gives how many chunks they completed, or a deltaFallbackError
  // for a chunk whose bytes are not the ones the index names.
  base::Result<std::size_t> add(std::string_view bytes) {
    std::size_t completed = 0;
    while (!bytes.empty()) {
      const IndexedChunk& expected = index_.chunks[chunk_];
      const std::size_t take = std::min<std::size_t>(bytes.size(), expected.length - into_);
      hash_.update(bytes.substr(0, take));
      bytes.remove_prefix(take);
      into_ += static_cast<std::uint32_t>(take);
      if (into_ < expected.length) break;
      const sys::Sha256Digest full = hash_.finish();
      if (!std::equal(expected.digest.begin(), expected.digest.end(), full.begin())) {
        return base::fail(
            newDeltaFallbackError(base::Sprintf("o servidor mandou bytes diferentes do índice no bloco de %d a %d",
                                                expected.offset, expected.offset + expected.length - 1)));
      }
      ++chunk_;
      into_ = 0;
      ++completed;
    }
    return completed;
  }

 private:
  const ChunkIndex& index_;
  std::size_t chunk_;
  std::uint32_t into_ = 0;  // bytes of chunk_ taken so far
  sys::Sha256 hash_;
};

std::string fallbackLine(const std::string& path, const base::Error& why) {
  return base::Sprintf("atualização parcial de %s impossível (%v); baixando o arquivo inteiro", path, why);
}

// Seed copies are handed to the system, and so to the part file's digest, in pieces of this size.
constexpr std::int64_t kSeedCopyPieceBytes = std::int64_t{4} << 20;

// The work of one partial download once its plan is made: the jobs that run at once (the ranges
// and the copies from the seeds), then the copies of repeated chunks. The part file's SHA-256 is
// taken behind the writers as the pieces land.
class Assembly {
 public:
  Assembly(sys::HttpClient& client, const DeltaSource& source, const std::string& partPath, const ManifestFile& entry,
           const ChunkIndex& index, const DeltaPlan& plan, const std::vector<std::string>& seeds,
           const DeltaProgress& progress, const DeltaLimits& limits)
      : client_(client),
        source_(source),
        partPath_(partPath),
        entry_(entry),
        index_(index),
        plan_(plan),
        seeds_(seeds),
        progress_(progress),
        limits_(limits),
        digest_(partPath, entry.Size) {
    for (const DeltaPlan::Kept& kept : plan_.kept) digest_.written(kept.offset, kept.length);
  }

  base::Error run(const base::Context& ctx) {
    replan(source_.index.Size + plan_.fetchBytes);
    count(source_.index.Size);
    // The first range goes first, and the seeds' copies right after it: they wait for no answer.
    std::vector<std::function<base::Error(const base::Context&)>> jobs;
    const auto range = [this](std::size_t r) {
      return [this, r](const base::Context& c) { return fetch(c, plan_.ranges[r], r == 0); };
    };
    if (!plan_.ranges.empty()) jobs.emplace_back(range(0));
    if (!plan_.seedCopies.empty()) jobs.emplace_back([this](const base::Context& c) { return copySeeds(c); });
    for (std::size_t r = 1; r < plan_.ranges.size(); ++r) jobs.emplace_back(range(r));
    const std::size_t threads = limits_.transfers + (plan_.seedCopies.empty() ? 0 : 1);
    if (base::Error err = base::forEachInParallel(
            ctx, jobs.size(), threads, [&jobs](const base::Context& c, std::size_t j) { return jobs[j](c); })) {
      return err;
    }
    if (whole()) return {};
    return copyRepeats(ctx);
  }

  bool whole() const { return support_.state() == RangeSupport::State::Whole; }
  // Once run() has succeeded: the part file's SHA-256, when it could be taken on the way.
  std::optional<std::string> sha256() { return digest_.finish(); }
  std::int64_t fetched() const {
    std::lock_guard lock(mu_);
    return fetched_;
  }
  // Once run() has returned: the bytes from the part file's start that hold their final content.
  std::int64_t checkedPrefix() { return digest_.toldPrefix(); }

 private:
  base::Error fetch(const base::Context& ctx, const DeltaPlan::Range& range, bool probe) {
    if (!probe) {
      const RangeSupport::State state = support_.wait(ctx);
      if (state == RangeSupport::State::Unknown) return ctx.err();
      if (state != RangeSupport::State::Ranges) return {};  // the first range brings all, or failed
    }
    base::Error err = fetchChecked(ctx, range, probe);
    if (probe) support_.settle(RangeSupport::State::Failed);  // no effect once the answer settled it
    return err;
  }

  // One range, each chunk checked against its digest as it completes.
  base::Error fetchChecked(const base::Context& ctx, const DeltaPlan::Range& range, bool probe) {
    auto writer = PartWriter::open(partPath_);
    if (!writer) return newDownloadError(entry_.Path, writer.error());
    if (base::Error err = writer->seek(range.offset)) return newDownloadError(entry_.Path, err);
    base::Error ownErr;  // raised here, returned as it is
    bool whole = false;
    std::int64_t received = 0;         // bytes of the body so far
    std::int64_t told = range.offset;  // the end of the checked chunks, flushed and told to the digest
    ChunkChecker checker(index_, range.firstChunk);
    const auto takeWhole = [&] {
      if (!probe) return false;
      whole = true;
      digest_.abandon();
      support_.settle(RangeSupport::State::Whole);
      replan(source_.index.Size + entry_.Size);
      return true;
    };
    const auto accepted = [&] {
      if (probe) support_.settle(RangeSupport::State::Ranges);
    };
    const auto onBytes = [&](std::string_view bytes) -> base::Error {
      if (base::Error canceled = ctx.err()) return ownErr = canceled;
      if (whole) {
        // A body longer than the file can never pass the final check; stop before it fills the disk.
        // What it wrote is checked chunk by chunk again by the next try, as any part file is.
        if (static_cast<std::int64_t>(bytes.size()) > entry_.Size - received) {
          return ownErr = newDownloadError(entry_.Path, newAnswerError(AnswerFault::AnswerLong));
        }
        if (received == 0) {
          if (base::Error err = writer->seek(0)) return ownErr = newDownloadError(entry_.Path, err);
        }
      }
      if (base::Error err = writer->write(bytes)) return ownErr = newDownloadError(entry_.Path, err);
      received += static_cast<std::int64_t>(bytes.size());
      if (!whole) {
        const auto completed = checker.add(bytes);
        if (!completed) return ownErr = completed.error();
        // A checked chunk goes to the system at once: a kill after this costs it nothing.
        if (*completed > 0) {
          if (base::Error err = writer->flush()) return ownErr = newDownloadError(entry_.Path, err);
          const std::int64_t checkedEnd = range.offset + received - checker.intoChunk();
          digest_.written(told, checkedEnd - told);
          told = checkedEnd;
        }
      }
      count(static_cast<std::int64_t>(bytes.size()));
      return {};
    };
    const RangeReceiver receiver{takeWhole, accepted, onBytes};
    const auto answer =
        fetchRange(ctx, client_, {source_.fileUrl, range.offset, range.length, entry_.Size}, limits_.stall, receiver);
    if (!answer) {
      const base::Error& err = answer.error();
      if (ownErr && err.sameAs(ownErr)) return err;
      if (base::errors::as<deltaFallbackError>(err)) return err;
      if (base::Error canceled = ctx.err()) return canceled;
      return newDownloadError(entry_.Path, sys::withoutUrl(err));
    }
    if (base::Error err = writer->close()) return newDownloadError(entry_.Path, err);
    if (whole && received < entry_.Size) {
      // Short of the file: the final check must see the size the server sent, not what lay beyond.
      std::error_code ignored;
      std::filesystem::resize_file(base::fsPath(partPath_), static_cast<std::uintmax_t>(received), ignored);
    }
    return {};
  }

  base::Error copySeeds(const base::Context& ctx) {
    auto writer = PartWriter::open(partPath_);
    if (!writer) return newDownloadError(entry_.Path, writer.error());
    std::vector<std::unique_ptr<sys::RegularFile>> opened(seeds_.size());
    for (const DeltaPlan::SeedCopy& copy : plan_.seedCopies) {
      if (whole()) return {};  // the server's answer brings these bytes too
      std::unique_ptr<sys::RegularFile>& seed = opened[copy.seed];
      base::Error err;
      if (!seed) {
        auto file = sys::RegularFile::open(seeds_[copy.seed]);
        if (file) seed = std::move(*file);
        err = file ? base::Error() : file.error();
      }
      if (!err) err = writer->seek(copy.to);
      for (std::int64_t done = 0; !err && done < copy.length; done += kSeedCopyPieceBytes) {
        const std::int64_t piece = std::min(copy.length - done, kSeedCopyPieceBytes);
        err = writer->copyFrom(ctx, *seed, seeds_[copy.seed], copy.from + done, piece);
        if (!err) err = writer->flush();
        if (!err) digest_.written(copy.to + done, piece);
      }
      if (err) return err.sameAs(ctx.err()) ? err : newDownloadError(entry_.Path, err);
    }
    return {};
  }

  // Also makes the part file of a file whose every chunk was found in place.
  base::Error copyRepeats(const base::Context& ctx) {
    auto writer = PartWriter::open(partPath_);
    if (!writer) return newDownloadError(entry_.Path, writer.error());
    for (const DeltaPlan::PartCopy& copy : plan_.partCopies) {
      if (base::Error canceled = ctx.err()) return canceled;
      base::Error err = writer->copyWithin(copy.from, copy.to, copy.length);
      if (!err) err = writer->flush();
      if (err) return newDownloadError(entry_.Path, err);
      digest_.written(copy.to, copy.length);
    }
    if (base::Error err = writer->close()) return newDownloadError(entry_.Path, err);
    return {};
  }

  // The progress callbacks run under mu_, one at a time and in order.
  void replan(std::int64_t bytes) {
    std::lock_guard lock(mu_);
    progress_.planned(bytes);
  }
  void count(std::int64_t bytes) {
    std::lock_guard lock(mu_);
    fetched_ += bytes;
    progress_.fetched(fetched_);
  }

  sys::HttpClient& client_;
  const DeltaSource& source_;
  const std::string& partPath_;
  const ManifestFile& entry_;
  const ChunkIndex& index_;
  const DeltaPlan& plan_;
  const std::vector<std::string>& seeds_;
  const DeltaProgress& progress_;
  const DeltaLimits& limits_;
  RangeSupport support_;
  mutable std::mutex mu_;
  std::int64_t fetched_ = 0;  // guarded by mu_
  InOrderDigest digest_;
};

}  // namespace

std::optional<DeltaSource> deltaSourceFor(const std::string& base, const ManifestFile& entry,
                                          const base::LogFunc& logf) {
  if (!isHTTPSource(base)) return std::nullopt;
  const auto ref = chunkIndexRefOf(entry);
  if (!ref) {
    logf(fallbackLine(entry.Path, ref.error()));
    return std::nullopt;
  }
  if (!*ref) return std::nullopt;
  return DeltaSource{buildFileURL(base, entry.Path), buildFileURL(base, (*ref)->Path), **ref};
}

base::Result<DeltaOutcome> deltaDownload(const base::Context& ctx, sys::HttpClient& client, const DeltaSource& source,
                                         const std::string& partPath, const ManifestFile& entry,
                                         const std::vector<std::string>& seeds, const DeltaProgress& progress,
                                         const base::LogFunc& logf, const DeltaLimits& limits) {
  const auto fallback = [&](const base::Error& why) {
    logf(fallbackLine(entry.Path, why));
    return base::fail(base::errors::as<deltaFallbackError>(why) ? why : newDeltaFallbackError(why.message()));
  };
  auto index = fetchChunkIndex(ctx, client, source.indexUrl, source.index, entry);
  if (!index) {
    if (index.error().sameAs(ctx.err())) return base::fail(index.error());
    // A fault of the connection says nothing of the server's ranges: this try fails, and the part
    // file stays for the next one to check.
    if (isTransientFault(index.error())) return base::fail(newDownloadError(entry.Path, index.error()));
    return fallback(index.error());
  }
  if (base::Error err = preparePart(partPath, entry.Size)) return base::fail(newDownloadError(entry.Path, err));
  const auto sources = locateChunks(ctx, partPath, seeds, *index);
  if (!sources) return base::fail(sources.error());
  const DeltaPlan plan = planDelta(*index, *sources, limits.maxRangeBytes);

  Assembly assembly(client, source, partPath, entry, *index, plan, seeds, progress, limits);
  if (base::Error err = assembly.run(ctx)) {
    if (!base::errors::as<deltaFallbackError>(err)) return base::fail(err);
    // The whole download goes on from the chunks that stand checked at their places from the
    // file's start; what lies beyond the first gap cannot be told from what an earlier try left.
    if (base::Error cut = preparePart(partPath, assembly.checkedPrefix())) {
      return base::fail(newDownloadError(entry.Path, cut));
    }
    return fallback(err);
  }
  // The new file goes to the disk while the digest reads its last stretches back, on the core the
  // digest leaves idle; the sync record written after the rename would otherwise wait for all of
  // it then. Its data so reaches the disk before its name does, whatever the file system.
  auto flushed = std::async(std::launch::async, [&partPath] { return sys::flushToDisk(partPath); });
  DeltaOutcome outcome{.reused = plan.keptBytes + plan.seedBytes + plan.repeatBytes,
                       .fetched = assembly.fetched(),
                       .whole = assembly.whole(),
                       .sha256 = assembly.sha256()};
  if (base::Error err = flushed.get()) return base::fail(newDownloadError(entry.Path, err));
  if (outcome.whole) {
    outcome.reused = 0;
    logf(base::Sprintf("atualização parcial de %s: o servidor não atende pedidos de intervalo; arquivo baixado inteiro",
                       entry.Path));
  } else {
    logf(base::Sprintf("atualização parcial de %s: %d bytes reaproveitados, %d bytes baixados (arquivo de %d bytes)",
                       entry.Path, outcome.reused, outcome.fetched, entry.Size));
  }
  return outcome;
}

}  // namespace launcher
