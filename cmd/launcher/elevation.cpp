#include "elevation.h"

namespace launchercmd {

std::string elevatedParameters(std::string_view option, std::string_view folder) {
  std::string parameters(option);
  parameters += " \"";
  parameters += folder;
  // The command-line reader takes a backslash before a quote as escaping it; only the final run
  // of backslashes meets a quote, since a folder holds none.
  std::size_t trailing = 0;
  while (trailing < folder.size() && folder[folder.size() - 1 - trailing] == '\\') ++trailing;
  parameters.append(trailing, '\\');
  parameters += '"';
  return parameters;
}

}  // namespace launchercmd
