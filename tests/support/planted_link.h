// A symbolic link planted for one test, as whoever shares the folder could leave it, and removed
// as a link (never what it leads to) when the test ends.
#pragma once

#include <string>

namespace support {

class PlantedLink {
 public:
  // A link at `link` to `target`, which need not exist (a relative target counts from the link's
  // folder). Natively symlink(2). Under Wine, whose CreateSymbolicLinkW makes nothing, a Unix link
  // made by /bin/ln through drive Z:, as a program outside Wine would leave it; on Windows itself
  // CreateSymbolicLinkW. made() tells whether it worked, why() why not.
  PlantedLink(const std::string& target, const std::string& link, bool toFolder = false);
  ~PlantedLink();
  PlantedLink(const PlantedLink&) = delete;
  PlantedLink& operator=(const PlantedLink&) = delete;

  bool made() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  std::string link_;
  std::string why_;
};

}  // namespace support
