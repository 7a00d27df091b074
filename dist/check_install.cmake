# Installs a build into a staging directory and checks what lands where:
#   cmake -DBUILD_DIR=build -DSTAGE=DIR -DWITH_WINDOW=1 -DUNIT_DIR=lib/systemd/system -P dist/check_install.cmake
# First as a package would (DESTDIR, prefix /usr): exactly the expected files (the browser build
# too when WEB_SITE holds one), programs that run,
# a unit and a desktop entry that name them. Then, where systemd-analyze exists, the unit
# installed under a real prefix (so that the program it starts exists) must verify silently.
cmake_minimum_required(VERSION 3.25)

set(faults "")
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}/destdir")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
set(root "${STAGE}/destdir/usr")

set(expected bin/duelrun-server bin/duelrun-sim ${UNIT_DIR}/duelrun-server.service share/doc/duelrun/server.env.example)
set(programs duelrun-server duelrun-sim)
if(WITH_WINDOW)
  list(APPEND expected bin/duelrun share/applications/duelrun.desktop share/icons/hicolor/scalable/apps/duelrun.svg)
  list(APPEND programs duelrun)
endif()
if(WEB_SITE AND EXISTS "${WEB_SITE}/index.html")
  file(GLOB site RELATIVE "${WEB_SITE}" "${WEB_SITE}/*")
  foreach(f IN LISTS site)
    list(APPEND expected "${WEB_DIR}/${f}")
  endforeach()
endif()
file(GLOB_RECURSE installed RELATIVE "${root}" "${root}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  fault("installed files differ:\n  expected ${expected}\n  installed ${installed}")
endif()

foreach(program IN LISTS programs)
  execute_process(COMMAND "${root}/bin/${program}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
  if(rc OR NOT out MATCHES "^${program} ")
    fault("bin/${program} --version answered ${rc}: ${out}")
  endif()
endforeach()

file(READ "${root}/${UNIT_DIR}/duelrun-server.service" unit)
foreach(line "ExecStart=/usr/bin/duelrun-server --data \${STATE_DIRECTORY}" "DynamicUser=yes"
             "StateDirectory=duelrun" "Restart=on-failure" "EnvironmentFile=-/etc/duelrun/server.env"
             "KillSignal=SIGTERM")
  string(FIND "${unit}" "\n${line}\n" at)
  if(at EQUAL -1)
    fault("the unit lacks the line \"${line}\"")
  endif()
endforeach()

if(WITH_WINDOW)
  file(READ "${root}/share/applications/duelrun.desktop" entry)
  foreach(line "[Desktop Entry]" "Type=Application" "Exec=duelrun" "Icon=duelrun")
    string(FIND "${entry}" "${line}\n" at)
    if(at EQUAL -1)
      fault("the desktop entry lacks the line \"${line}\"")
    endif()
  endforeach()
  file(READ "${root}/share/icons/hicolor/scalable/apps/duelrun.svg" icon LIMIT 200)
  if(NOT icon MATCHES "^<svg ")
    fault("the icon is no SVG")
  endif()
endif()

find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  unset(ENV{DESTDIR})
  set(prefix "${STAGE}/prefix")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "cmake --install --prefix ${prefix} failed: ${err}")
  endif()
  execute_process(COMMAND "${SYSTEMD_ANALYZE}" verify "${prefix}/${UNIT_DIR}/duelrun-server.service"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc OR NOT "${out}${err}" STREQUAL "")
    fault("systemd-analyze verify (${rc}): ${out}${err}")
  endif()
else()
  message(STATUS "systemd-analyze not found: the unit is not verified")
endif()

file(REMOVE_RECURSE "${STAGE}")
if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${count} fault(s):\n${text}")
endif()
message(STATUS "install layout: as expected")
