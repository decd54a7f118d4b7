// Catches what the code under test writes to standard output, at the file descriptor, so
// that printf's own buffering is covered too.
#ifndef QVRAVELIN_STDOUT_CAPTURE_H
#define QVRAVELIN_STDOUT_CAPTURE_H

#include <string>

void stdout_capture_start();
// Restores standard output and returns everything written since the start.
std::string stdout_capture_stop();

#endif
