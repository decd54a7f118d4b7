-- Times the module against the ideal binding, interleaved in this one process, in CPU time.
-- usage: bench.lua CORPUS_DIR OUT.tsv "CORPORA" "SIZES" RUNS ["OPERATIONS"]
-- OPERATIONS (default all three) picks among compress, uncompress and gzuncompress.
-- Standard output carries gzuncompress's trace; send it to /dev/null. Runs unchanged on every
-- Lua version the module builds for.
local dir, out_path, corpora, sizes, runs = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5] or "5")
local operations = arg[6] or "compress uncompress gzuncompress"
local zlib = require("qvravelin")
local ideal = require("qvideal")

local host = jit and "luajit" or (_VERSION:gsub("^Lua ", "lua"))
local BATCH_SECONDS = 0.05  -- one timed batch lasts about this long
local BATCH_BYTES = 256 * 2 ^ 20  -- and makes no more output than this
local LONG_CALL = 1e-3  -- zlib alone is timed in two batches from a call this long up

local function slurp(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("*a")
  f:close()
  return s
end

local function words(s)
  local t = {}
  for w in s:gmatch("%S+") do t[#t + 1] = w end
  return t
end

-- The CPU seconds of one call, from a batch of n calls. The collector runs as it would in a
-- program, so results are recycled and the heap is reused; it is emptied before each batch.
local function batch(call, n)
  collectgarbage("collect")
  local start = os.clock()
  for _ = 1, n do call() end
  return (os.clock() - start) / n
end

local function floor_batch(op, n)
  collectgarbage("collect")
  return ideal.raw(op.name, op.input, op.out_len, n) / n
end

-- libdeflate told the size, then the Lua string (with_string true) or alone; its gzip decoder
-- for gzuncompress.
local function libdeflate_batch(op, n, with_string)
  collectgarbage("collect")
  return ideal.libdeflate(op.input, op.out_len, n, with_string, op.name == "gzuncompress") / n
end

local function decoder_batch(op, n)
  return ideal.decoder(op.input, n) / n
end

-- The calls in one batch of about BATCH_SECONDS, from trial batches that grow until they last
-- long enough for the clock; per_call(n) times one of n calls.
local function repeats(per_call, out_len)
  local n, seconds = 1, per_call(1)
  while seconds * n < BATCH_SECONDS / 10 and n < 2 ^ 24 do
    n = n * 4
    seconds = per_call(n)
  end
  n = math.max(1, math.floor(BATCH_SECONDS / math.max(seconds, 1e-9)))
  return math.min(n, math.max(1, math.floor(BATCH_BYTES / math.max(out_len, 1)))), seconds
end

local function time_op(out, op, corpus, size, base)
  -- Both must give the right bytes before their speed means anything.
  assert(op.module() == op.expect, op.name .. " " .. base .. ": module result differs")
  assert(op.ideal() == op.expect, op.name .. " " .. base .. ": ideal result differs")
  -- The module and the ideal binding make the same number of calls, enough for the slower.
  local n = repeats(function(k) return math.max(batch(op.module, k), batch(op.ideal, k)) end,
                    op.out_len)
  local floor_n, floor_call = repeats(function(k) return floor_batch(op, k) end, op.out_len)
  local floor_runs = floor_call < LONG_CALL and runs or math.min(runs, 2)
  -- Both decoders have a second floor: libdeflate's decoder told the size, then the Lua string.
  local told = op.name ~= "compress"
  local told_n = told and repeats(function(k) return libdeflate_batch(op, k, true) end,
                                  op.out_len)
  -- and the module's own decoder alone, wherever it takes the stream, against libdeflate alone.
  local decodes = op.name == "uncompress" and pcall(ideal.decoder, op.input, 1)
  local alone_n = decodes and repeats(function(k) return libdeflate_batch(op, k, false) end,
                                      op.out_len)
  local decoder_n = decodes and repeats(function(k) return decoder_batch(op, k) end, op.out_len)
  -- uncompress gives zlib what the decoder refuses.
  -- (gzuncompress's path is not told apart here.)
  local path = op.name == "uncompress" and (decodes and "decoder" or "zlib") or "-"
  local best = {module = math.huge, ideal = math.huge, zlib = math.huge, libdeflate = math.huge,
                decoder = math.huge, alone = math.huge}
  for run = 1, runs do
    -- Alternate which goes first, so neither always meets a warmer or colder machine.
    local order = run % 2 == 1 and {"module", "ideal"} or {"ideal", "module"}
    for _, who in ipairs(order) do
      best[who] = math.min(best[who], batch(op[who], n))
    end
    if run <= floor_runs then
      best.zlib = math.min(best.zlib, floor_batch(op, floor_n))
      if told then
        best.libdeflate = math.min(best.libdeflate, libdeflate_batch(op, told_n, true))
      end
      if decodes then
        best.alone = math.min(best.alone, libdeflate_batch(op, alone_n, false))
        best.decoder = math.min(best.decoder, decoder_batch(op, decoder_n))
      end
    end
  end
  out:write(table.concat({host, op.name, corpus, size, #op.input, op.out_len,
                          string.format("%.9f", best.module), string.format("%.9f", best.ideal),
                          string.format("%.9f", best.zlib), n,
                          told and string.format("%.9f", best.libdeflate) or "-",
                          decodes and string.format("%.9f", best.decoder) or "-", path,
                          decodes and string.format("%.9f", best.alone) or "-"},
                         "\t"), "\n")
  out:flush()
  io.stderr:write(string.format("%-6s %-12s %-6s %9s  module/ideal %.3f  module/zlib %.3f%s\n",
                                host, op.name, corpus, size, best.module / best.ideal,
                                best.module / best.zlib, told and string.format(
                                  "  module/libdeflate %.3f  decoder/libdeflate %s (%s)",
                                  best.module / best.libdeflate, decodes and string.format(
                                    "%.3f", best.decoder / best.alone) or "-", path) or ""))
end

local wanted = {}
for _, name in ipairs(words(operations)) do wanted[name] = true end

local out = assert(io.open(out_path, "a"))
for _, corpus in ipairs(words(corpora)) do
  for _, size in ipairs(words(sizes)) do
    local base = dir .. "/" .. corpus .. "-" .. size
    local raw, z, gz = slurp(base .. ".raw"), slurp(base .. ".z"), slurp(base .. ".gz")
    local ops = {
      {name = "compress", input = raw, out_len = #z,
       module = function() return zlib.compress(raw) end,
       ideal = function() return ideal.compress(raw) end,
       expect = z},
      {name = "uncompress", input = z, out_len = #raw,
       module = function() return zlib.uncompress(z) end,
       ideal = function() return ideal.uncompress(z, #raw) end,
       expect = raw},
      {name = "gzuncompress", input = gz, out_len = #raw,
       module = function() return zlib.gzuncompress(gz) end,
       ideal = function() return ideal.gzuncompress(gz, #raw) end,
       expect = raw},
    }
    for _, op in ipairs(ops) do
      if wanted[op.name] then time_op(out, op, corpus, size, base) end
    end
  end
end
out:close()
