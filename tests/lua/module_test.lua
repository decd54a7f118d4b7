local support = require("support")

describe("loading qvravelin", function()
  it("returns the global zlib table with its functions and information fields", function()
    local out = support.run_child([[
      local m = require("qvravelin")
      local keys = {}
      for k, v in pairs(zlib) do keys[#keys + 1] = k .. ":" .. type(v) end
      table.sort(keys)
      print(m == zlib, package.loaded.zlib == zlib, table.concat(keys, " "))
      print(zlib._DESCRIPTION)
      print(zlib._VERSION)
      print(zlib._COPYRIGHT)
    ]])
    local first, description, version, copyright = out:match("^(.-)\n(.-)\n(.-)\n(.-)\n$")
    assert.equal("true\ttrue\t_COPYRIGHT:string _DESCRIPTION:string _VERSION:string "
      .. "compress:function gzuncompress:function uncompress:function", first)
    assert.equal("Binding to the zlib library", description)
    assert.equal("Ravelin 1.0.0", version)
    assert.truthy(copyright:match("^Copyright .*%S$"), out)
  end)

  it("registers into the same table when loaded again", function()
    local out = support.run_child([[
      local first = require("qvravelin")
      package.loaded.qvravelin = nil
      local second = require("qvravelin")
      print(first == second, second == zlib, second.compress == first.compress)
    ]])
    assert.equal("true\ttrue\ttrue\n", out)
  end)

  it("fills a zlib table the host already keeps in package.loaded", function()
    local out = support.run_child([[
      local mine = { own = 1 }
      package.loaded.zlib = mine
      local m = require("qvravelin")
      print(m == mine, m.own, type(m.compress), m._VERSION)
    ]])
    assert.equal("true\t1\tfunction\tRavelin 1.0.0\n", out)
  end)

  it("raises Lua 5.1's error when the global zlib is not a table", function()
    local out = support.run_child([[
      zlib = 42
      local ok, err = pcall(require, "qvravelin")
      print(ok, err, zlib, package.loaded.zlib)
    ]])
    assert.equal("false\tname conflict for module 'zlib'\t42\tnil\n", out)
  end)

  -- The C++ host runs the same fixture on every Lua it links; here it runs under LuaJIT too,
  -- whose luaL_register is its own.
  it("loads under globals whose reads raise and whose writes are recorded", function()
    local out = support.run_child("print(dofile(" .. string.format("%q", support.fixtures_dir ..
                                  "/guarded_globals.lua") .. "))")
    assert.equal("zlib\ttrue\ttrue\n", out)
  end)

  it("fills a global zlib table when package.loaded holds none, and records it there", function()
    local out = support.run_child([[
      local mine = { own = 1 }
      zlib = mine
      package.loaded.zlib = "not a table"
      local m = require("qvravelin")
      print(m == mine, zlib == mine, package.loaded.zlib == mine, m.own, type(m.compress))
    ]])
    assert.equal("true\ttrue\ttrue\t1\tfunction\n", out)
  end)
end)

describe("the length every function returns", function()
  local zlib = require("qvravelin")

  -- Lua 5.3 and later tell integers from floats: a length of 6 must not print as 6.0.
  it("is a whole number, an integer where Lua has them", function()
    local packed = zlib.compress("hello\n")
    local lengths = {
      select(2, zlib.compress("hello\n")),
      select(2, zlib.uncompress(packed)),
      support.gzuncompress_each({ support.fixture("gzip/hello.gz") })[1].result[2],
    }
    for i, n in ipairs(lengths) do
      assert.equal(math.type and "integer" or "number", math.type and math.type(n) or type(n), i)
    end
    assert.equal(tostring(#packed), tostring(lengths[1]))
    assert.equal("6", tostring(lengths[2]))
    assert.equal("6", tostring(lengths[3]))
  end)
end)

describe("argument 1 of every function", function()
  local zlib = require("qvravelin")
  local bad = { { "nil", nil }, { "table", {} }, { "boolean", true }, { "function", print } }
  -- Called by their field names and not as tail calls, so the message can name them.
  local calls = {
    compress = function(...) local r = zlib.compress(...) return r end,
    uncompress = function(...) local r = zlib.uncompress(...) return r end,
    gzuncompress = function(...) local r = zlib.gzuncompress(...) return r end,
  }

  -- The check comes first, so gzuncompress traces nothing here.
  for _, name in ipairs({ "compress", "uncompress", "gzuncompress" }) do
    it("of " .. name .. " must be a string or a number", function()
      for _, case in ipairs(bad) do
        local ok, err = pcall(calls[name], case[2])
        assert.is_false(ok)
        assert.equal(string.format("bad argument #1 to '%s' (string expected, got %s)",
          name, case[1]), err:match("bad argument.*$"))
      end
      local ok, err = pcall(calls[name])
      assert.is_false(ok)
      assert.truthy(err:find("string expected, got no value", 1, true), err)
    end)
  end
end)
