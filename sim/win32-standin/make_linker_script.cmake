# Writes the stand-in's linker script: ld's own default script for PE
# executables, with one section added in front of .text. The section,
# .gamemem, covers the game's address range from 0x401000 up to 0xD00000,
# uninitialised (it takes no room in the file); .text starts after it.
#
# Usage: cmake -DLD=<ld> -DOUT=<script> -P make_linker_script.cmake
execute_process(COMMAND ${LD} --verbose OUTPUT_VARIABLE verbose RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${LD} --verbose failed")
endif()
# The script is what ld prints between its two lines of '=' signs.
string(REGEX MATCH "\n=+\n(.*)\n=+\n" found "${verbose}")
if(NOT found)
  message(FATAL_ERROR "no default linker script in the output of ${LD} --verbose")
endif()
set(script "${CMAKE_MATCH_1}")
string(REGEX MATCH "\n  \\.text[ \t]+[^\n]*:\n" text_line "${script}")
if(NOT text_line)
  message(FATAL_ERROR "the default linker script has no .text line where expected")
endif()
set(game_sections "
  /* The game's image: 0x401000 .. 0xD00000, reserved, not stored in the file. */
  .gamemem __image_base__ + 0x1000 :
  {
    . = . + 0x8FF000;
  }
  .text __image_base__ + 0x900000 :
")
string(REPLACE "${text_line}" "${game_sections}" script "${script}")
file(WRITE ${OUT} "/* Generated from the output of ld --verbose by make_linker_script.cmake. */\n${script}\n")
