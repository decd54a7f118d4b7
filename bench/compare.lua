-- uncompress (or gzuncompress) of two builds of the module in one process, in alternating
-- batches, over the benchmark's inputs: bench/compare.sh runs it once per host.
--   compare.lua CORPUS_DIR OUT.tsv "CORPORA" "SIZES" RUNS BEFORE.so AFTER.so [OPERATION]
-- gzuncompress's trace goes to standard output; send it to /dev/null.
-- Appends "host corpus size before_seconds after_seconds" per input to OUT.tsv; each time is the
-- best of RUNS batches of about 50 ms, CPU time per call.
local dir, out_path, corpora, sizes, runs, before_path, after_path, operation = ...
runs = tonumber(runs)
operation = operation or "uncompress"
local ext = operation == "gzuncompress" and ".gz" or ".z"
local host = (jit and "luajit") or ("lua" .. _VERSION:match("%d+%.%d+"))

local function load(path)
  package.loaded.zlib, _G.zlib = nil, nil
  return assert(package.loadlib(path, "luaopen_qvravelin"))()
end
local before, after = load(before_path), load(after_path)
before, after = {decode = before[operation]}, {decode = after[operation]}

local function words(s)
  local t = {}
  for w in s:gmatch("%S+") do t[#t + 1] = w end
  return t
end

local function batch(f, data, n)
  collectgarbage("collect")
  local start = os.clock()
  for _ = 1, n do f(data) end
  return (os.clock() - start) / n
end

local out = assert(io.open(out_path, "a"))
for _, corpus in ipairs(words(corpora)) do
  for _, size in ipairs(words(sizes)) do
    local f = assert(io.open(dir .. "/" .. corpus .. "-" .. size .. ext, "rb"))
    local data = f:read("*a")
    f:close()
    local want = after.decode(data)
    assert(before.decode(data) == want and #want == tonumber(size), corpus .. " " .. size)
    local n = 1
    while batch(after.decode, data, n) * n < 0.05 and n < 2 ^ 20 do n = n * 2 end
    local best = {math.huge, math.huge}
    for run = 1, runs do
      local order = run % 2 == 1 and {1, 2} or {2, 1}
      for _, who in ipairs(order) do
        local f = who == 1 and before.decode or after.decode
        best[who] = math.min(best[who], batch(f, data, n))
      end
    end
    out:write(string.format("%s\t%s\t%s\t%.9f\t%.9f\n", host, corpus, size, best[1], best[2]))
    out:flush()
    io.stderr:write(string.format("%-6s %-6s %9s  before %.1f us  after %.1f us  %.2fx\n", host,
                                  corpus, size, best[1] * 1e6, best[2] * 1e6, best[1] / best[2]))
  end
end
out:close()
