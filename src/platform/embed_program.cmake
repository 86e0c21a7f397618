# Writes the bytes of the file PROGRAM into the C++ source OUTPUT as the array NAME (and
# NAME_size), in namespace vx.
file(READ "${PROGRAM}" bytes HEX)
string(LENGTH "${bytes}" digits)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new" "// Made by embed_program.cmake from ${PROGRAM}.\n#include <cstddef>\n\nnamespace vx {\n\n"
  "extern const unsigned char ${NAME}[] = {\n${bytes}\n};\n"
  "extern const std::size_t ${NAME}_size = sizeof ${NAME};\n\n}  // namespace vx\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
