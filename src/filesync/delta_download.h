// A client file rebuilt in its part file from the chunks the player already has and HTTP ranges
// of the new file for the rest, as its chunk index says; with nothing to reuse, the same ranges
// fetch the whole file over several connections at once, so a host that limits each connection
// still fills the player's link.
//
// The part file holds bytes at their final places; a run that resumes checks each chunk there
// against the index and keeps those that match, so a kill costs at most the chunks in flight.
// Every chunk that arrives is checked against its digest; the caller's whole-file size and
// SHA-256 check stays the gate before the part file takes the real name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "filesync/range_fetch.h"
#include "filesync/transfer_stall.h"
#include "publication/chunk_index_ref.h"
#include "publication/manifest.h"
#include "sys/http.h"

namespace launcher {

// Ranges travelling at once for one file. A host that caps each connection at a fifth of the
// player's link still fills four fifths of it with five; one more covers a range's round trip.
inline constexpr std::size_t kRangeTransfers = 6;
// The most one range asks for. Large enough that a request's round trip is small beside its
// transfer (4 MiB take 0.3 s at 100 Mbit/s, 1.7 s at 20); small enough that the last ranges of a
// file, which travel with fewer beside them, leave little of the link idle.
inline constexpr std::int64_t kMaxRangeBytes = std::int64_t{4} << 20;

struct DeltaLimits {
  std::size_t transfers = kRangeTransfers;
  std::int64_t maxRangeBytes = kMaxRangeBytes;
  StallLimits stall{};  // of each range
};

// Where a file and its index are fetched from.
struct DeltaSource {
  std::string fileUrl;
  std::string indexUrl;
  ChunkIndexRef index;
};

// The partial route for an entry whose manifest member names an index, with the URLs under the
// HTTP(S) `base`. None when it names none; a malformed member is logged and gives none too.
std::optional<DeltaSource> deltaSourceFor(const std::string& base, const ManifestFile& entry,
                                          const base::LogFunc& logf);

// Called from the threads that move the file's ranges, one call at a time.
struct DeltaProgress {
  // The bytes this file downloads (the index included), once they are known; told again when
  // they change (a server that sends the whole file).
  std::function<void(std::int64_t bytes)> planned;
  // The bytes downloaded so far, never fewer than told before.
  std::function<void(std::int64_t bytes)> fetched;
};

struct DeltaOutcome {
  std::int64_t reused = 0;   // bytes taken from the part file and the seeds
  std::int64_t fetched = 0;  // bytes downloaded, the index included
  bool whole = false;        // the server ignored ranges: its answer brought the whole file
  // The part file's SHA-256 in hex, taken as it was written; none when it must be read.
  std::optional<std::string> sha256;
};

// Builds the new file in partPath (seeds as seedPathsFor gives them) and logs how much was
// reused and how much fetched. On success the part file holds entry.Size bytes, each chunk
// checked (or the whole body of a server without ranges): the caller checks and renames it.
// A deltaFallbackError (the index cannot be had or used, a server that answers ranges wrongly or
// sends other bytes than the index says) has been logged: download the file whole. The part file
// then holds the chunks checked at their places from its start, up to the first gap, which the
// whole download may go on from (it is left as it was when the index could not be had). Other
// failures, a fault of the connection while getting the index among them, are a downloadError,
// or the context's own error on cancellation; the part file stays for the next try to check.
base::Result<DeltaOutcome> deltaDownload(const base::Context& ctx, sys::HttpClient& client, const DeltaSource& source,
                                         const std::string& partPath, const ManifestFile& entry,
                                         const std::vector<std::string>& seeds, const DeltaProgress& progress,
                                         const base::LogFunc& logf, const DeltaLimits& limits = {});

}  // namespace launcher
