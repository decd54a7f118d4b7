-- The module's side of the differential test: decodes every case of a batch file and writes
-- each call's results to another file. Standard output is left to gzuncompress's trace.
--   decode.lua CASES RESULTS    (the module is found through LUA_CPATH alone)
-- A case is a line "uncompress LEN" or "gzuncompress LEN" and then LEN bytes. For each call
-- the results file gets a line with the count of values it returned, then each of the first
-- two values as a line "TYPE LEN" and LEN bytes (strings as they are, numbers by %.17g).
local zlib = require("qvravelin")

local cases = assert(io.open(arg[1], "rb"))
local results = assert(io.open(arg[2], "wb"))

local function write_value(v)
  local text = ""
  if type(v) == "string" then
    text = v
  elseif type(v) == "number" then
    text = string.format("%.17g", v)
  end
  results:write(type(v), " ", #text, "\n", text)
end

local function pack(...) return { n = select("#", ...), ... } end

for line in cases:lines() do
  local name, len = line:match("^(%a+) (%d+)$")
  assert(name == "uncompress" or name == "gzuncompress", "bad case line: " .. line)
  len = tonumber(len)
  local data = len == 0 and "" or cases:read(len)  -- read(0) is nil at the end of the file
  assert(data and #data == len, "case cut short")
  local r = pack(zlib[name](data))
  results:write(r.n, "\n")
  write_value(r[1])
  write_value(r[2])
end
results:close()
cases:close()
