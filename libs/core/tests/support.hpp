/*
 * Gives each test its own new folder under the system temporary directory and writes files into
 * it, creating parent folders as needed.
 */
#pragma once
// A temporary folder for the file-system tests, removed with everything below it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brisenvolt::core::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "core-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so tmpl holds the real name afterwards; on
    // failure the test is only marked failed and the unreplaced template is kept.
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    // Owner permissions are added back first so that a folder a test made read-only does not block
    // remove_all; errors go to ec so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // Copies are refused so that only one object removes the folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes a file below the folder, making its folders.
  void write(const std::string& relative, const std::string& content = "x") const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace brisenvolt::core::testing
