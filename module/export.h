// What differs between the platforms' shared libraries for the one symbol the module shows
// its host. A PE DLL exports only what is marked dllexport (and, once one symbol is, nothing
// else); an ELF module exports what has default visibility, which -fvisibility=hidden and
// the version script module/exports.map take from everything else.
#ifndef QVRAVELIN_EXPORT_H
#define QVRAVELIN_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#define QV_EXPORT __declspec(dllexport)
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif

#endif
