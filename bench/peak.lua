-- The peak memory of one uncompress call (gzuncompress for a FILE.gz), as a multiple of its output, over what the process
-- held just before the call (the input included): resident (the high-water mark, reset after
-- the input is read) and address space (the peak, which cannot be reset).
-- usage: peak.lua MODULE.so FILE.z|FILE.gz NAME; prints one row of bench/peak.sh's table.
local module_path, path, name = arg[1], arg[2], arg[3]
local zlib = assert(package.loadlib(module_path, "luaopen_qvravelin"))()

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
local resident, space, space_peak = status("VmRSS"), status("VmSize"), status("VmPeak")
local decode = path:match("%.gz$") and zlib.gzuncompress or zlib.uncompress
local result = assert(decode(input))
local resident_after, space_after = status("VmHWM"), status("VmPeak")
local out = #result
-- A call that stays under the peak reading the input set is known only to be under it.
local bound = space_after == space_peak and "≤ " or ""
local mib = 2 ^ 20
print(string.format("| %s | %s | %.1f | %.2f | %s%.2f |", name,
                    out >= mib and string.format("%d MiB", out / mib) or string.format("%d B", out),
                    out / #input, (resident_after - resident) / out, bound,
                    (space_after - space) / out))
