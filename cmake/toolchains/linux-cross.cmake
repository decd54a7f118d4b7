# Shared by the Linux cross toolchain files, which set triplet and emulator first.
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QVRAVELIN_SYSROOT)

if(QVRAVELIN_SYSROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QVRAVELIN_SYSROOT})
  list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QVRAVELIN_SYSROOT})
  set(ENV{PKG_CONFIG_LIBDIR}
      "${QVRAVELIN_SYSROOT}/usr/lib/${triplet}/pkgconfig:${QVRAVELIN_SYSROOT}/usr/share/pkgconfig")
  # Debian's multiarch headers (Lua's luaconf.h includes one), which the compiler searches
  # for its own C library alone.
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${QVRAVELIN_SYSROOT}/usr/include/${triplet})
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${QVRAVELIN_SYSROOT}/usr/include/${triplet})
  # The tree's shared libraries need their own dependencies found at link time.
  set(CMAKE_EXE_LINKER_FLAGS_INIT
      "-Wl,-rpath-link,${QVRAVELIN_SYSROOT}/lib/${triplet}:${QVRAVELIN_SYSROOT}/usr/lib/${triplet}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT ${CMAKE_EXE_LINKER_FLAGS_INIT})
  set(CMAKE_MODULE_LINKER_FLAGS_INIT ${CMAKE_EXE_LINKER_FLAGS_INIT})
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator} -L ${QVRAVELIN_SYSROOT})
  endif()
else()
  # pkg-config reads the target's files alone, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
