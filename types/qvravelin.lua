---@meta qvravelin
-- Definitions for the Lua language server (LuaLS): what require("qvravelin") returns, which
-- is also the global zlib. Add this folder to "workspace.library" in .luarc.json.

---@alias qvravelin.message
---| "input data corrupted"              # damaged, cut or wrong-format data
---| "not in gzip format"                # gzuncompress: no gzip magic 1F 8B at the start
---| "preset dictionary required"        # uncompress: the stream needs a preset dictionary
---| "not enough memory"                 # zlib, the output buffer or the result string got no memory
---| "failed to allocate output buffer"  # compress: no output buffer; zlib was not called
---| "output buffer error"               # zlib could not fit or make progress
---| "input too large"                   # the input is 2 GiB or longer
---| "stream error"                      # zlib refused the stream
---| "incompatible zlib version"         # zlib refused to start a stream
---| "unknown error"                     # a status with no message of its own

---In-memory zlib compression. Every function takes one string (a number is taken in its
---string form) and returns two values: the result and its length in bytes, or nil and a
---message.
---@class qvravelin
---@field _COPYRIGHT string # the copyright notice
---@field _DESCRIPTION string # "Binding to the zlib library"
---@field _VERSION string # "Ravelin 1.0.0"
zlib = {}

---Compresses `data` into the zlib format (RFC 1950) at zlib's default level.
---@param data string|number
---@return string? compressed # the zlib stream, or nil on failure
---@return integer|qvravelin.message length # its length in bytes, or the message
---@nodiscard
function zlib.compress(data) end

---Decodes one zlib-format stream; bytes after its end are ignored. Fails unless the stream
---ends and its Adler-32 matches.
---@param data string|number
---@return string? decoded # the decoded bytes, or nil on failure
---@return integer|qvravelin.message length # their length in bytes, or the message
---@nodiscard
function zlib.uncompress(data) end

---Decodes the first gzip member (RFC 1952), for instance a .gz file's contents; fails unless
---its deflate data ends and its CRC-32 matches. Writes trace lines, each beginning "zlib: ",
---to standard output on every call.
---@param data string|number
---@return string? decoded # the decoded bytes, or nil on failure
---@return integer|qvravelin.message length # their length in bytes, or the message
---@nodiscard
function zlib.gzuncompress(data) end

return zlib
