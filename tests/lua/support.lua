-- Shared by the behaviour tests: fixtures, child interpreters, and result counting.
local support = {}

local fixtures = assert(os.getenv("QV_FIXTURES"), "QV_FIXTURES names the fixtures folder")
local host = assert(os.getenv("QV_LUA"), "QV_LUA names the interpreter under test")
local module_dir = assert(os.getenv("QV_MODULE_DIR"), "QV_MODULE_DIR holds qvravelin.so")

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

-- Runs code in a fresh interpreter of the host under test that can require the module;
-- returns what it wrote to standard output, redirected as the shell words in `redirect` say.
local function child_output(code, redirect)
  local prelude = string.format("package.cpath = %q .. '/?.so;' .. package.cpath\n", module_dir)
  local p = assert(io.popen(host .. " -e " .. quote(prelude .. code) .. redirect))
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
