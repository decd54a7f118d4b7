local support = require("support")
local zlib = require("qvravelin")

local function corrupted(input)
  assert.same({ n = 2, nil, "input data corrupted" }, support.call(zlib.uncompress, input))
end

describe("zlib.uncompress", function()
  it("restores what compress made, with its length", function()
    local inputs = {
      "", "x", "hello\n", "\0", string.rep("\0", 1000), "a\0b\0\0c\0",
      support.random_bytes(100000, 3),
      string.rep("y", 4 * 1024 * 1024),
    }
    for _, s in ipairs(inputs) do
      assert.same({ n = 2, s, #s }, support.call(zlib.uncompress, zlib.compress(s)))
    end
  end)

  it("ignores bytes after the end of a complete stream", function()
    local z = zlib.compress("payload")
    assert.same({ n = 2, "payload", 7 }, support.call(zlib.uncompress, z .. "trailing garbage"))
    assert.same({ n = 2, "payload", 7 }, support.call(zlib.uncompress, z .. z))
  end)

  it("refuses a stream cut anywhere, the empty and one-byte inputs included", function()
    local z = zlib.compress("a short text that compresses to a few dozen bytes")
    for cut = 0, #z - 1 do corrupted(z:sub(1, cut)) end
  end)

  it("refuses a long stream cut inside the data or before its trailer", function()
    local z = zlib.compress(string.rep("many passes ", 200000))
    local quarter = math.floor(#z / 4)  -- an integer for string.sub from Lua 5.3 on
    for _, cut in ipairs({ 3, quarter, 2 * quarter, #z - 5, #z - 4, #z - 1 }) do corrupted(z:sub(1, cut)) end
  end)

  it("refuses a damaged header or trailer", function()
    local z = zlib.compress("header and trailer")
    local function with(i, byte) return z:sub(1, i - 1) .. string.char(byte) .. z:sub(i + 1) end
    corrupted(with(1, 0))                          -- first byte 00
    corrupted(with(2, z:byte(2) + 1))              -- header check no longer divides by 31
    corrupted(with(1, 0x7f))                       -- window larger than 32 KiB
    corrupted(with(#z, (z:byte(#z) + 1) % 256))    -- Adler-32 altered
    corrupted(12)                                  -- "12" is not a zlib header
  end)

  it("names a stream that asks for a preset dictionary", function()
    assert.same({ n = 2, nil, "preset dictionary required" },
      support.call(zlib.uncompress, support.fixture("zlib/dictionary.zz")))
  end)

  it("decodes the streams of other producers at every level, window and strategy", function()
    local plain = support.fixture("plain.txt")
    local names = support.fixtures_in("zlib")
    assert.is_true(#names > 70)
    for _, name in ipairs(names) do
      if name ~= "zlib/dictionary.zz" then
        local r = support.call(zlib.uncompress, support.fixture(name))
        assert.equal(2, r.n)
        assert.equal(#plain, r[2], name)
        assert.equal(plain, r[1], name)
      end
    end
  end)
end)
