local support = require("support")

local plain = support.fixture("plain.txt")
local each = support.gzuncompress_each
local last_line = "zlib: inflate -3, inflate end 0"

-- The trace of a member that decoded: pass lines with status 0, the last with 1 and the
-- whole length, then the stored CRC-32 and the last line. Returns the getLong line.
local function assert_decoded_trace(trace, length, name)
  assert.is_true(#trace >= 3, name)
  for k = 1, #trace - 2 do
    local total, status = trace[k]:match("^zlib: inflate total out: (%d+) %((%d)%)$")
    assert.equal(k == #trace - 2 and "1" or "0", status, name .. ": " .. trace[k])
    if k == #trace - 2 then assert.equal(tostring(length), total, name) end
  end
  assert.truthy(trace[#trace - 1]:match("^zlib: getLong%(%) == %x%x%x%x+ %(0%)$"), name)
  assert.equal("zlib: inflate 0, inflate end 0", trace[#trace], name)
  return trace[#trace - 1]
end

describe("zlib.gzuncompress", function()
  it("decodes the hello member in one pass and three trace lines", function()
    local r = each({ support.fixture("gzip/hello.gz") })[1]
    assert.same({ n = 2, "hello\n", 6 }, r.result)
    assert.same({
      "zlib: inflate total out: 6 (1)",
      "zlib: getLong() == 363a3020 (0)",
      "zlib: inflate 0, inflate end 0",
    }, r.trace)
  end)

  it("decodes members of gzip, pigz, Python and every mix of optional header fields", function()
    local special = { hello = true, zeros = true, ["two-members"] = true, damaged = true }
    local names, inputs = {}, {}
    for _, name in ipairs(support.fixtures_in("gzip")) do
      if not special[name:match("gzip/(.*)%.gz$")] then
        names[#names + 1] = name
        inputs[#inputs + 1] = support.fixture(name)
      end
    end
    assert.is_true(#names >= 22)
    local crc_line
    for i, r in ipairs(each(inputs)) do
      assert.same({ n = 2, plain, #plain }, r.result, names[i])
      local line = assert_decoded_trace(r.trace, #plain, names[i])
      crc_line = crc_line or line
      assert.equal(crc_line, line, names[i])
    end
  end)

  it("grows its output pass by pass for a highly compressible member", function()
    local r = each({ support.fixture("gzip/zeros.gz") })[1]
    assert.same({ n = 2, string.rep("\0", 1048576), 1048576 }, r.result)
    assert.is_true(#r.trace > 100, #r.trace)
    assert_decoded_trace(r.trace, 1048576, "zeros")
  end)

  it("reads only the first member and ignores what follows its CRC-32", function()
    local hello = support.fixture("gzip/hello.gz")
    local results = each({
      support.fixture("gzip/two-members.gz"),
      hello .. "\0\0\0\0\0\0\0\0",
      hello .. "not gzip",
      support.fixture("gzip/wrong-isize.gz"),
    })
    assert.same({ n = 2, plain, #plain }, results[1].result)
    assert.same({ n = 2, "hello\n", 6 }, results[2].result)
    assert.same({ n = 2, "hello\n", 6 }, results[3].result)
    assert.same({ n = 2, plain, #plain }, results[4].result)
  end)

  it("refuses a damaged member, tracing the CRC-32 it computed or zlib's failure", function()
    local hello = support.fixture("gzip/hello.gz")
    local flipped = hello:sub(1, 18) .. string.char(hello:byte(19) + 1) .. hello:sub(20)
    local results = each({ support.fixture("gzip/damaged.gz"), flipped })
    for _, r in ipairs(results) do
      assert.same({ n = 2, nil, "input data corrupted" }, r.result)
      assert.equal(last_line, r.trace[#r.trace])
    end
    assert.same({
      "zlib: inflate total out: 6 (1)",
      "zlib: getLong() == 363a3021 (0)",
      "zlib: crc32 check failed (363a3020)",
      last_line,
    }, results[2].trace)
  end)

  it("refuses every cut of a member up to its CRC-32; ISIZE is never read", function()
    local hello = support.fixture("gzip/hello.gz")
    local cuts = {}
    for cut = 0, #hello - 1 do cuts[cut + 1] = hello:sub(1, cut) end
    for i, r in ipairs(each(cuts)) do
      local cut = i - 1
      if cut >= 22 then
        assert.same({ n = 2, "hello\n", 6 }, r.result, "cut at " .. cut)
      else
        local message = cut < 2 and "not in gzip format" or "input data corrupted"
        assert.same({ n = 2, nil, message }, r.result, "cut at " .. cut)
      end
      if cut >= 10 and cut < 22 then
        assert.equal(last_line, r.trace[#r.trace], "cut at " .. cut)
        -- a getLong line only once the deflate data is whole
        local read_crc = r.trace[#r.trace - 2] and r.trace[#r.trace - 2]:match("^zlib: getLong")
        assert.equal(cut >= 18, read_crc ~= nil, "cut at " .. cut)
      end
    end
  end)

  it("refuses what is no gzip member, and a header it cannot read", function()
    local results = each({ "", "\31", require("qvravelin").compress("data"), plain,
      "\31\139\7\0\0\0\0\0\0\3", "\31\139\8\32\0\0\0\0\0\3" })
    local expected = {
      { "not in gzip format", -1 }, { "not in gzip format", -1 }, { "not in gzip format", -1 },
      { "not in gzip format", -1 }, { "input data corrupted", -3 }, { "input data corrupted", -3 },
    }
    for i, r in ipairs(results) do
      assert.same({ n = 2, nil, expected[i][1] }, r.result, i)
      assert.same({ "zlib: check_header() failed: " .. expected[i][2] }, r.trace, i)
    end
  end)

  it("returns its results when standard output is closed, full or a file", function()
    local hello = support.fixture("gzip/hello.gz")
    for _, redirect in ipairs({ " >&-", " >/dev/full", " >/dev/null" }) do
      local results = each({ hello, hello:sub(1, 15) }, redirect)
      assert.same({ n = 2, "hello\n", 6 }, results[1].result, redirect)
      assert.same({ n = 2, nil, "input data corrupted" }, results[2].result, redirect)
    end
  end)
end)
