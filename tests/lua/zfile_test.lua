-- examples/zfile.lua as a user runs it: a child interpreter, files in a scratch folder, and
-- its standard output, standard error and exit status read apart.
local support = require("support")
local zlib = require("qvravelin")

local fixtures = support.fixtures_dir
local zfile = fixtures .. "/../../examples/zfile.lua"
local plain = support.fixture("plain.txt")

local function quote(s) return "'" .. s:gsub("'", "'\\''") .. "'" end

local function read(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local bytes = f:read("*a")
  f:close()
  return bytes
end

local function write(path, bytes)
  local f = assert(io.open(path, "wb"))
  f:write(bytes)
  f:close()
end

local scratch
before_each(function()
  local p = assert(io.popen("mktemp -d"))
  scratch = p:read("*l")
  p:close()
end)
after_each(function() os.execute("rm -rf " .. quote(scratch)) end)

-- Runs zfile MODE IN OUT with OUT in the scratch folder; returns what it left there.
local function run(mode, in_path)
  local out_path = scratch .. "/out"
  local command = string.format("LUA_CPATH=%s %s %s %s %s %s >%s 2>%s; echo $? >%s",
    quote(support.module_dir .. "/?.so"), support.host, quote(zfile), mode,
    quote(in_path), quote(out_path), quote(scratch .. "/stdout"), quote(scratch .. "/stderr"),
    quote(scratch .. "/status"))
  os.execute(support.command(command))
  return {
    status = tonumber(read(scratch .. "/status")),
    stdout = read(scratch .. "/stdout"),
    stderr = read(scratch .. "/stderr"),
    out = read(out_path),
    part = read(out_path .. ".part"),
    out_path = out_path,
  }
end

-- Standard output holds gzuncompress's trace lines and nothing else: never the data.
local function assert_only_trace(stdout, name)
  for line in stdout:gmatch("[^\n]*\n?") do
    if line ~= "" then assert.truthy(line:match("^zlib: [^\n]*\n$"), name .. ": " .. line) end
  end
end

describe("examples/zfile.lua", function()
  it("writes OUT, a summary on standard error and no data on standard output", function()
    local cases = {
      { "gunzip", "gzip/gzip-n.gz", plain },
      { "gunzip", "gzip/pigz-11.gz", plain },
      { "uncompress", "zlib/pigz-11.zz", plain },
      { "compress", "plain.txt", (zlib.compress(plain)) },
    }
    for _, case in ipairs(cases) do
      local mode, name, expected = case[1], case[2], case[3]
      local in_path = fixtures .. "/" .. name
      local r = run(mode, in_path)
      assert.equal(0, r.status, name)
      assert.equal(expected, r.out, name)
      assert.is_nil(r.part, name)
      assert.equal(string.format("%s: %s %d bytes -> %s %d bytes", mode, in_path,
        #support.fixture(name), r.out_path, #expected), r.stderr:match("^(.-) %(ratio"), name)
      assert.truthy(r.stderr:match("%(ratio %d+%.%d+%) in %d+%.%d+ ms\n$"), r.stderr)
      if mode == "gunzip" then
        -- gzuncompress's trace, and nothing else
        assert.equal("zlib: inflate 0, inflate end 0\n", r.stdout:match("[^\n]*\n$"), name)
        assert_only_trace(r.stdout, name)
      else
        assert.equal("", r.stdout, name)
      end
    end
  end)

  it("exits with status 1 and the module's message on a damaged or wrong input", function()
    local cases = {
      { "gunzip", "gzip/damaged.gz", "input data corrupted" },
      { "gunzip", "zlib/pigz-6.zz", "not in gzip format" },
      { "uncompress", "gzip/gzip-n.gz", "input data corrupted" },
      { "uncompress", "plain.txt", "input data corrupted" },
    }
    for _, case in ipairs(cases) do
      local mode, name, message = case[1], case[2], case[3]
      local in_path = fixtures .. "/" .. name
      for _, existing in ipairs({ "an older OUT\n", false }) do
        if existing then write(scratch .. "/out", existing) end
        local r = run(mode, in_path)
        assert.equal(1, r.status, name)
        assert.equal("zfile: " .. in_path .. ": " .. message .. "\n", r.stderr, name)
        assert.equal(existing or nil, r.out, name)
        assert.is_nil(r.part, name)
        assert_only_trace(r.stdout, name)
        os.remove(scratch .. "/out")
      end
    end
  end)
end)
