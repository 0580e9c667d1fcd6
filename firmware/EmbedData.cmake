# Turns one data file into a C++ source holding its bytes and a header declaring them, so the
# program carries the file and reads nothing from disk.
#   cmake -DINPUT=<file> -DNAME=<identifier> -DTYPE=<uint8|char> -DOUTPUT_DIR=<dir> -P EmbedData.cmake
# TYPE char is for plain ASCII text; a byte at or above 0x80 stops the build.
foreach(var INPUT NAME TYPE OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedData.cmake: ${var} not set")
  endif()
endforeach()

get_filename_component(source_name "${INPUT}" NAME)
file(SIZE "${INPUT}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "EmbedData.cmake: ${INPUT} is empty")
endif()
file(READ "${INPUT}" hex HEX)

if(TYPE STREQUAL "char")
  set(element "char")
  # Any even-positioned hex digit 8..f is a byte outside ASCII.
  string(REGEX MATCH "^(..)*[89a-f]" high "${hex}")
  if(high)
    message(FATAL_ERROR "EmbedData.cmake: ${INPUT} is not plain ASCII")
  endif()
elseif(TYPE STREQUAL "uint8")
  set(element "std::uint8_t")
else()
  message(FATAL_ERROR "EmbedData.cmake: unknown TYPE ${TYPE}")
endif()

# Sixteen bytes a line; one regular-expression pass each keeps this quick for large files.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" body "${body}")

file(WRITE "${OUTPUT_DIR}/${NAME}.h.tmp"
"// Generated from ${source_name}; do not edit.
#pragma once

#include <cstdint>

namespace embedded {
inline constexpr std::uint32_t ${NAME}Length = ${size};
extern const ${element} ${NAME}[${NAME}Length];
} // namespace embedded
")
file(WRITE "${OUTPUT_DIR}/${NAME}.cpp.tmp"
"// Generated from ${source_name}; do not edit.
#include \"${NAME}.h\"

namespace embedded {
const ${element} ${NAME}[${NAME}Length] = {
${body}
};
} // namespace embedded
")
# Only touch the outputs when they change, so an unchanged file does not rebuild.
file(COPY_FILE "${OUTPUT_DIR}/${NAME}.h.tmp" "${OUTPUT_DIR}/${NAME}.h" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUTPUT_DIR}/${NAME}.cpp.tmp" "${OUTPUT_DIR}/${NAME}.cpp" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT_DIR}/${NAME}.h.tmp" "${OUTPUT_DIR}/${NAME}.cpp.tmp")
