/*
 * Checks which required game files are reported as missing from a folder. Each test fills a
 * temporary folder and compares the labels from missingClientFiles, in list order, with the
 * expected ones. An entry is met once a regular file, found directly or through a link, matches
 * its pattern.
 */
#include "filesync/required_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using ::testing::ElementsAre;

class ClientFilesTest : public ::testing::Test {
 protected:
  void makeFolder(std::string_view name) const { std::filesystem::create_directories(base::fsPath(dir.file(name))); }
  std::vector<std::string> missing(const std::vector<ClientFile>& files = defaultClientFiles()) const {
    return missingClientFiles(dir.path(), files);
  }

  support::TempDir dir;
};

TEST_F(ClientFilesTest, DefaultFiles) {
  EXPECT_THAT(missing(), ElementsAre("Kelvaran.exe", "ijl15.dll (lintwax)", "os arquivos Kelvaran*.pak"));
  makeFolder("Kelvaran.exe");  // a folder is not the executable
  dir.write("ijl15.dll", "dll");
  EXPECT_THAT(missing(), ElementsAre("Kelvaran.exe", "os arquivos Kelvaran*.pak"));
  dir.write("Kelvaran.pak.txt", "");  // the pattern must match the whole name
  // A folder whose name fits the pattern does not count either, so the entry stays missing until
  // Kelvaran02.pak is written.
  makeFolder("Kelvaran01.pak");
  EXPECT_THAT(missing(), ElementsAre("Kelvaran.exe", "os arquivos Kelvaran*.pak"));
  dir.write("Kelvaran02.pak", "pak");
  EXPECT_THAT(missing(), ElementsAre("Kelvaran.exe"));
}

TEST_F(ClientFilesTest, PatternsWithFoldersClassesAndBadSyntax) {
  dir.write("data/mapa1.pak", "");
  dir.write("Kelvaran[.pak", "");
  // Each entry is a pattern and the label reported for it. mapa1.pak satisfies the first two, but
  // its 1 lies outside [2-9]. The unclosed bracket matches nothing, even though a file of exactly
  // that name exists.
  const std::vector<ClientFile> files = {
      {"data/mapa?.pak", "mapa"},       {"*/mapa[0-9].pak", "mapa em qualquer pasta"},
      {"data/mapa[2-9].pak", "mapa 2"}, {"Kelvaran[.pak", "padrão malformado"},
      {"falta/*.pak", "pasta ausente"},
  };
  EXPECT_THAT(missing(files), ElementsAre("mapa 2", "padrão malformado", "pasta ausente"));
}

TEST_F(ClientFilesTest, LinksCountByWhatTheyPointAt) {
  const std::string target = dir.write("real/Kelvaran.exe", "exe");
  std::error_code code;
  std::filesystem::create_symlink(base::fsPath(target), base::fsPath(dir.file("Kelvaran.exe")), code);
  if (code) GTEST_SKIP() << "no symbolic links here: " << code.message();
  // This link leads to a name that does not exist, so ijl15.dll still counts as missing.
  std::filesystem::create_symlink(base::fsPath(dir.file("nada")), base::fsPath(dir.file("ijl15.dll")), code);
  ASSERT_FALSE(code) << code.message();
  EXPECT_THAT(missing(), ElementsAre("ijl15.dll (lintwax)", "os arquivos Kelvaran*.pak"));
}

}  // namespace
}  // namespace launcher
