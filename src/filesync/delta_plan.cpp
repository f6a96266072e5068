#include "filesync/delta_plan.h"

#include <unordered_map>

namespace launcher {

DeltaPlan planDelta(const ChunkIndex& index, const std::vector<ChunkSource>& sources, std::int64_t maxRangeBytes) {
  DeltaPlan plan;
  // Where each content will be found in the part file once the seeds are copied and the ranges
  // have landed: its first place there.
  std::unordered_map<ChunkKey, std::int64_t, ChunkKeyHash> placed;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    if (sources[i].kind != ChunkSource::Kind::Fetch) placed.try_emplace(keyOf(index.chunks[i]), index.chunks[i].offset);
  }
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const IndexedChunk& chunk = index.chunks[i];
    const ChunkSource& source = sources[i];
    const std::int64_t length = chunk.length;
    switch (source.kind) {
      case ChunkSource::Kind::InPart:
        plan.keptBytes += length;
        if (!plan.kept.empty() && plan.kept.back().offset + plan.kept.back().length == chunk.offset) {
          plan.kept.back().length += length;
        } else {
          plan.kept.push_back({chunk.offset, length});
        }
        break;
      case ChunkSource::Kind::Seed: {
        plan.seedBytes += length;
        DeltaPlan::SeedCopy* last = plan.seedCopies.empty() ? nullptr : &plan.seedCopies.back();
        if (last && last->seed == source.seed && last->from + last->length == source.offset &&
            last->to + last->length == chunk.offset) {
          last->length += length;
        } else {
          plan.seedCopies.push_back({source.seed, source.offset, chunk.offset, length});
        }
        break;
      }
      case ChunkSource::Kind::Fetch: {
        const auto [first, fresh] = placed.try_emplace(keyOf(chunk), chunk.offset);
        if (!fresh) {
          plan.repeatBytes += length;
          plan.partCopies.push_back({first->second, chunk.offset, length});
          break;
        }
        plan.fetchBytes += length;
        DeltaPlan::Range* last = plan.ranges.empty() ? nullptr : &plan.ranges.back();
        if (last && last->endChunk == i && last->length + length <= maxRangeBytes) {
          last->length += length;
          last->endChunk = i + 1;
        } else {
          plan.ranges.push_back({chunk.offset, length, i, i + 1});
        }
        break;
      }
    }
  }
  return plan;
}

}  // namespace launcher
