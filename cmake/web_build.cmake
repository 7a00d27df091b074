# The browser build, configured by scripts/build-web.sh with Debian's emscripten: the client
# side's portable part (engine, protocol, the game folders, content, script, the view) and the
# web platform layer in web/. Nothing of the host side, no transport but the browser's.

# Header-only libraries from the host's /usr/include, reached through links to them alone so
# that the host's C library headers stay out of the way of emscripten's.
set(DUELRUN_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${DUELRUN_HOST_HEADERS})
foreach(entry nlohmann msgpack msgpack.hpp stb)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing (scripts/install-deps.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${DUELRUN_HOST_HEADERS}/${entry} SYMBOLIC)
endforeach()
include_directories(SYSTEM ${DUELRUN_HOST_HEADERS})

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
# No threads: shared memory would need a cross-origin isolated page, and the game needs none.
add_library(Threads::Threads INTERFACE IMPORTED)

configure_file(${CMAKE_SOURCE_DIR}/cmake/duelrun_version.h.in ${PROJECT_BINARY_DIR}/generated/duelrun_version.h @ONLY)
add_library(duelrun_version INTERFACE)
target_include_directories(duelrun_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

add_compile_options(-fwasm-exceptions)
# libc++ 13 reaches coroutines only through <experimental/coroutine> (platform/engine/std_compat.h),
# clang 14 takes a routine that starts itself again after an await for endless recursion, and
# knows no g++-only warning that a pragma silences.
target_compile_options(duelrun_warnings INTERFACE -Wno-deprecated-experimental-coroutine -Wno-infinite-recursion
  -Wno-unknown-warning-option)
add_link_options(-fwasm-exceptions)

add_subdirectory(protocol)
add_subdirectory(platform/engine)
add_subdirectory(game)
add_subdirectory(account)
add_subdirectory(platform/ads)
add_subdirectory(platform/web)
add_subdirectory(audio_ads)
add_subdirectory(runner)
add_subdirectory(net)
add_subdirectory(race)
add_subdirectory(menus)
add_subdirectory(friends)
add_subdirectory(content)
add_subdirectory(script)
add_subdirectory(view)
add_subdirectory(render)
add_subdirectory(sound)
add_subdirectory(platform/backend)
add_subdirectory(platform/link)
add_subdirectory(platform/room)
add_subdirectory(platform/chat)
add_subdirectory(wiring)
add_subdirectory(web)
