#include "stdout_capture.h"

#include <unistd.h>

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
}  // namespace

void stdout_capture_start() {
  std::fflush(stdout);
  capture = std::tmpfile();
  must(capture != nullptr, "tmpfile");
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
