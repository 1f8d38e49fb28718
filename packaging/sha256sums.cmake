# cmake "-DFILES=NAME=PATH;..." -DOUT=FILE -P sha256sums.cmake
# Writes FILE in the form sha256sum -c reads: "<hash>  NAME" per line.
set(text "")
foreach(entry ${FILES})
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 path)
  file(SHA256 "${path}" hash)
  string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE "${OUT}" "${text}")
