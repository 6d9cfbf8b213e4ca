# Writes a particle description with its texture embedded, the way particle editors store it:
# the PNG gzip-compressed, then base64-encoded, in place of @TEXTURE_IMAGE_DATA@.
# cmake -DTEMPLATE=x.plist.in -DTEXTURE=x.png -DOUT=x.plist -DGZIP=gzip -DBASE64=base64 -P embed_texture.cmake
foreach(var TEMPLATE TEXTURE OUT GZIP BASE64)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_texture.cmake: ${var} is not set")
  endif()
endforeach()

# -n leaves the name and time out of the gzip header, so the output only changes with the picture.
execute_process(
  COMMAND "${GZIP}" -9 -n -c "${TEXTURE}"
  COMMAND "${BASE64}" -w 0
  OUTPUT_VARIABLE data
  RESULT_VARIABLE results
  COMMAND_ERROR_IS_FATAL ANY)
string(STRIP "${data}" data)
if(data STREQUAL "")
  message(FATAL_ERROR "embed_texture.cmake: no data from ${TEXTURE}")
endif()

file(READ "${TEMPLATE}" text)
string(FIND "${text}" "@TEXTURE_IMAGE_DATA@" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no @TEXTURE_IMAGE_DATA@ to fill")
endif()
string(REPLACE "@TEXTURE_IMAGE_DATA@" "${data}" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
