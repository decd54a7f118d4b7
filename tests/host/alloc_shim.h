// Fails and counts the heap calls of the loaded module, of zlib and of libdeflate, whose malloc,
// calloc, realloc and free this test host interposes for the whole process.
#ifndef QVRAVELIN_ALLOC_SHIM_H
#define QVRAVELIN_ALLOC_SHIM_H

#include <vector>

// Who asked the heap for a block, and whether it was a new block or a resize of one.
enum class heap_call { module_new, module_resize, zlib_new, libdeflate_new };

struct shim_report {
  std::vector<heap_call> calls;  // the counted allocations, in order, up to the (first) failed one
  bool failed;                   // the fail_at-th allocation was made and failed
  long held;                     // blocks of theirs allocated and not freed since shim_locate
};

// Finds the code of qvravelin.so, libz and libdeflate in memory; call once all are loaded.
void shim_locate();
// Counts from here; the fail_at-th counted allocation (1-based) fails, 0 for none. Those
// after it succeed, or with `onward` fail too.
void shim_arm(long fail_at, bool onward = false);
// Whether the allocation to fail has been made yet.
bool shim_failed();
shim_report shim_disarm();
// Blocks of theirs allocated and not freed since shim_locate.
long shim_held();

#endif
