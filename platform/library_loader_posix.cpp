// The library loader on POSIX systems, over dlopen: same search, same use counting.
#include "platform/library_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

namespace {

// name plus ".so" when it has no extension; false when that does not fit.
bool WithExtension(const char* name, char* out, size_t size) {
  // Only the last path component is searched for a dot, so "lib.d/sound" becomes "lib.d/sound.so"
  // while "sound.dll" is kept as it stands.
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  const char* ext = strchr(base, '.') ? "" : ".so";
  size_t n = strlen(name), e = strlen(ext);
  // The size check counts the NUL, and copying e + 1 bytes brings the extension's own terminator
  // along.
  if (n + e + 1 > size) return false;
  memcpy(out, name, n);
  memcpy(out + n, ext, e + 1);
  return true;
}

// The directory comes with a length so that a PATH entry can be joined where it lies, without
// copying it out first; false when directory, slash, file and NUL together exceed size.
bool JoinPath(const char* dir, size_t dirLength, const char* file, char* out, size_t size) {
  size_t f = strlen(file);
  if (dirLength + 1 + f + 1 > size) return false;
  memcpy(out, dir, dirLength);
  out[dirLength] = '/';
  memcpy(out + dirLength + 1, file, f + 1);
  return true;
}

HMODULE OpenIfPresent(const char* dir, size_t dirLength, const char* file) {
  char path[PATH_MAX];
  // A path that does not exist yields null at once, so the caller moves on to the next folder;
  // RTLD_LOCAL keeps the library's symbols out of the global scope.
  if (!JoinPath(dir, dirLength, file, path, sizeof path) || access(path, F_OK) != 0) return nullptr;
  return static_cast<HMODULE>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

struct FindByBaseName {
  const char* wanted;
  char found[PATH_MAX];
};

// Called by dl_iterate_phdr for each loaded object: returning 1 stops the walk and becomes its
// result, 0 goes on. The entry with no name is skipped, and base names match without regard to
// case, as on Windows.
int MatchBaseName(dl_phdr_info* info, size_t, void* data) {
  FindByBaseName* find = static_cast<FindByBaseName*>(data);
  const char* path = info->dlpi_name;
  if (!path || !*path) return 0;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  if (strcasecmp(base, find->wanted) != 0) return 0;
  if (strlen(path) >= sizeof find->found) return 0;
  strcpy(find->found, path);
  return 1;
}

}  // namespace

HMODULE GetModuleHandleA(const char* name) {
  char file[PATH_MAX];
  if (!name || !WithExtension(name, file, sizeof file)) return nullptr;
  const char* base = strrchr(file, '/');
  FindByBaseName find{base ? base + 1 : file, {}};
  if (!dl_iterate_phdr(MatchBaseName, &find)) return nullptr;
  // RTLD_NOLOAD still counts a use; give it straight back so the count is unchanged.
  void* handle = dlopen(find.found, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryA(const char* name) {
  char file[PATH_MAX];
  if (!name || !WithExtension(name, file, sizeof file)) return nullptr;
  // A name with a slash in it is opened as given, relative or absolute, with none of the folder
  // search below.
  if (strchr(file, '/')) return static_cast<HMODULE>(dlopen(file, RTLD_NOW | RTLD_LOCAL));

  // A program that runs gauges may name a folder searched first, as SetDllDirectory does on
  // Windows, through an entry it exports: const char* GaugeHostLibraryFolder(void).
  typedef const char* (*FolderEntry)(void);
  if (FolderEntry folder = reinterpret_cast<FolderEntry>(dlsym(RTLD_DEFAULT, "GaugeHostLibraryFolder"))) {
    const char* dir = folder();
    if (dir && *dir) {
      if (HMODULE h = OpenIfPresent(dir, strlen(dir), file)) return h;
    }
  }
  char exe[PATH_MAX];
  // readlink writes no terminator, hence the byte kept back here and set just below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    if (const char* slash = strrchr(exe, '/')) {
      if (HMODULE h = OpenIfPresent(exe, static_cast<size_t>(slash - exe), file)) return h;
    }
  }
  if (HMODULE h = OpenIfPresent(".", 1, file)) return h;
  const char* path = getenv("PATH");
  while (path && *path) {
    const char* end = strchr(path, ':');
    size_t length = end ? static_cast<size_t>(end - path) : strlen(path);
    // An empty PATH entry is skipped rather than read as the working directory, which has been
    // searched already.
    if (length > 0) {
      if (HMODULE h = OpenIfPresent(path, length, file)) return h;
    }
    path = end ? end + 1 : nullptr;
  }
  return nullptr;
}

FARPROC GetProcAddress(HMODULE library, const char* name) {
  if (!library || !name) return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(library, name));
}

// dlclose gives 0 on success; that becomes 1, and a null library gives 0.
int FreeLibrary(HMODULE library) { return library && dlclose(library) == 0; }
