// Interposes the C heap. Only calls whose return address lies in qvravelin.so, libz or
// libdeflate are counted or failed, while armed, and their blocks held are counted from
// shim_locate on: Lua's allocator and the test's own code pass straight through. Nothing here
// may allocate, and one thread at a time is armed.
#include "tests/host/alloc_shim.h"

#include <link.h>

#include <cstdint>
#include <cstring>

extern "C" {
// glibc's own entry points, under names the definitions below do not replace, so each wrapper can
// reach the real heap without calling itself.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

// Half-open, and empty until located: with begin and end both 0 it holds no address, so calls from
// a library not found fall to caller::other.
struct code_range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  bool holds(uintptr_t address) const { return address >= begin && address < end; }
};

code_range module_code;
code_range zlib_code;
code_range libdeflate_code;

bool armed = false;
// Counts from 1: with 3, the first two counted calls go through and the third fails.
long fail_at = 0;
long counted = 0;
bool failed = false;
bool failing_onward = false;
// Blocks, not bytes, and kept whether armed or not, so a test can compare it across calls that
// fail nothing.
long held = 0;
std::vector<heap_call>* calls = nullptr;  // made before arming, so recording never allocates

bool ends_with(const char* path, const char* tail) {
  size_t n = std::strlen(path);
  size_t t = std::strlen(tail);
  return n >= t && std::strcmp(path + n - t, tail) == 0;
}

// Returns 0 for every object, since any other value would end dl_iterate_phdr's walk before the
// remaining libraries are seen.
int locate_one(dl_phdr_info* info, size_t, void*) {
  code_range* range = nullptr;
  if (ends_with(info->dlpi_name, "/qvravelin.so")) range = &module_code;
  if (std::strstr(info->dlpi_name, "/libz.so") != nullptr) range = &zlib_code;
  if (std::strstr(info->dlpi_name, "/libdeflate.so") != nullptr) range = &libdeflate_code;
  if (range == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    range->begin = info->dlpi_addr + segment.p_vaddr;
    range->end = range->begin + segment.p_memsz;
  }
  return 0;
}

enum class caller { module, zlib, libdeflate, other };

caller caller_of(void* return_address) {
  auto address = reinterpret_cast<uintptr_t>(return_address);
  if (module_code.holds(address)) return caller::module;
  if (zlib_code.holds(address)) return caller::zlib;
  if (libdeflate_code.holds(address)) return caller::libdeflate;
  return caller::other;
}

// True when this counted allocation is to fail.
bool count(caller who, bool fresh) {
  if (!armed || who == caller::other) return false;
  // Nothing is recorded past the first failure, so the failed call is the last entry: when the
  // third fails, calls holds three and calls[2] names it.
  if (failed) return failing_onward;
  calls->push_back(who == caller::zlib         ? heap_call::zlib_new
                   : who == caller::libdeflate ? heap_call::libdeflate_new
                   : fresh                     ? heap_call::module_new
                                               : heap_call::module_resize);
  ++counted;
  if (counted == fail_at) failed = true;
  return failed;
}

}  // namespace

void shim_locate() { dl_iterate_phdr(locate_one, nullptr); }

void shim_arm(long fail_after, bool onward) {
  failing_onward = onward;
  static std::vector<heap_call> record;
  record.clear();
  record.reserve(1 << 16);
  calls = &record;
  fail_at = fail_after;
  counted = 0;
  failed = false;
  // Set last, after the record has its room, and only when all three libraries were located;
  // otherwise no call is counted or failed.
  armed = module_code.end != 0 && zlib_code.end != 0 && libdeflate_code.end != 0;
}

bool shim_failed() { return failed; }

long shim_held() { return held; }

// Needs an earlier shim_arm, which sets calls. Disarming comes before the record is copied, as the
// copy allocates.
shim_report shim_disarm() {
  armed = false;
  return shim_report{*calls, failed, held};
}

extern "C" {

void* malloc(size_t size) {
  // Taken in the wrapper itself: inside a helper, level 0 would be an address in this file and not
  // the library that asked.
  caller who = caller_of(__builtin_return_address(0));
  if (count(who, true)) return nullptr;
  void* block = __libc_malloc(size);
  if (block != nullptr && who != caller::other) ++held;
  return block;
}

void* calloc(size_t n, size_t size) {
  caller who = caller_of(__builtin_return_address(0));
  if (count(who, true)) return nullptr;
  void* block = __libc_calloc(n, size);
  if (block != nullptr && who != caller::other) ++held;
  return block;
}

void* realloc(void* old, size_t size) {
  caller who = caller_of(__builtin_return_address(0));
  // A refused resize leaves the old block untouched and still counted in held, as realloc's
  // contract has it; a successful one replaces a block already counted.
  if (count(who, old == nullptr)) return nullptr;
  void* block = __libc_realloc(old, size);
  if (block != nullptr && old == nullptr && who != caller::other) ++held;
  return block;
}

void free(void* block) {
  if (block != nullptr && caller_of(__builtin_return_address(0)) != caller::other) --held;
  __libc_free(block);
}

}  // extern "C"
