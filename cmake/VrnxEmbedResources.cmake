# cmake -DRES=<file.res> -DOUT=<file.cpp> -DPREFIX=<prefix> -P VrnxEmbedResources.cmake
# Turns a compiled .res file into C++ source: the bytes, their size, and a
# static initializer that registers them for the module the object ends up in.
file(READ ${RES} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes to a line keeps the generated file readable in a debugger.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUT} "// Generated from the compiled resource script; do not edit.
#include <cstddef>

extern \"C\" void PlatformRegisterResources(const void* moduleAddress, const unsigned char* data,
                                          std::size_t size);

extern \"C\" const unsigned char ${PREFIX}ResourceData[] = {
  ${bytes}0x00};
extern \"C\" const std::size_t ${PREFIX}ResourceSize = ${size};

namespace {
struct RegisterResources {
  RegisterResources() {
    PlatformRegisterResources(${PREFIX}ResourceData, ${PREFIX}ResourceData, ${PREFIX}ResourceSize);
  }
} registerResources;
}  // namespace
")
