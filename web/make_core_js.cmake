# ruskelt-core.js: the emscripten glue, the WebAssembly as base64 (with
# ebur128-wasm's, for the check's loudness), the API.
file(READ ${GLUE} glue)
# Hex to base64 is not in CMake; the build machine's base64 does it.
execute_process(COMMAND base64 -w 0 ${WASM} OUTPUT_VARIABLE b64 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "base64 failed on ${WASM}")
endif()
execute_process(COMMAND base64 -w 0 ${EBUR128} OUTPUT_VARIABLE ebur RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "base64 failed on ${EBUR128}")
endif()
file(READ ${API} api)
file(WRITE ${OUT} "// Ruskelt's browser core: see web/README.md.\n")
file(APPEND ${OUT} "${glue}\nvar RuskeltCoreWasmBase64 = \"${b64}\";\nvar RuskeltEbur128WasmBase64 = \"${ebur}\";\n${api}")
