#include "publication/manifest_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <unordered_set>

#include "base/strings.h"
#include "sys/file_names.h"

namespace launcher {
namespace {

bool isReservedDeviceName(std::string_view segment) {
  // Windows opens the device for these names whatever extension follows; it counts the
  // superscript digits of Latin-1 as digits of COM and LPT.
  static constexpr std::array<std::string_view, 30> kReserved = {
      "con",  "prn",  "aux",  "nul",  "conin$", "conout$",   "com1",      "com2",      "com3",      "com4",
      "com5", "com6", "com7", "com8", "com9",   "com\u00b9", "com\u00b2", "com\u00b3", "lpt1",      "lpt2",
      "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",   "lpt8",      "lpt9",      "lpt\u00b9", "lpt\u00b2", "lpt\u00b3"};
  const std::string stem = base::toLowerAscii(segment.substr(0, segment.find('.')));
  return std::ranges::find(kReserved, stem) != kReserved.end();
}

// Names Windows cannot create or silently changes; refused everywhere so a manifest behaves the
// same on every player's machine.
bool windowsUnsafeSegment(std::string_view segment) {
  static constexpr std::string_view kForbidden = ":?*<>|\"";
  if (segment.ends_with('.') || segment.ends_with(' ')) return true;
  const bool badByte = std::ranges::any_of(segment, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return kForbidden.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7f;
  });
  return badByte || isReservedDeviceName(segment);
}

enum class Use : std::uint8_t { File, Folder };

// A name an entry takes: the first `length` bytes of the entry's upcased path, the whole of it or
// one of its folders. Twelve bytes, as the largest manifests have a hundred thousand entries.
struct Claim {
  std::uint32_t entry;
  std::uint32_t length;
  Use use;
};

// The upcased paths of the entries end to end, with an entry's name or a claim's.
class UpcasedNames {
 public:
  explicit UpcasedNames(const std::vector<ManifestFile>& files) {
    text_.reserve(std::accumulate(files.begin(), files.end(), std::size_t{0},
                                  [](std::size_t sum, const ManifestFile& file) { return sum + file.Path.size(); }));
    ends_.reserve(files.size());
    for (const ManifestFile& file : files) {
      text_ += sys::upcaseFileName(file.Path);
      ends_.push_back(text_.size());
    }
  }
  std::string_view of(std::size_t entry) const {
    const std::size_t start = entry == 0 ? 0 : ends_[entry - 1];
    return std::string_view(text_).substr(start, ends_[entry] - start);
  }
  std::string_view of(const Claim& claim) const { return of(claim.entry).substr(0, claim.length); }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

}  // namespace

bool windowsUnsafePath(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (windowsUnsafeSegment(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

const std::string* findNameClash(const std::vector<ManifestFile>& files) {
  // Every name an entry takes, as Windows compares names: its folders, which other entries may
  // share, and its file, which nobody may. The claims sorted by name put the entries of one name
  // side by side: a few bytes an entry beside the manifest, where a map of names would take more
  // than the entries. A manifest is at most 16 MiB, so entries and lengths fit 32 bits.
  const UpcasedNames names(files);
  const auto claimOf = [](std::size_t entry, std::size_t length, Use use) {
    return Claim{static_cast<std::uint32_t>(entry), static_cast<std::uint32_t>(length), use};
  };
  // A folder an earlier entry took as a folder changes nothing when taken again: it cannot clash
  // where that did not, and that entry stays its owner. The folders come first so the list of
  // claims is made once at its size.
  std::vector<Claim> folders;
  std::unordered_set<std::string_view> seen;
  for (std::size_t entry = 0; entry < files.size(); ++entry) {
    const std::string_view name = names.of(entry);
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
      if (seen.insert(name.substr(0, slash)).second) folders.push_back(claimOf(entry, slash, Use::Folder));
    }
  }
  std::unordered_set<std::string_view>().swap(seen);
  std::vector<Claim> claims;
  claims.reserve(folders.size() + files.size());
  claims.insert(claims.end(), folders.begin(), folders.end());
  std::vector<Claim>().swap(folders);
  for (std::size_t entry = 0; entry < files.size(); ++entry) {
    claims.push_back(claimOf(entry, names.of(entry).size(), Use::File));
  }
  std::ranges::sort(claims, [&names](const Claim& a, const Claim& b) {
    const int order = names.of(a).compare(names.of(b));
    return order != 0 ? order < 0 : a.entry < b.entry;
  });

  // The first to take a name owns it; a later entry clashes unless both use it as a folder. The
  // earliest entry that clashes is the one named.
  std::size_t clashing = files.size();
  for (std::size_t i = 0, owner = 0; i < claims.size(); ++i) {
    if (names.of(claims[i]) != names.of(claims[owner])) {
      owner = i;
    } else if (i != owner && !(claims[i].use == Use::Folder && claims[owner].use == Use::Folder)) {
      clashing = std::min<std::size_t>(clashing, claims[i].entry);
    }
  }
  if (clashing < files.size()) return &files[clashing].Path;

  // The part file a download writes must be free as well; the entry in its way is named.
  for (const ManifestFile& file : files) {
    const std::string part = sys::upcaseFileName(file.Path + std::string(kPartSuffix));
    const auto taken = std::ranges::lower_bound(claims, std::string_view(part), std::less<>{},
                                                [&names](const Claim& claim) { return names.of(claim); });
    if (taken != claims.end() && names.of(*taken) == part) return &files[taken->entry].Path;
  }
  return nullptr;
}

}  // namespace launcher
