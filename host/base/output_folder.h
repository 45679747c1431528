// output_folder.h: the files a run writes, only inside its output folder.
//
//   OutputFolder out(outputDir);
//   OutputFile log = out.create("logs/run.jsonl", "flaps.json:9: output.log");
//   log.write(line);
//   log.close();  // reports a failed write; the destructor only closes
//
// A path is relative, climbs nowhere and reaches its file through no link. The user names
// the folder; the file they hand us (a scenario) names what is inside it, and a link inside
// could point anywhere, so a link on the way counts as leaving the folder.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace gaugehost {

// A file being written. Writes that fail are reported by close() (and by write(), at once,
// where the system says so).
class OutputFile {
 public:
  OutputFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  OutputFile(OutputFile&& other) noexcept : file_(other.file_), path_(std::move(other.path_)) { other.file_ = nullptr; }
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();
  void write(std::string_view bytes);
  void close();
  const std::string& path() const { return path_; }

 private:
  std::FILE* file_;
  std::string path_;
};

class OutputFolder {
 public:
  explicit OutputFolder(std::string dir) : dir_(std::move(dir)) {}

  // Why `relative` cannot name a file inside the folder, or "" where it can: absolute, climbing
  // out with "..", or naming the folder itself.
  static std::string Problem(const std::string& relative);

  // The file at `relative`, its folders made, reached through no link. Throws InputError
  // starting with `where` ("scenario.json:9: output.log") for a path that leaves the folder
  // or cannot be written.
  OutputFile create(const std::string& relative, const std::string& where) const;
  // The same checks, and the folders made, the file itself left alone: to refuse a run's
  // outputs before it runs rather than after.
  void check(const std::string& relative, const std::string& where) const;

  // The path the user will read for `relative` (the folder joined in front).
  std::string pathOf(const std::string& relative) const;

 private:
  std::string dir_;
};

}  // namespace gaugehost
