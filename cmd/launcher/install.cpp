/*
 * Holds the parts of self-installation that need no Windows call: recognising an installed folder,
 * copying a file and proving that the copy is equal. Copying and checking are separate steps, so a
 * caller can also check a copy that another process made. Failures come back as errors naming the
 * step and the path.
 */
#include "install.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/files.h"
#include "base/format.h"

namespace launchercmd {

namespace fs = std::filesystem;

namespace {

// The streams need not set errno; a zero, which would read as success, is reported as EIO.
std::string errnoText() { return std::generic_category().message(errno ? errno : EIO); }

}  // namespace

bool isInstalled(std::string_view folder) {
  // With an error code, exists does not throw; a marker that cannot be examined counts as absent.
  std::error_code ignored;
  for (const char* marker : {"tavuro-net", "Kelvaran.exe"}) {
    if (fs::exists(base::fsPath(base::joinPath(folder, marker)), ignored)) return true;
  }
  return false;
}

base::Error copyFile(std::string_view source, std::string_view destination) {
  // Cleared before each open, so that a failure does not report a leftover value from an earlier
  // call.
  errno = 0;
  std::ifstream in(base::fsPath(source), std::ios::binary);
  if (!in) return base::Errorf("open %s: %s", source, errnoText());
  errno = 0;
  std::ofstream out(base::fsPath(destination), std::ios::binary | std::ios::trunc);
  if (!out) return base::Errorf("create %s: %s", destination, errnoText());
  std::error_code code;
  fs::permissions(base::fsPath(destination), kInstalledPerms, fs::perm_options::replace, code);
  if (code) return base::Errorf("chmod %s: %s", destination, code.message());
  char buffer[64 * 1024];
  // The last, short block makes read fail but leaves gcount above zero, so both tests are needed:
  // 100000 bytes arrive as 65536 and then 34464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (!out.write(buffer, in.gcount())) return base::Errorf("write %s: %s", destination, errnoText());
  }
  if (in.bad()) return base::Errorf("read %s: %s", source, errnoText());
  // Closing writes out what the stream still buffers, so a full disk may show up only here.
  out.close();
  if (!out) return base::Errorf("close %s: %s", destination, errnoText());
  return {};
}

base::Error checkCopy(std::string_view source, std::string_view copy) {
  std::error_code code;
  const auto size = fs::file_size(base::fsPath(source), code);
  if (code) return base::Errorf("stat %s: %s", source, code.message());
  const auto copied = fs::file_size(base::fsPath(copy), code);
  if (code) return base::Errorf("stat %s: %s", copy, code.message());
  const base::Error differs = base::Errorf("cópia incompleta em %s", copy);
  // Unequal sizes settle the matter without reading either file.
  if (copied != size) return differs;
  std::ifstream a(base::fsPath(source), std::ios::binary);
  std::ifstream b(base::fsPath(copy), std::ios::binary);
  if (!a) return base::Errorf("open %s: %s", source, errnoText());
  if (!b) return base::Errorf("open %s: %s", copy, errnoText());
  char bufferA[64 * 1024];
  char bufferB[sizeof bufferA];
  for (;;) {
    a.read(bufferA, sizeof bufferA);
    b.read(bufferB, sizeof bufferB);
    // The counts are compared first, so memcmp looks only at bytes that both reads delivered.
    if (a.gcount() != b.gcount() || std::memcmp(bufferA, bufferB, static_cast<std::size_t>(a.gcount())) != 0) {
      return differs;
    }
    // The counts are equal here, so zero means both files ended together. A read error also stops
    // the loop, hence the bad() tests after it.
    if (a.gcount() == 0) break;
  }
  if (a.bad()) return base::Errorf("read %s: %s", source, errnoText());
  if (b.bad()) return base::Errorf("read %s: %s", copy, errnoText());
  return {};
}

#ifndef _WIN32
std::string windowsOnlySwitch(std::string_view option) {
  return base::Sprintf("-%s só existe no launcher do Windows", option);
}
#endif

}  // namespace launchercmd
