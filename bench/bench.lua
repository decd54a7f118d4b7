-- Times the module against the ideal binding, interleaved in this one process, in CPU time.
-- usage: bench.lua CORPUS_DIR OUT.tsv "CORPORA" "SIZES" RUNS
-- Standard output carries gzuncompress's trace; send it to /dev/null.
local dir, out_path, corpora, sizes, runs = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5] or "5")
local zlib = require("qvravelin")
local ideal = require("qvideal")

local host = jit and "luajit" or "lua5.1"
local BATCH_SECONDS = 0.05  -- one timed batch lasts about this long
local BATCH_BYTES = 256 * 2 ^ 20  -- and makes no more output than this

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

local function repeats(call, out_len)
  local one = batch(call, 1)
  local n = math.max(1, math.floor(BATCH_SECONDS / math.max(one, 1e-7)))
  return math.max(1, math.min(n, math.floor(BATCH_BYTES / math.max(out_len, 1))))
end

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
      -- Both must give the right bytes before their speed means anything.
      assert(op.module() == op.expect, op.name .. " " .. base .. ": module result differs")
      assert(op.ideal() == op.expect, op.name .. " " .. base .. ": ideal result differs")
      local n = repeats(op.ideal, op.out_len)
      local best = {module = math.huge, ideal = math.huge, zlib = math.huge}
      for run = 1, runs do
        -- Alternate which goes first, so neither always meets a warmer or colder machine.
        local order = run % 2 == 1 and {"module", "ideal"} or {"ideal", "module"}
        for _, who in ipairs(order) do
          best[who] = math.min(best[who], batch(op[who], n))
        end
        if run <= 2 then  -- zlib alone varies least; two batches do
          collectgarbage("collect")
          best.zlib = math.min(best.zlib, ideal.raw(op.name, op.input, op.out_len, n) / n)
        end
      end
      out:write(table.concat({host, op.name, corpus, size, #op.input, op.out_len,
                              string.format("%.9f", best.module), string.format("%.9f", best.ideal),
                              string.format("%.9f", best.zlib), n}, "\t"), "\n")
      out:flush()
      io.stderr:write(string.format("%-6s %-12s %-6s %9s  module/ideal %.3f\n", host, op.name,
                                    corpus, size, best.module / best.ideal))
    end
  end
end
out:close()
