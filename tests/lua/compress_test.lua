local support = require("support")
local zlib = require("qvravelin")

describe("zlib.compress", function()
  it("turns the empty string into the eight-byte stream", function()
    local r = support.call(zlib.compress, "")
    assert.same({ n = 2, "\120\156\3\0\0\0\0\1", 8 }, r)
  end)

  it("returns a zlib stream at the default level and its length", function()
    local inputs = { "a", "hello\n", string.rep("abc", 1000), "a\0b\0\0c\0", support.random_bytes(1000) }
    for _, s in ipairs(inputs) do
      local r = support.call(zlib.compress, s)
      assert.equal(2, r.n)
      assert.equal("string", type(r[1]))
      assert.equal(#r[1], r[2])
      assert.equal("\120\156", r[1]:sub(1, 2))
      assert.equal(s, (zlib.uncompress(r[1])))
    end
  end)

  it("takes the length of the input from Lua, not from a terminator", function()
    local with_zeros = "before\0after\0"
    assert.not_equal(zlib.compress("before"), zlib.compress(with_zeros))
    assert.equal(with_zeros, (zlib.uncompress(zlib.compress(with_zeros))))
  end)

  it("compresses the string form of a number, as the running Lua writes it", function()
    assert.equal(zlib.compress("12"), zlib.compress(12))
    -- 3.0 is "3" before Lua 5.3 and "3.0" from there on
    for _, v in ipairs({ -7, 1.5, 3.0, -0.0, 0.1, 2 ^ 53, 1e100 }) do
      assert.equal(tostring(v), (zlib.uncompress(zlib.compress(v))))
    end
  end)

  it("makes random bytes slightly longer, within a tenth more plus twelve", function()
    local s = support.random_bytes(100000, 7)
    local z, n = zlib.compress(s)
    assert.equal(#z, n)
    assert.is_true(n > #s and n <= #s + #s / 10 + 12, n)
  end)
end)
