// Memory that ends right before a page that cannot be read, for inputs a decoder must not read
// one byte past: Lua's strings end in a zero byte, so no call from Lua would show it.
#ifndef QVRAVELIN_GUARDED_PAGE_H
#define QVRAVELIN_GUARDED_PAGE_H

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>

// Two pages, the second unreadable: the end of the first is the end of what may be read.
struct guarded_page {
  unsigned char* start;
  size_t size;  // of one page
};

inline bool guard(guarded_page* g) {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  g->size = info.dwPageSize;
  void* pages = VirtualAlloc(nullptr, 2 * g->size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD was = 0;
  if (pages == nullptr) return false;
  g->start = static_cast<unsigned char*>(pages);
  return VirtualProtect(g->start + g->size, g->size, PAGE_NOACCESS, &was) != 0;
#else
  g->size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* pages =
      mmap(nullptr, 2 * g->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return false;
  g->start = static_cast<unsigned char*>(pages);
  return mprotect(g->start + g->size, g->size, PROT_NONE) == 0;
#endif
}

inline void unguard(const guarded_page& g) {
#ifdef _WIN32
  VirtualFree(g.start, 0, MEM_RELEASE);
#else
  munmap(g.start, 2 * g.size);
#endif
}

#endif
