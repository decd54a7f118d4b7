-- zfile: compresses or restores one file with qvravelin.
--   lua5.1 zfile.lua compress IN OUT      IN into the zlib format
--   luajit zfile.lua uncompress IN OUT    a zlib-format IN back to what it held
--   lua5.1 zfile.lua gunzip IN OUT        the first member of a gzip file (IN.gz) restored
-- Prints a one-line summary on standard error. On a damaged or wrong input it exits with
-- status 1 and the module's message, and leaves any existing OUT untouched. Data goes to OUT
-- alone: standard output carries nothing but gzuncompress's own trace lines.
local zlib = require("qvravelin")

local modes = {
  compress = zlib.compress,
  uncompress = zlib.uncompress,
  gunzip = zlib.gzuncompress,
}
local mode, in_path, out_path = ...

-- Closing the state on the way out (Lua 5.2 and later, LuaJIT) gives back what it holds,
-- zlib's streams among it, before the process ends.
local function fail(message)
  io.stderr:write("zfile: ", message, "\n")
  os.exit(1, true)
end

if not modes[mode] or not in_path or not out_path then
  io.stderr:write("usage: zfile.lua compress|uncompress|gunzip IN OUT\n")
  os.exit(2, true)
end

local input, err = io.open(in_path, "rb")
if not input then fail(err) end
local data = input:read("*a")
input:close()

local started = os.clock()
local result, length_or_message = modes[mode](data)
local seconds = os.clock() - started
-- gzuncompress traces through C's stdout, which Lua's io.stdout shares: flush it so the trace
-- comes before the summary even when standard output is a pipe.
io.stdout:flush()
if not result then fail(in_path .. ": " .. length_or_message) end

-- Written beside OUT and renamed, so a failed write never leaves half a file under its name.
local partial = out_path .. ".part"
local output, open_err = io.open(partial, "wb")
if not output then fail(open_err) end
local ok, write_err = output:write(result)
output:close()
if not ok then
  os.remove(partial)
  fail(partial .. ": " .. tostring(write_err))
end
local renamed, rename_err = os.rename(partial, out_path)
if not renamed then
  os.remove(partial)
  fail(rename_err)
end

io.stderr:write(string.format("%s: %s %d bytes -> %s %d bytes (ratio %.3f) in %.3f ms\n",
  mode, in_path, #data, out_path, length_or_message,
  #data > 0 and length_or_message / #data or 0, seconds * 1000))
