#include "stdout_capture.h"

#include <unistd.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace {
FILE* capture = nullptr;
int saved_fd = -1;

void must(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::abort();
  }
}

#ifdef _WIN32
// The C runtime's tmpfile() makes its file in the drive's root, which a user may not write to
// and where it failed now and then here (Permission denied). This one lives in TMP and goes
// when closed.
FILE* scratch_file() {
  static int made = 0;
  const char* dir = std::getenv("TMP");
  char name[512];
  std::snprintf(name, sizeof name, "%s\\qv-%d-%d.tmp", dir != nullptr ? dir : ".", _getpid(),
                ++made);
  return std::fopen(name, "w+bD");
}
#else
FILE* scratch_file() { return std::tmpfile(); }
#endif
}  // namespace

void stdout_capture_start() {
  std::fflush(stdout);
  capture = scratch_file();
  must(capture != nullptr, "scratch file");
  saved_fd = dup(STDOUT_FILENO);
  must(saved_fd != -1, "dup");
  must(dup2(fileno(capture), STDOUT_FILENO) != -1, "dup2");
}

std::string stdout_capture_stop() {
  std::fflush(stdout);
  must(dup2(saved_fd, STDOUT_FILENO) != -1, "dup2");
  close(saved_fd);
  std::rewind(capture);
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, capture)) > 0;) text.append(chunk, n);
  std::fclose(capture);
  capture = nullptr;
  return text;
}
