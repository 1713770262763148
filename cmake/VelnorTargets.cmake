# Helpers that give every target of the project the same language level,
# include root and warning policy, so that folder CMakeLists stay short.

function(velnor_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  # Installed, the headers keep their paths under the include folder.
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
                                              "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# velnor_add_library(<name> SOURCES <files...> [DEPS <targets...>])
function(velnor_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velnor_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# velnor_add_test(<name> SOURCES <files...> [DEPS <targets...>] [PROPERTIES <ctest properties...>]
#                 [SERIAL_TESTS <gtest patterns...>]
#                 [BINDS_DAEMON_PORT] [PRIVATE_NETWORK] [PRIVATE_DEVICES] [FAKE_SYSFS])
# One GoogleTest executable; each TEST becomes its own CTest case. The cases
# that SERIAL_TESTS matches (Suite.Name, wildcards allowed) run with nothing
# else beside them: they wait on one of the product's own short time limits,
# which a busy machine could make them miss. A test that
# binds the daemon's fixed port runs on a loopback of its own and under a
# resource lock. A test that makes interfaces of its own and sends on them
# runs in a network namespace of its own (and skips where it cannot). A test
# with PRIVATE_DEVICES runs in namespaces of its own, where it may replace
# /dev and /sys (test/doubles/privatedevices.h). A test with FAKE_SYSFS, which
# writes USB devices into sysfs, runs in a mount namespace of its own with an
# empty /sys/bus (and skips where it cannot).
function(velnor_add_test name)
  cmake_parse_arguments(ARG "BINDS_DAEMON_PORT;PRIVATE_NETWORK;PRIVATE_DEVICES;FAKE_SYSFS" ""
                        "SOURCES;DEPS;PROPERTIES;SERIAL_TESTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  velnor_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties ${ARG_PROPERTIES})
  if(ARG_BINDS_DAEMON_PORT)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/test/doubles/on-private-loopback")
    list(APPEND properties RESOURCE_LOCK pivotd_port)
  endif()
  if(ARG_PRIVATE_NETWORK)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/test/doubles/on-private-loopback")
  endif()
  if(ARG_PRIVATE_DEVICES)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/test/doubles/on-private-devices")
  endif()
  if(ARG_FAKE_SYSFS)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/test/doubles/with-fake-sysfs")
  endif()
  set(shared_properties)
  if(properties)
    set(shared_properties PROPERTIES ${properties})
  endif()
  if(ARG_SERIAL_TESTS)
    list(JOIN ARG_SERIAL_TESTS ":" serial)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${serial}" ${shared_properties})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${serial}" TEST_LIST ${name}_SERIAL_TESTS
                         PROPERTIES ${properties} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${shared_properties})
  endif()
endfunction()

# velnor_add_fuzzer(<name> DEPS <targets...>): fuzz/<name>.cpp as a libFuzzer
# executable when fuzzers are built (scripts/test runs every *_fuzzer it
# finds); in the test builds, the same entry point with a plain main as
# <name>_replay, which a test runs over the target's seed corpus
# (fuzz/corpus/<name>) and the inputs that once crashed it
# (fuzz/regressions/<name>).
function(velnor_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(VELNOR_BUILD_FUZZERS)
    add_executable(${name} ${name}.cpp)
    velnor_target_defaults(${name})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  if(VELNOR_BUILD_TESTS)
    add_executable(${name}_replay ${name}.cpp replay.cpp)
    velnor_target_defaults(${name}_replay)
    target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS})
    add_test(NAME ${name}_replay
             COMMAND ${name}_replay "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}"
                     "${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name}")
  endif()
endfunction()
