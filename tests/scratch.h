// scratch.h: a folder of a test's own under the system's temporary folder, named so that
// the same test run twice at once (two presets, two checkouts) never shares it.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

inline std::filesystem::path ScratchFolder(const std::string& name) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::filesystem::temp_directory_path() / ("gaugehost-" + name + "-" + std::to_string(now));
}

// A fresh folder for the files of the test running now, removed with it.
class Files {
 public:
  Files() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = ScratchFolder(std::string(t->test_suite_name()) + "-" + t->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Files() { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

 private:
  std::filesystem::path dir_;
};

// What `f` throws, in words; "(no error)" when it throws nothing.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}
