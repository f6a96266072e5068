#include "filesync/download.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/url.h"
#include "content/file_hash.h"
#include "filesync/game_folder.h"
#include "filesync/part_file.h"
#include "filesync/range_fetch.h"
#include "filesync/transfer_faults.h"
#include "filesync/transfer_stall.h"
#include "publication/manifest_names.h"
#include "sys/files.h"
#include "sys/http.h"

namespace launcher {
namespace fs = std::filesystem;
namespace {

void removeQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(base::fsPath(path), ignored);
}

// Streams the source into the part file; gives the number of bytes copied.
base::Result<std::int64_t> copyToPart(const base::Context& ctx, const std::string& source, const std::string& partPath,
                                      PartDigest& digest) {
  errno = 0;
  std::ifstream in(base::fsPath(source), std::ios::binary);
  if (!in) {
    return base::fail(base::Errorf("open %s: %s", source, std::generic_category().message(errno ? errno : ENOENT)));
  }
  auto out = PartWriter::create(partPath);
  if (!out) return base::fail(out.error());
  std::vector<char> buffer(kDownloadChunkBytes);
  std::int64_t copied = 0;
  for (;;) {
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) {
      const std::string_view chunk(buffer.data(), got);
      if (base::Error err = out->write(chunk)) return base::fail(err);
      digest.add(chunk);
      copied += static_cast<std::int64_t>(got);
    }
    if (in.bad()) return base::fail(base::Errorf("read %s: %s", source, std::generic_category().message(EIO)));
    if (!in) break;
  }
  if (base::Error err = out->close()) return base::fail(err);
  return copied;
}

base::Error copyFromFolder(const base::Context& ctx, const std::string& base, const std::string& partPath,
                           const std::string& target, const ByteCountFunc& onBytes, const ManifestFile& entry,
                           const DownloadSettings& settings) {
  PartDigest digest;
  const auto copied = copyToPart(ctx, manifestTarget(base, entry.Path), partPath, digest);
  if (!copied) {
    if (copied.error().sameAs(ctx.err())) return copied.error();
    return newDownloadError(entry.Path, copied.error());
  }
  onBytes(*copied);
  return finalizePartFile(ctx, partPath, target, entry, digest.finish(entry.Size), settings.place);
}

// Whether a 206's Content-Range goes on from `offset` of a file of `size` bytes.
bool rangeStartsAt(std::string_view contentRange, std::int64_t offset, std::int64_t size) {
  const auto named = parseContentRange(contentRange);
  return named && named->first == offset && named->last < size && named->size.value_or(size) == size;
}

// Where a whole download starts, as the part file an earlier try left decides.
struct ResumePoint {
  bool placed = false;  // the part file held the whole file, which has taken its name
  std::int64_t offset = 0;
};

// The resume table: a part file shorter than the entry is gone on from, one of its size that
// matches it is placed, any other is deleted.
base::Result<ResumePoint> resumePoint(const base::Context& ctx, const std::string& partPath, const std::string& target,
                                      const ByteCountFunc& onBytes, const ManifestFile& entry,
                                      const DownloadSettings& settings) {
  std::error_code code;
  const fs::path part = base::fsPath(partPath);
  if (!fs::is_regular_file(part, code)) return ResumePoint{};
  const auto size = static_cast<std::int64_t>(fs::file_size(part, code));
  if (!code && size > 0 && size < entry.Size) {
    onBytes(size);
    return ResumePoint{.offset = size};
  }
  if (!code && size == entry.Size) {
    // Only a check that says the content differs condemns a finished part: one cut short by the
    // player or by a read error says nothing about it.
    const auto matches = fileMatchesSHA256(ctx, partPath, entry.SHA256.text());
    if (!matches) {
      if (matches.error().sameAs(ctx.err())) return base::fail(matches.error());
      return base::fail(newDownloadError(entry.Path, newDiskError(matches.error())));
    }
    if (*matches) {
      onBytes(entry.Size);
      if (base::Error err = settings.place(partPath, target, entry.Path, false)) return base::fail(err);
      return ResumePoint{.placed = true};
    }
  }
  removeQuietly(partPath);
  return ResumePoint{};
}

// From `offset` of the part file to the end, then the final check.
base::Error downloadWholeFrom(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                              const std::string& partPath, const std::string& target, std::int64_t offset,
                              const ByteCountFunc& onBytes, const ManifestFile& entry,
                              const DownloadSettings& settings) {
  PartDigest digest;
  if (base::Error err = fetchToPart(ctx, client, url, partPath, offset, onBytes, entry, &digest, settings.stall)) {
    return err;
  }
  return finalizePartFile(ctx, partPath, target, entry, digest.finish(entry.Size), settings.place);
}

// The whole route, from where the part file an earlier try left ends.
base::Error downloadWhole(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                          const std::string& partPath, const std::string& target, const ByteCountFunc& onBytes,
                          const ManifestFile& entry, const DownloadSettings& settings) {
  const auto start = resumePoint(ctx, partPath, target, onBytes, entry, settings);
  if (!start) return start.error();
  if (start->placed) return {};
  return downloadWholeFrom(ctx, client, url, partPath, target, start->offset, onBytes, entry, settings);
}

base::Error downloadByRanges(const base::Context& ctx, sys::HttpClient& client, const std::string& partPath,
                             const std::string& target, const ManifestFile& entry, const DownloadSettings& settings) {
  const PartialRoute& route = *settings.partial;
  DeltaLimits limits = route.limits;
  limits.stall = settings.stall;
  std::int64_t spent = 0;  // by the partial download: the whole one's bytes come on top
  const DeltaProgress counted{route.progress.planned, [&](std::int64_t bytes) {
                                spent = bytes;
                                route.progress.fetched(bytes);
                              }};
  const auto rebuilt =
      deltaDownload(ctx, client, route.source, partPath, entry, route.seeds, counted, route.logf, limits);
  if (rebuilt) {
    const base::Error err = finalizePartFile(ctx, partPath, target, entry, rebuilt->sha256, settings.place, true);
    if (!base::errors::as<corruptFileError>(err)) return err;
    // finalizePartFile deleted the part file; should the whole download fail the check too, its
    // corruptFileError ends the step.
    route.logf(base::Sprintf("atualização parcial de %s não conferiu; baixando o arquivo inteiro", entry.Path));
  } else if (!base::errors::as<deltaFallbackError>(rebuilt.error())) {
    return rebuilt.error();  // the part file stays for the next try
  }
  // The part file now holds what the whole download may go on from (deltaDownload says what).
  // Bytes it could not check may still fail the final check: then the file comes once more, from
  // nothing.
  for (;;) {
    route.progress.planned(spent + entry.Size);
    const ByteCountFunc onBytes = [&](std::int64_t bytes) { route.progress.fetched(spent + bytes); };
    const auto start = resumePoint(ctx, partPath, target, onBytes, entry, settings);
    if (!start) return start.error();
    if (start->placed) return {};
    const base::Error err =
        downloadWholeFrom(ctx, client, route.source.fileUrl, partPath, target, start->offset, onBytes, entry, settings);
    if (start->offset == 0 || !base::errors::as<corruptFileError>(err)) return err;
    route.logf(base::Sprintf("atualização parcial de %s não conferiu; baixando o arquivo inteiro", entry.Path));
    spent += entry.Size - start->offset;
  }
}

}  // namespace

base::Error downloadManifestFile(const base::Context& ctx, sys::HttpClient& client, const std::string& base,
                                 const std::string& clientDir, const ByteCountFunc& onBytes, const ManifestFile& entry,
                                 const DownloadSettings& settings) {
  const std::string target = manifestTarget(clientDir, entry.Path);
  if (base::Error err = base::makeDirs(base::pathText(base::fsPath(target).parent_path()), kGameFolderPerms)) {
    return newDownloadError(entry.Path, newDiskError(err));
  }
  const std::string partPath = target + std::string(kPartSuffix);
  if (!isHTTPSource(base)) return copyFromFolder(ctx, base, partPath, target, onBytes, entry, settings);
  if (settings.partial) return downloadByRanges(ctx, client, partPath, target, entry, settings);
  return downloadWhole(ctx, client, buildFileURL(base, entry.Path), partPath, target, onBytes, entry, settings);
}

base::Error fetchToPart(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                        const std::string& partPath, std::int64_t offset, const ByteCountFunc& onBytes,
                        const ManifestFile& entry, PartDigest* digest, const StallLimits& stall) {
  // Once, before any request: a 206 goes on from these bytes.
  if (digest && offset > 0) {
    if (base::Error canceled = digest->addFileStart(ctx, partPath, offset)) return canceled;
  }
  for (;;) {
    // No total limit, so a slow but moving transfer runs as long as it needs. The HTTP layer still
    // gives up after a while without a byte, and the stall rule on one that hardly moves; the
    // transfer is then tried again from the part file.
    sys::HttpRequest request{.url = url};
    if (offset > 0) request.headers.emplace_back("Range", base::Sprintf("bytes=%d-", offset));

    bool rangeRefused = false;
    bool resume = false;
    std::optional<PartWriter> out;
    std::int64_t count = 0;
    bool overran = false;
    base::Error ownErr;  // raised by the callbacks, returned as it is
    const auto onHead = [&](const sys::HttpResponseHead& head) -> base::Error {
      if (offset > 0 && head.status == 416) {
        rangeRefused = true;
        return sys::stopTransfer();
      }
      resume = offset > 0 && head.status == 206;
      if (resume && !rangeStartsAt(head.header("Content-Range"), offset, entry.Size)) {
        return ownErr = newDownloadError(entry.Path, newAnswerError(AnswerFault::AnswerMisplaced));
      }
      if (!resume && head.status != 200) return ownErr = newDownloadError(entry.Path, newHttpStatusError(head));
      count = resume ? offset : 0;
      return {};
    };
    // The part file is opened (a 200 empties it) only when the first byte is here: an answer that
    // brings nothing, or a transfer that ends before it, leaves the part file as it was, or none.
    const auto openPart = [&]() -> base::Error {
      if (digest && !resume) digest->restart();
      auto opened = resume ? PartWriter::append(partPath) : PartWriter::create(partPath);
      if (!opened) return newDownloadError(entry.Path, opened.error());
      out.emplace(std::move(*opened));
      return {};
    };
    const auto onBody = [&](std::string_view chunk) -> base::Error {
      if (base::Error canceled = ctx.err()) return ownErr = canceled;
      // A body longer than the entry can never pass the final check; a broken link or server must
      // not fill the disk before we find out.
      if (static_cast<std::int64_t>(chunk.size()) > entry.Size - count) {
        overran = true;
        return ownErr = newDownloadError(entry.Path, newAnswerError(AnswerFault::AnswerLong));
      }
      if (!out) {
        if (base::Error err = openPart()) return ownErr = err;
      }
      for (std::size_t at = 0; at < chunk.size(); at += kDownloadChunkBytes) {
        const std::string_view piece = chunk.substr(at, kDownloadChunkBytes);
        if (base::Error err = out->write(piece)) return ownErr = newDownloadError(entry.Path, err);
        if (digest) digest->add(piece);
        count += static_cast<std::int64_t>(piece.size());
        onBytes(count);
      }
      return {};
    };
    base::Error err = fetchUnlessStalled(ctx, client, request, stall, onHead, onBody);
    if (out) {
      base::Error closeErr = out->close();
      if (!err && closeErr) err = ownErr = newDownloadError(entry.Path, closeErr);
    }
    if (overran) {
      // Nothing this answer wrote can be trusted, wherever the extra bytes came in: the part file
      // goes back to what it held before (a 200 had emptied it).
      if (out && !resume) {
        removeQuietly(partPath);
      } else if (base::Error cut = preparePart(partPath, offset)) {
        return newDownloadError(entry.Path, cut);
      }
      return ownErr;
    }
    if (err) return ownErr && err.sameAs(ownErr) ? err : newDownloadError(entry.Path, sys::withoutUrl(err));
    if (rangeRefused) {
      // The server has less than we hold: start again from nothing, this time without a range.
      removeQuietly(partPath);
      offset = 0;
      continue;
    }
    // An end of the body before the end of the file is a cut answer, however well it ended; what
    // came is kept for the next try to resume.
    if (count < entry.Size) return newDownloadError(entry.Path, newAnswerError(AnswerFault::AnswerShort));
    if (!out) {  // an empty file, which brings no first byte
      if (base::Error openErr = openPart()) return openErr;
      if (base::Error closeErr = out->close()) return newDownloadError(entry.Path, closeErr);
    }
    return {};
  }
}

base::Error finalizePartFile(const base::Context& ctx, const std::string& partPath, const std::string& target,
                             const ManifestFile& entry, const std::optional<std::string>& contentSha256,
                             const PlaceFunc& place, bool onDisk) {
  std::error_code code;
  const fs::path part = base::fsPath(partPath);
  if (fs::is_regular_file(part, code) && static_cast<std::int64_t>(fs::file_size(part, code)) == entry.Size && !code) {
    bool matches = false;
    if (contentSha256) {
      matches = *contentSha256 == entry.SHA256.text();
    } else {
      const auto read = fileMatchesSHA256(ctx, partPath, entry.SHA256.text());
      if (!read) return read.error();
      matches = *read;
    }
    if (matches) return place(partPath, target, entry.Path, onDisk);
  }
  removeQuietly(partPath);
  return newCorruptFileError(entry.Path);
}

base::Error renamePart(const std::string& partPath, const std::string& target, const std::string& manifestPath) {
  // The platform's replace: the target is never missing, even when the move is refused.
  if (base::Error err = sys::moveFileOver(partPath, target)) return newDownloadError(manifestPath, newDiskError(err));
  return {};
}

base::Error placePart(const std::string& partPath, const std::string& target, const std::string& manifestPath,
                      bool onDisk) {
  if (!onDisk) {
    if (base::Error err = sys::flushToDisk(partPath)) return newDownloadError(manifestPath, newDiskError(err));
  }
  return renamePart(partPath, target, manifestPath);
}

}  // namespace launcher
