#include "launcher/manifest_names.h"

#include <algorithm>
#include <array>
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

enum class Use { File, Folder };

// A name an entry takes: the upcased path of the entry or of one of its folders.
struct Claim {
  std::string_view name;
  std::size_t entry;
  Use use;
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
  // share, and its file, which nobody may. The upcased paths lie end to end in one text that the
  // claims point into, and the claims sorted by name put the entries of one name side by side: a
  // few bytes an entry beside the manifest, where a map of names would take more than the entries.
  std::string names;
  names.reserve(std::accumulate(files.begin(), files.end(), std::size_t{0},
                                [](std::size_t sum, const ManifestFile& file) { return sum + file.Path.size(); }));
  std::vector<std::size_t> ends;
  ends.reserve(files.size());
  for (const ManifestFile& file : files) {
    names += sys::upcaseFileName(file.Path);
    ends.push_back(names.size());
  }
  const auto upper = [&](std::size_t entry) {
    const std::size_t start = entry == 0 ? 0 : ends[entry - 1];
    return std::string_view(names).substr(start, ends[entry] - start);
  };
  std::vector<Claim> claims;
  // A folder an earlier entry took as a folder changes nothing when taken again: it cannot clash
  // where that did not, and that entry stays its owner.
  std::unordered_set<std::string_view> folders;
  for (std::size_t entry = 0; entry < files.size(); ++entry) {
    const std::string_view name = upper(entry);
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
      if (folders.insert(name.substr(0, slash)).second) claims.push_back({name.substr(0, slash), entry, Use::Folder});
    }
    claims.push_back({name, entry, Use::File});
  }
  std::ranges::sort(
      claims, [](const Claim& a, const Claim& b) { return a.name != b.name ? a.name < b.name : a.entry < b.entry; });

  // The first to take a name owns it; a later entry clashes unless both use it as a folder. The
  // earliest entry that clashes is the one named.
  std::size_t clashing = files.size();
  for (std::size_t i = 0, owner = 0; i < claims.size(); ++i) {
    if (claims[i].name != claims[owner].name) {
      owner = i;
    } else if (i != owner && !(claims[i].use == Use::Folder && claims[owner].use == Use::Folder)) {
      clashing = std::min(clashing, claims[i].entry);
    }
  }
  if (clashing < files.size()) return &files[clashing].Path;

  // The part file a download writes must be free as well; the entry in its way is named.
  for (const ManifestFile& file : files) {
    const std::string part = sys::upcaseFileName(file.Path + std::string(kPartSuffix));
    const auto taken = std::ranges::lower_bound(claims, std::string_view(part), std::less<>{}, &Claim::name);
    if (taken != claims.end() && taken->name == part) return &files[taken->entry].Path;
  }
  return nullptr;
}

}  // namespace launcher
