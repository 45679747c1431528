// gauge_sound.cpp: our stand-in for the outside "GaugeSound" library. It plays nothing. So
// that a host or a test can tell how often TerminateSounds ran and how often the library was
// mapped in and out, it reports each of these to the program that loaded it, through an entry
// that program may export:
//   void GaugeSoundObserved(int event)   (cdecl)   1 loaded, 2 unloaded, 3 TerminateSounds
// A simulator exports no such entry, and the library then reports to nobody.
#ifdef _WIN32
#include <windows.h>
#define SOUND_EXPORT extern "C"  // exported by name through gauge_sound.def
#else
#include <dlfcn.h>
#define SOUND_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

enum SoundEvent { Loaded = 1, Unloaded = 2, Terminated = 3 };

typedef void (*Observer)(int event);

void Report(SoundEvent event) {
#ifdef _WIN32
  Observer observer = reinterpret_cast<Observer>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), "GaugeSoundObserved")));
#else
  Observer observer = reinterpret_cast<Observer>(dlsym(RTLD_DEFAULT, "GaugeSoundObserved"));
#endif
  if (observer) observer(event);
}

}  // namespace

SOUND_EXPORT void __attribute__((stdcall)) TerminateSounds(void) { Report(Terminated); }

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Report(Loaded);
  if (reason == DLL_PROCESS_DETACH) Report(Unloaded);
  return TRUE;
}
#else
__attribute__((constructor)) static void LibraryLoaded() { Report(Loaded); }
__attribute__((destructor)) static void LibraryUnloaded() { Report(Unloaded); }
#endif
