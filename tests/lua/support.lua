-- Shared by the behaviour tests: fixtures, child interpreters, and result counting.
local support = {}

local fixtures = assert(os.getenv("QV_FIXTURES"), "QV_FIXTURES names the fixtures folder")
local host = assert(os.getenv("QV_LUA"), "QV_LUA names the interpreter under test")
local module_dir = assert(os.getenv("QV_MODULE_DIR"), "QV_MODULE_DIR holds qvravelin.so")

function support.fixture(name)
  local f = assert(io.open(fixtures .. "/" .. name, "rb"))
  local bytes = f:read("*a")
  f:close()
  return bytes
end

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
-- returns what it wrote to standard output and standard error.
function support.run_child(code)
  local prelude = string.format("package.cpath = %q .. '/?.so;' .. package.cpath\n", module_dir)
  local p = assert(io.popen(host .. " -e " .. quote(prelude .. code) .. " 2>&1"))
  local out = p:read("*a")
  p:close()
  return out
end

-- Every call of the module returns exactly two values: count them, and keep them.
local function pack(...) return { n = select("#", ...), ... } end

function support.call(f, ...) return pack(f(...)) end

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
