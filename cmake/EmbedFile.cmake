# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script: writes OUTPUT, a C++ file holding INPUT's bytes.
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")
  set(count 1)
else()
  set(count ${size})
endif()
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {
const unsigned char data[${count}] = {
${bytes}
};
} // namespace

std::span<const std::byte> ${FUNCTION}()
{
    return {reinterpret_cast<const std::byte*>(data), ${size}};
}

} // namespace ${NAMESPACE}
")
