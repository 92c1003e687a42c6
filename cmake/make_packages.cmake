# Makes the player's zips (run with cmake -P):
#   Ruskelt-VERSION.zip: Ruskelt.asi, Ruskelt-README.txt, rskt/README.txt and
#     rskt/test.wav (the start-up chime), laid out as they go into the game folder;
#   Ruskelt-demo-pack-VERSION.zip: what `ruskelt-sim make-demo-pack` makes,
#     and its notes, Ruskelt-demo-pack-README.txt;
#   both with Ruskelt-Studio.html (STUDIO), when given.
# The sounds come from the native ruskelt-sim (SIM). Text files get CR LF.
# -DSIM=... -DVERSION=... -DSOURCE=<repository> -DOUT=<folder>
# [-DASI=<Ruskelt.asi>]: without it only the demo pack's zip is made.
# [-DSTUDIO=<Ruskelt-Studio.html>]: the web build's page.
cmake_policy(VERSION 3.25)
foreach(var SIM VERSION SOURCE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_packages.cmake: -D${var}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${SIM}")
  message(FATAL_ERROR "make_packages.cmake: ${SIM} is missing: the zips' sounds are made by the Linux build's "
                      "ruskelt-sim (run scripts/build.sh first, or set RUSKELT_NATIVE_SIM)")
endif()

set(stage "${OUT}/package")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")

execute_process(COMMAND "${SIM}" make-demo-pack "${stage}/demo" --model 411
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_packages.cmake: ruskelt-sim make-demo-pack failed (${status}): ${error}")
endif()

# A text file for the player: @VERSION@ filled in, LF -> CR LF.
function(copy_text from to)
  file(READ "${from}" text)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

function(zip name dir)
  file(REMOVE "${OUT}/${name}")
  file(GLOB entries RELATIVE "${dir}" "${dir}/*")
  list(SORT entries)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}/${name}" --format=zip --mtime=2000-01-01 ${entries}
                  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_packages.cmake: cannot write ${OUT}/${name}")
  endif()
  message(STATUS "${OUT}/${name}")
endfunction()

if(DEFINED STUDIO)
  if(NOT EXISTS "${STUDIO}")
    message(FATAL_ERROR "make_packages.cmake: ${STUDIO} is missing: the zips' Ruskelt-Studio.html is made by the "
                        "web build (cmake --preset web && cmake --build --preset web), or set RUSKELT_STUDIO_PAGE")
  endif()
  file(COPY_FILE "${STUDIO}" "${stage}/demo/Ruskelt-Studio.html")
endif()
copy_text("${SOURCE}/src/platform/win32/package/demo-pack-README.txt" "${stage}/demo/Ruskelt-demo-pack-README.txt")
zip("Ruskelt-demo-pack-${VERSION}.zip" "${stage}/demo")

if(DEFINED ASI)
  set(player "${stage}/player")
  file(MAKE_DIRECTORY "${player}/rskt")
  file(COPY_FILE "${ASI}" "${player}/Ruskelt.asi")
  file(COPY_FILE "${stage}/demo/rskt/test.wav" "${player}/rskt/test.wav")
  copy_text("${SOURCE}/src/platform/win32/package/Ruskelt-README.txt" "${player}/Ruskelt-README.txt")
  copy_text("${SOURCE}/src/platform/win32/package/rskt-README.txt" "${player}/rskt/README.txt")
  if(DEFINED STUDIO)
    file(COPY_FILE "${STUDIO}" "${player}/Ruskelt-Studio.html")
  endif()
  zip("Ruskelt-${VERSION}.zip" "${player}")
endif()
