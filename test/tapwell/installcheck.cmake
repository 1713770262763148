# Installs the build into a staging folder and checks that tapwell lands in
# the extcap folder, the README in the documentation folder, and that the help
# URL of the extcap answer names that README.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DEXTCAP_DIR=... -DDOC_DIR=... -P installcheck.cmake
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
set(program "${STAGE}${EXTCAP_DIR}/tapwell")
set(readme "${STAGE}${DOC_DIR}/README.md")
foreach(path "${program}" "${readme}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND "${program}" --version OUTPUT_VARIABLE version RESULT_VARIABLE ran)
if(NOT ran EQUAL 0 OR NOT version STREQUAL "tapwell version 26.2.1\n")
  message(FATAL_ERROR "the installed tapwell does not run: ${ran} ${version}")
endif()
# The header line comes first, whatever the search finds.
set(ENV{SPDLOG_LEVEL} off)
execute_process(COMMAND "${program}" --extcap-interfaces OUTPUT_VARIABLE listing)
string(FIND "${listing}" "extcap {version=1.0}{help=file://${DOC_DIR}/README.md}\n" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the help URL does not name the installed README: ${listing}")
endif()
file(REMOVE_RECURSE "${STAGE}")
