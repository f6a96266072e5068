#include "launcher/download.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/url.h"
#include "launcher/file_hash.h"
#include "launcher/part_file.h"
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
  auto out = FileWriter::create(partPath, kClientFilePerms);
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
                           const std::string& target, const ByteCountFunc& onBytes, const ManifestFile& entry) {
  PartDigest digest;
  const auto copied = copyToPart(ctx, manifestTarget(base, entry.Path), partPath, digest);
  if (!copied) {
    if (copied.error().sameAs(ctx.err())) return copied.error();
    return newDownloadError(entry.Path, copied.error());
  }
  onBytes(*copied);
  return finalizePartFile(ctx, partPath, target, entry, &digest);
}

}  // namespace

std::string manifestTarget(const std::string& folder, const std::string& manifestPath) {
  return base::pathText((base::fsPath(folder) / base::fsPath(manifestPath)).make_preferred());
}

std::string buildFileURL(std::string_view base, std::string_view manifestPath) {
  const auto last = base.find_last_not_of('/');
  std::string url(base.substr(0, last == std::string_view::npos ? 0 : last + 1));
  for (std::size_t start = 0; start <= manifestPath.size();) {
    const std::size_t end = std::min(manifestPath.find('/', start), manifestPath.size());
    url += '/';
    url += base::escapePathSegment(manifestPath.substr(start, end - start));
    start = end + 1;
  }
  return url;
}

base::Error downloadManifestFile(const base::Context& ctx, sys::HttpClient& client, const std::string& base,
                                 const std::string& clientDir, const ByteCountFunc& onBytes,
                                 const ManifestFile& entry) {
  const std::string target = manifestTarget(clientDir, entry.Path);
  if (base::Error err = base::makeDirs(base::pathText(base::fsPath(target).parent_path()), kGameFolderPerms)) {
    return newDownloadError(entry.Path, newDiskError(err));
  }
  const std::string partPath = target + std::string(kPartSuffix);
  if (!isHTTPSource(base)) return copyFromFolder(ctx, base, partPath, target, onBytes, entry);

  // What an earlier run left behind decides where this one starts.
  std::int64_t offset = 0;
  std::error_code code;
  const fs::path part = base::fsPath(partPath);
  if (fs::is_regular_file(part, code)) {
    const auto size = static_cast<std::int64_t>(fs::file_size(part, code));
    if (code) {
      removeQuietly(partPath);
    } else if (size == entry.Size) {
      const auto matches = fileMatchesSHA256(ctx, partPath, entry.SHA256);
      if (matches && *matches) {
        onBytes(entry.Size);
        return renamePart(partPath, target, entry.Path);
      }
      removeQuietly(partPath);
    } else if (size > 0 && size < entry.Size) {
      offset = size;
      onBytes(size);
    } else {
      removeQuietly(partPath);
    }
  }

  PartDigest digest;
  if (base::Error err =
          fetchToPart(ctx, client, buildFileURL(base, entry.Path), partPath, offset, onBytes, entry, &digest)) {
    return err;
  }
  return finalizePartFile(ctx, partPath, target, entry, &digest);
}

base::Error fetchToPart(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                        const std::string& partPath, std::int64_t offset, const ByteCountFunc& onBytes,
                        const ManifestFile& entry, PartDigest* digest) {
  // Once, before any request: a 206 goes on from these bytes.
  if (digest && offset > 0) {
    if (base::Error canceled = digest->addFileStart(ctx, partPath, offset)) return canceled;
  }
  for (;;) {
    // No total limit, so a slow but moving transfer runs as long as it needs. The HTTP layer still
    // gives up after 30 s without a byte; the step's automatic retry then resumes from the part file.
    sys::HttpRequest request{.url = url};
    if (offset > 0) request.headers.emplace_back("Range", base::Sprintf("bytes=%d-", offset));

    int status = 0;
    bool rangeRefused = false;
    std::optional<FileWriter> out;
    std::int64_t count = 0;
    bool overran = false;
    base::Error ownErr;  // raised by the callbacks, returned as it is
    const auto onHead = [&](const sys::HttpResponseHead& head) -> base::Error {
      status = head.status;
      if (offset > 0 && status == 416) {
        rangeRefused = true;
        return sys::stopTransfer();
      }
      // The range headers of a 206 are not examined: the final size and hash check catches a lie.
      const bool resume = offset > 0 && status == 206;
      if (!resume && status != 200) return sys::stopTransfer();
      count = resume ? offset : 0;
      if (digest && !resume) digest->restart();
      auto opened = resume ? FileWriter::append(partPath) : FileWriter::create(partPath, kClientFilePerms);
      if (!opened) return ownErr = newDownloadError(entry.Path, opened.error());
      out.emplace(std::move(*opened));
      return {};
    };
    const auto onBody = [&](std::string_view chunk) -> base::Error {
      if (base::Error canceled = ctx.err()) return ownErr = canceled;
      // A body longer than the entry can never pass the final check; a broken or hostile server
      // must not fill the disk before we find out.
      if (static_cast<std::int64_t>(chunk.size()) > entry.Size - count) {
        overran = true;
        return sys::stopTransfer();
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
    base::Error err = client.fetch(ctx, request, onHead, onBody);
    if (out) {
      base::Error closeErr = out->close();
      if (!err && closeErr) err = ownErr = newDownloadError(entry.Path, closeErr);
    }
    if (err) return ownErr && err.sameAs(ownErr) ? err : newDownloadError(entry.Path, sys::withoutUrl(err));
    if (overran) {
      removeQuietly(partPath);
      return newCorruptFileError(entry.Path);
    }
    if (rangeRefused) {
      // The server has less than we hold: start again from nothing, this time without a range.
      removeQuietly(partPath);
      offset = 0;
      continue;
    }
    if (!out) return newDownloadError(entry.Path, base::Errorf("HTTP %d", status));
    return {};
  }
}

base::Error finalizePartFile(const base::Context& ctx, const std::string& partPath, const std::string& target,
                             const ManifestFile& entry, PartDigest* streamed) {
  std::error_code code;
  const fs::path part = base::fsPath(partPath);
  if (fs::is_regular_file(part, code) && static_cast<std::int64_t>(fs::file_size(part, code)) == entry.Size && !code) {
    bool matches = false;
    if (auto known = streamed ? streamed->finish(entry.Size) : std::nullopt) {
      matches = *known == entry.SHA256;
    } else {
      const auto read = fileMatchesSHA256(ctx, partPath, entry.SHA256);
      if (!read) return read.error();
      matches = *read;
    }
    if (matches) return renamePart(partPath, target, entry.Path);
  }
  removeQuietly(partPath);
  return newCorruptFileError(entry.Path);
}

base::Error renamePart(const std::string& partPath, const std::string& target, const std::string& manifestPath) {
  const fs::path part = base::fsPath(partPath);
  const fs::path dest = base::fsPath(target);
  std::error_code code;
  fs::rename(part, dest, code);
  if (!code) return {};
  // Windows may refuse to replace some files (read-only ones, for one); make room and try once
  // more. Only while the part file is still there: if it is gone, the target is all we have.
  std::error_code ignored;
  if (fs::is_regular_file(part, ignored)) {
    fs::remove(dest, ignored);
    fs::rename(part, dest, code);
    if (!code) return {};
  }
  return newDownloadError(manifestPath,
                          newDiskError(base::Errorf("rename %s %s: %s", partPath, target, code.message())));
}

}  // namespace launcher
