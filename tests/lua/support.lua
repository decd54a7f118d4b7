-- Shared by the behaviour tests: fixtures, child interpreters, and result counting.
local support = {}

-- ctest names the fixtures, the interpreter under test and the folder of the module it built.
-- busted run by hand from the checkout (`busted`, through .busted) takes the checkout's
-- fixtures, the interpreter running it, and the folder make builds for its version: build/
-- for Lua 5.1 and LuaJIT, build-5.x/ for the others. It says which module it tests.
local root = debug.getinfo(1, "S").source:match("^@(.-)tests/lua/support%.lua$") or ""
local version = jit and "5.1" or _VERSION:match("%d+%.%d+")
local fixtures = os.getenv("QV_FIXTURES") or root .. "tests/fixtures"
local host = os.getenv("QV_LUA") or (jit and "luajit" or "lua" .. version)
local module_dir = os.getenv("QV_MODULE_DIR")
local registry = debug.getregistry()  -- outlives busted's insulation of each test file
if not module_dir then
  module_dir = root .. (version == "5.1" and "build" or "build-" .. version)
  if not registry.qvravelin_tests_said then
    io.stderr:write("testing ", module_dir, "/qvravelin.so under ", host, "\n")
    registry.qvravelin_tests_said = true
  end
end
local built = assert(io.open(module_dir .. "/qvravelin.so"), "no " .. module_dir
  .. "/qvravelin.so: make build" .. (version == "5.1" and "" or "-" .. version)
  .. " builds it, or QV_MODULE_DIR names its folder")
built:close()
-- The module just built answers every require, whatever the user's LUA_PATH and LUA_CPATH say.
package.preload.qvravelin = assert(package.loadlib(module_dir .. "/qvravelin.so", "luaopen_qvravelin"))

local function read_file(path)
  local f = assert(io.open(path, "rb"))
  local bytes = f:read("*a")
  f:close()
  return bytes
end

function support.fixture(name) return read_file(fixtures .. "/" .. name) end

-- A file of the source tree, which holds the fixtures folder.
function support.source(name) return read_file(fixtures .. "/../../" .. name) end

-- Lists a fixture folder, sorted, so a test can run over every file in it.
function support.fixtures_in(dir)
  local p = assert(io.popen("ls " .. fixtures .. "/" .. dir))
  local names = {}
  for name in p:lines() do names[#names + 1] = dir .. "/" .. name end
  p:close()
  return names
end

local function quote(s) return "'" .. s:gsub("'", "'\\''") .. "'" end

-- A shell command that runs with none of the user's LUA_INIT, LUA_PATH and LUA_CPATH, nor Lua
-- 5.2 and later's LUA_CPATH_5_x (read before LUA_CPATH), so that only what the command itself
-- sets finds the module.
local user_lua_env = {}
for _, suffix in ipairs({ "", "_5_2", "_5_3", "_5_4", "_5_5" }) do
  for _, name in ipairs({ "LUA_INIT", "LUA_PATH", "LUA_CPATH" }) do
    user_lua_env[#user_lua_env + 1] = name .. suffix
  end
end
function support.command(words) return "unset " .. table.concat(user_lua_env, " ") .. "; " .. words end

-- The interpreter under test, its module's folder, and the fixtures folder.
support.host, support.module_dir, support.fixtures_dir = host, module_dir, fixtures

-- Runs code in a fresh interpreter of the host under test that can require the module;
-- returns what it wrote to standard output, redirected as the shell words in `redirect` say.
local function child_output(code, redirect)
  local prelude = string.format("package.cpath = %q .. '/?.so;' .. package.cpath\n", module_dir)
  local p = assert(io.popen(support.command(host .. " -e " .. quote(prelude .. code) .. redirect)))
  local out = p:read("*a")
  p:close()
  return out
end

-- What the child wrote to standard output and standard error.
function support.run_child(code) return child_output(code, " 2>&1") end

local function write_file(path, bytes)
  local f = assert(io.open(path, "wb"))
  f:write(bytes)
  f:close()
end

-- Calls zlib.gzuncompress on each input in a fresh interpreter, so that its trace is read
-- from the child's own standard output and never mixed into the runner's. Returns for each
-- input its results ({ n = count, ... }) and its trace lines. `redirect`, a shell redirection
-- of the child's standard output, replaces the capture.
function support.gzuncompress_each(inputs, redirect)
  local paths = {}
  for i, bytes in ipairs(inputs) do
    paths[i] = os.tmpname()
    write_file(paths[i], bytes)
  end
  local results = os.tmpname()
  local quoted_paths = {}
  for i, path in ipairs(paths) do quoted_paths[i] = string.format("%q", path) end
  local code = string.format([[
    local zlib = require("qvravelin")
    local out = assert(io.open(%q, "wb"))
    local function pack(...) return { n = select("#", ...), ... } end
    local function quoted(v) return type(v) == "string" and string.format("%%q", v) or tostring(v) end
    out:write("return {\n")
    for i, path in ipairs({ %s }) do
      local f = assert(io.open(path, "rb"))
      local data = f:read("*a")
      f:close()
      io.stdout:write("@@ ", i, "\n")
      local r = pack(zlib.gzuncompress(data))
      local values = {}
      for k = 1, r.n do values[k] = quoted(r[k]) end
      out:write("{ n = ", r.n, ", ", table.concat(values, ", "), " },\n")
    end
    out:write("}\n")
    out:close()
  ]], results, table.concat(quoted_paths, ", "))
  local stdout = child_output(code, redirect or "")
  for _, path in ipairs(paths) do os.remove(path) end

  local cases = assert(loadfile(results), "the child wrote no results")()
  os.remove(results)
  assert(#cases == #inputs, "the child stopped early")
  local traces, trace = {}, nil
  for line in stdout:gmatch("([^\n]*)\n") do
    local i = line:match("^@@ (%d+)$")
    if i then
      trace = {}
      traces[tonumber(i)] = trace
    else
      trace[#trace + 1] = line
    end
  end
  local each = {}
  for i, result in ipairs(cases) do each[i] = { result = result, trace = traces[i] or {} } end
  return each
end

-- Every call of the module returns exactly two values: count them, and keep them.
local function pack(...) return { n = select("#", ...), ... } end

function support.call(f, ...) return pack(f(...)) end

local unpack = table.unpack or unpack  -- a global before Lua 5.2

-- Deterministic bytes of every value, for inputs that must not compress.
function support.random_bytes(n, seed)
  math.randomseed(seed or 1)
  local chunk, parts = {}, {}
  for i = 1, n do
    chunk[#chunk + 1] = math.random(0, 255)
    if #chunk == 4096 or i == n then
      parts[#parts + 1] = string.char(unpack(chunk))
      chunk = {}
    end
  end
  return table.concat(parts)
end

return support
