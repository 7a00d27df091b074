# Fails, naming the whole path, when a target links (directly or through others) something its
# layer must not reach. Reads the graph that duelrun_write_link_graph writes at configure time:
#   cmake -DGRAPH=build/link_graph.txt -P cmake/check_link_graph.cmake
#
# A rule checks the targets of the folders CHECKED matches, except those EXEMPT matches (and
# those whose name EXEMPT_NAME matches), and
# forbids every target defined in a folder FORBIDDEN_FOLDER matches and every link whose name
# FORBIDDEN_NAME matches, unless ALLOWED_FOLDER matches its folder. A path stops at a target of
# a folder BARRIER_FOLDER matches (what that target links is its own business). Folders are
# relative to the source tree; "." is the top.
cmake_minimum_required(VERSION 3.25)

# The client side (everything a phone is, down to its links) reaches no service core, no store,
# no server and no hosting: the browser build is exactly the client side.
set(rule_1_checked ".*")
set(rule_1_exempt "^(server|in_process|hosting|sim|desktop|tests|bench|fuzz)(/|$)")
set(rule_1_forbidden_folder "^(server|in_process|hosting)(/|$)")
set(rule_1_forbidden_name "[Ss][Qq][Ll][Ii][Tt][Ee]|[Ll][Ii][Bb][Pp][Qq]|^pq$|[Hh][Ii][Rr][Ee][Dd][Ii][Ss]")
set(rule_1_why "client-side targets reach no service core, store, server or hosting")

# The shared wire types stand on nothing of the project but each other.
set(rule_2_checked "^protocol(/|$)")
set(rule_2_exempt "^$")
set(rule_2_forbidden_folder "^[^.]")
set(rule_2_forbidden_name "^$")
set(rule_2_why "protocol targets link only protocol targets")
set(rule_2_allowed_folder "^(protocol(/|$)|\\.$)")

# The harness library serves the harness, its tests and the benchmarks; the window does not link it.
set(rule_3_checked ".*")
set(rule_3_exempt "^(sim|tests|bench)(/|$)")
set(rule_3_forbidden_folder "^sim(/|$)")
set(rule_3_forbidden_name "^$")
set(rule_3_why "only the harness, tests and benchmarks link the harness library")

# libpq serves the daemon's PostgreSQL store: the window, the harness and the in-process
# services, which host the back-end on SQLite, never link it.
set(rule_4_checked ".*")
set(rule_4_exempt "^(server/backend|server/daemon|tests|bench)(/|$)")
set(rule_4_forbidden_folder "^$")
set(rule_4_forbidden_name "[Ll][Ii][Bb][Pp][Qq]|^pq$")
set(rule_4_why "only the daemon, its tests and benchmarks link libpq")

# The view is what any window or browser draws: it reaches no renderer, window system,
# font or sound library, and nothing of the window, the harness or the services it hosts.
set(rule_5_checked "^view(/|$)")
set(rule_5_exempt "^$")
set(rule_5_forbidden_folder "^(desktop|render|sim|server|in_process|wiring)(/|$)")
set(rule_5_forbidden_name "[Ii][Rr][Rr][Ll][Ii][Cc][Hh][Tt]|SDL|[Ff][Rr][Ee][Ee][Tt][Yy][Pp][Ee]|[Oo][Pp][Ee][Nn][Aa][Ll]|GL|EGL")
set(rule_5_why "the view links no renderer, window, font or sound library")

# The window and the harness host services only through the hosting library: past it, nothing
# they link reaches a core, a server or a store.
set(rule_6_checked "^(sim|desktop)(/|$)")
set(rule_6_exempt "^$")
set(rule_6_forbidden_folder "^(server|in_process)(/|$)")
set(rule_6_forbidden_name "[Ss][Qq][Ll][Ii][Tt][Ee]|[Ll][Ii][Bb][Pp][Qq]|^pq$|[Hh][Ii][Rr][Ee][Dd][Ii][Ss]")
set(rule_6_barrier_folder "^hosting(/|$)")
set(rule_6_why "the window and the harness reach the services only through the hosting library")

# The portable part of the client side is what a browser build compiles: it links no native link
# (ENet, cpp-httplib, libcurl). The native links are targets of their own, named for what they
# carry, behind the clients' interfaces.
set(rule_7_checked ".*")
set(rule_7_exempt "^(server|in_process|hosting|sim|desktop|tests|bench|fuzz)(/|$)")
set(rule_7_exempt_name "_(enet|http|httplib|curl|websocket)$|^duelrun_remote_wiring$|^duelrun_(desktop|window)_")
set(rule_7_forbidden_folder "^$")
set(rule_7_forbidden_name "[Ee][Nn][Ee][Tt]|[Hh][Tt][Tt][Pp][Ll][Ii][Bb]|[Cc][Uu][Rr][Ll]")
set(rule_7_why "the portable client side links no native link")

# The renderer is what the window and a browser build share: the view and GL ES alone.
set(rule_8_checked "^render(/|$)")
set(rule_8_exempt "^$")
set(rule_8_forbidden_folder "^(desktop|sound|sim|server|in_process|wiring|platform|content|script)(/|$)")
set(rule_8_forbidden_name "SDL|[Oo][Pp][Ee][Nn][Aa][Ll]|[Ii][Rr][Rr][Ll][Ii][Cc][Hh][Tt]|[Ff][Rr][Ee][Ee][Tt][Yy][Pp][Ee]")
set(rule_8_why "the renderer links the view and OpenGL ES alone")

# The sound player likewise: the view and OpenAL alone.
set(rule_9_checked "^sound(/|$)")
set(rule_9_exempt "^$")
set(rule_9_forbidden_folder "^(desktop|render|sim|server|in_process|wiring|platform|content|script)(/|$)")
set(rule_9_forbidden_name "SDL|GL|[Ii][Rr][Rr][Ll][Ii][Cc][Hh][Tt]|[Ff][Rr][Ee][Ee][Tt][Yy][Pp][Ee]")
set(rule_9_why "the sound player links the view and OpenAL alone")

set(rules 1 2 3 4 5 6 7 8 9)

if(NOT GRAPH OR NOT EXISTS "${GRAPH}")
  message(FATAL_ERROR "no link graph at \"${GRAPH}\" (configure the build first)")
endif()

file(STRINGS "${GRAPH}" rows)
set(targets "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 kind)
  list(GET fields 1 from)
  list(GET fields 2 value)
  string(MAKE_C_IDENTIFIER "${from}" key)
  if(kind STREQUAL "target")
    set(folder_${key} "${value}")
    list(APPEND targets "${from}")
  else()
    list(APPEND links_${key} "${value}")
  endif()
endforeach()
if(NOT targets)
  message(FATAL_ERROR "the link graph \"${GRAPH}\" names no targets")
endif()

function(_forbidden rule node out)
  string(MAKE_C_IDENTIFIER "${node}" key)
  set(hit FALSE)
  if(DEFINED folder_${key})
    if(folder_${key} MATCHES "${rule_${rule}_forbidden_folder}")
      set(hit TRUE)
      if(DEFINED rule_${rule}_allowed_folder AND folder_${key} MATCHES "${rule_${rule}_allowed_folder}")
        set(hit FALSE)
      endif()
    endif()
  elseif(node MATCHES "${rule_${rule}_forbidden_name}")
    set(hit TRUE)
  endif()
  set(${out} ${hit} PARENT_SCOPE)
endfunction()

# The shortest path from `source` to a node the rule forbids, as "a -> b -> c", or "".
function(_forbidden_path rule source out)
  set(queue "${source}")
  set(seen "${source}")
  while(queue)
    list(POP_FRONT queue node)
    string(MAKE_C_IDENTIFIER "${node}" key)
    if(NOT node STREQUAL source)
      _forbidden(${rule} "${node}" hit)
      if(hit)
        set(path "${node}")
        while(DEFINED parent_${key})
          set(node "${parent_${key}}")
          string(MAKE_C_IDENTIFIER "${node}" key)
          set(path "${node} -> ${path}")
        endwhile()
        set(${out} "${path}" PARENT_SCOPE)
        return()
      endif()
    endif()
    set(next_links "${links_${key}}")
    if(NOT node STREQUAL source AND DEFINED rule_${rule}_barrier_folder AND DEFINED folder_${key}
       AND folder_${key} MATCHES "${rule_${rule}_barrier_folder}")
      set(next_links "")
    endif()
    foreach(next IN LISTS next_links)
      if(NOT next IN_LIST seen)
        list(APPEND seen "${next}")
        list(APPEND queue "${next}")
        string(MAKE_C_IDENTIFIER "${next}" next_key)
        set(parent_${next_key} "${node}")
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
foreach(rule IN LISTS rules)
  foreach(target IN LISTS targets)
    string(MAKE_C_IDENTIFIER "${target}" key)
    set(folder "${folder_${key}}")
    if(NOT folder MATCHES "${rule_${rule}_checked}" OR folder MATCHES "${rule_${rule}_exempt}")
      continue()
    endif()
    if(DEFINED rule_${rule}_exempt_name AND target MATCHES "${rule_${rule}_exempt_name}")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    _forbidden_path(${rule} "${target}" path)
    if(path)
      # Sorted by the number of steps, so the edge to mend heads the list.
      string(REGEX MATCHALL " -> " steps "${path}")
      list(LENGTH steps length)
      string(LENGTH "000${length}" width)
      math(EXPR start "${width} - 3")
      string(SUBSTRING "000${length}" ${start} 3 padded)
      list(APPEND failures "${padded}|${rule_${rule}_why}: ${path}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(SORT failures)
  list(LENGTH failures count)
  set(report "")
  foreach(failure IN LISTS failures)
    string(REGEX REPLACE "^[0-9]+\\|" "" failure "${failure}")
    string(APPEND report "\n  ${failure}")
  endforeach()
  message(FATAL_ERROR "${count} forbidden link paths, shortest first:${report}")
endif()
message(STATUS "link graph: ${checked} target checks, no forbidden path")
