-- The peak memory of one call: usage: memory.lua OP FILE
-- Prints "rss_before hwm_after out_len" in bytes. The high-water mark is reset after the input
-- is read, so what reading it cost (a growing buffer) does not count; the input itself does.
local op, path = arg[1], arg[2]
local zlib = require("qvravelin")

local function status(field)
  local f = assert(io.open("/proc/self/status"))
  local text = f:read("*a")
  f:close()
  return tonumber(text:match(field .. ":%s*(%d+) kB")) * 1024
end

local f = assert(io.open(path, "rb"))
local input = f:read("*a")
f:close()
collectgarbage("collect")
collectgarbage("stop")
local reset = assert(io.open("/proc/self/clear_refs", "w"))
reset:write("5")  -- resets VmHWM to the current RSS
reset:close()
local before = status("VmRSS")
local result, n = zlib[op](input)
local peak = status("VmHWM")
assert(result, n)
io.stderr:write(string.format("%d %d %d\n", before, peak, n))
