// program.cpp: the main of every art program: its command line, the check of its bitmap
// list against the gauge's, and the files written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "tools/art/art.h"

namespace art {

// The return value is the exit status: 0 for success or help, 2 for a usage error, and 1 for a
// list mismatch, an unusable directory, or a draw or write failure.
int RunArtProgram(int argc, char** argv, const char* what, const std::vector<Bitmap>& bitmaps) {
  const char* name = argc > 0 && argv[0] ? argv[0] : "art";
  auto usage = [&](std::FILE* to) {
    std::fprintf(to, "usage: %s OUTDIR [NUMBER...]\n  writes %s as OUTDIR/<resource number>.bmp:", name, what);
    for (const Bitmap& b : bitmaps) std::fprintf(to, " %d.bmp", b.resource);
    std::fprintf(to,
                 "\n  NUMBER...: the resource numbers the gauge's bitmaps.h lists; the program refuses to draw\n"
                 "  when they are not exactly the bitmaps it draws\n");
  };
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  // The first argument must be the directory. An empty argument, or one starting with '-', is
  // rejected, so a directory whose name begins with '-' cannot be given.
  if (argc < 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    if (argc >= 2 && argv[1][0] == '-')
      std::fprintf(stderr, "%s: unknown option %s\n", name, argv[1]);
    else
      std::fprintf(stderr, "%s: expected the output directory\n", name);
    usage(stderr);
    return 2;
  }
  if (argc > 2) {
    // The gauge's list of its bitmaps, against what this program draws.
    std::set<int> listed, drawn;
    // atoi reads decimal and gives 0 for text that is not a number. Repeated numbers collapse into
    // one set entry, and the messages print the ids in hex.
    for (int i = 2; i < argc; ++i) listed.insert(std::atoi(argv[i]));
    for (const Bitmap& b : bitmaps) drawn.insert(b.resource);
    // Both directions are checked, and every difference is reported before the program fails.
    bool same = true;
    for (int id : listed)
      if (!drawn.count(id))
        same = false, std::fprintf(stderr, "%s: bitmaps.h lists 0x%x, which this program does not draw\n", name, id);
    for (int id : drawn)
      if (!listed.count(id))
        same = false, std::fprintf(stderr, "%s: this program draws 0x%x, which bitmaps.h does not list\n", name, id);
    if (!same) return 1;
  }
  std::string dir = argv[1];
  std::error_code ec;
  // The error_code overloads report failures instead of throwing. A directory that already exists
  // is fine, while an existing non-directory fails the is_directory check.
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "%s: %s: cannot use as output directory%s%s\n", name, dir.c_str(), ec ? ": " : "",
                 ec ? ec.message().c_str() : "");
    return 1;
  }
  try {
    // Each bitmap is drawn, indexed and written as OUTDIR/<decimal resource>.bmp. The first
    // exception stops the loop, and files already written stay on disk.
    for (const Bitmap& b : bitmaps) WriteBmp(dir + "/" + std::to_string(b.resource) + ".bmp", ToIndexed(b.draw()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
  return 0;
}

}  // namespace art
