local support = require("support")
local zlib = require("qvravelin")

-- The language server definitions in types/ must describe the table the module registers.
describe("the editor definitions", function()
  local text = support.source("types/qvravelin.lua")

  it("declare every function and field of zlib, and nothing else", function()
    local declared, registered = {}, {}
    for name in text:gmatch("\nfunction zlib%.([%w_]+)%(") do declared[#declared + 1] = name .. "()" end
    for name in text:gmatch("\n%-%-%-@field ([%w_]+) string") do declared[#declared + 1] = name end
    for k, v in pairs(zlib) do registered[#registered + 1] = type(v) == "function" and k .. "()" or k end
    table.sort(declared)
    table.sort(registered)
    assert.same(registered, declared)
  end)

  it("quote the description and version the module gives", function()
    assert.truthy(text:find('@field _DESCRIPTION string # "' .. zlib._DESCRIPTION .. '"', 1, true))
    assert.truthy(text:find('@field _VERSION string # "' .. zlib._VERSION .. '"', 1, true))
  end)
end)
