# Compiles the renderer, the sound player and the parts of the view they draw with em++ and
# links them into a WebGL 2 program, as a browser build would (no GL emulation, no ports):
#   cmake -DEMXX=em++ -DSOURCE_DIR=. -DGENERATED=build/render/generated -DWORK=DIR -DSOURCES="a.cpp;b.cpp" -P cmake/check_emscripten.cmake
# Every source is relative to SOURCE_DIR; stb's headers come from the system's stb folder.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/include/stb")
file(COPY /usr/include/stb/stb_truetype.h DESTINATION "${WORK}/include/stb")
string(REPLACE "," ";" SOURCES "${SOURCES}")
set(flags -std=c++17 -O1 -Wall -Wextra -Werror "-I${SOURCE_DIR}" "-I${GENERATED}" -isystem "${WORK}/include")
set(objects "")
foreach(source IN LISTS SOURCES)
  string(MAKE_C_IDENTIFIER "${source}" name)
  set(object "${WORK}/${name}.o")
  execute_process(COMMAND "${EMXX}" ${flags} -c "${SOURCE_DIR}/${source}" -o "${object}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "em++ cannot compile ${source}:\n${out}")
  endif()
  list(APPEND objects "${object}")
endforeach()
execute_process(COMMAND "${EMXX}" ${objects} -sUSE_WEBGL2=1 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -lopenal
                        -o "${WORK}/render.js" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "em++ cannot link the renderer for WebGL 2:\n${out}")
endif()
list(LENGTH objects n)
message(STATUS "em++: ${n} sources compiled and linked for WebGL 2")
