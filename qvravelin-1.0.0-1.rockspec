rockspec_format = "3.0"
package = "qvravelin"
version = "1.0.0-1"

-- luarocks make builds from the checkout it runs in and never fetches this.
source = {
  url = "git+https://example.org/qvravelin.git",
  tag = "v1.0.0",
}

description = {
  summary = "In-memory zlib compression for Lua 5.1 to 5.5 and LuaJIT",
  detailed = [[
    A small native module over zlib: compress, uncompress and gzuncompress, each taking one
    string and returning the result and its length, or nil and a message. The same sources
    build for PUC Lua 5.1 to 5.5; the 5.1 build loads in LuaJIT 2.1 too.
  ]],
  license = "MIT",
  labels = { "compression", "zlib", "gzip" },
}

dependencies = {
  "lua >= 5.1, < 5.6",
}

external_dependencies = {
  -- A header is all LuaRocks needs to find a prefix (ZLIB_DIR, LIBDEFLATE_DIR); CMake's FindZLIB
  -- and the CMake build then pick the library by any of the names it goes by. On Windows no
  -- name holds: zlib's builds give zlib1.dll with zlib.lib or libz.dll.a up to 1.3.1, and z.dll
  -- with z.lib or libz.dll with libz.dll.a from 1.3.2; libdeflate's libdeflate.lib beside
  -- libdeflate.dll, or libdeflate.dll.a.
  ZLIB = { header = "zlib.h" },
  LIBDEFLATE = { header = "libdeflate.h" },
  platforms = {
    -- libz.so and libdeflate.so. On macOS (untested) Homebrew's libdeflate.dylib, and
    -- libz.dylib from its zlib, which is keg-only (ZLIB_DIR=$(brew --prefix zlib)); the
    -- system's own libz is no file LuaRocks can find.
    unix = {
      ZLIB = { header = "zlib.h", library = "z" },
      LIBDEFLATE = { header = "libdeflate.h", library = "deflate" },
    },
  },
}

-- The project's own CMake build, so the module is compiled and linked exactly as in
-- development: C++17, hidden symbols but the loader entry, no Lua library linked but on
-- Windows. The Lua version is that of the headers in LUA_INCDIR, those of luarocks
-- --lua-version.
build = {
  type = "cmake",
  -- cmake --install puts the language server definitions in share/qvravelin/types/ below the
  -- rock's own folder (luarocks show --rock-dir): one copy, where cmake puts it anywhere.
  variables = {
    CMAKE_BUILD_TYPE = "Release",
    CMAKE_INSTALL_PREFIX = "$(PREFIX)",
    QVRAVELIN_TESTS = "OFF",
    QVRAVELIN_INSTALL_CMOD = "$(LIBDIR)",
    LUA_INCLUDE_DIR = "$(LUA_INCDIR)",
    ZLIB_ROOT = "$(ZLIB_DIR)",
    ZLIB_INCLUDE_DIR = "$(ZLIB_INCDIR)",
    -- Where CMake looks for libdeflate's package or its pkg-config file.
    CMAKE_PREFIX_PATH = "$(LIBDEFLATE_DIR)",
  },
  platforms = {
    -- A Windows DLL links the Lua library of the Lua it is built for, LuaRocks' own.
    windows = {
      variables = { LUA_LIBRARIES = "$(LUA_LIBDIR)/$(LUALIB)" },
    },
  },
}
