// The routine Windows calls when it loads and unloads the module, and when
// threads start and end while it is loaded.
#include "platform/win32.h"

// The module keeps no per-thread state, so it asks for no thread
// notifications; there is nothing else to set up or tear down, and every
// reason is a success.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
