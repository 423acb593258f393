# Test programs, script tests and fuzzers. Every test has a label and a time limit.

enable_testing()
include(GoogleTest)

set(DEFAULT_TEST_SECONDS 60)
set(PYTHON /usr/bin/python3) # Debian's own, which has the GStreamer bindings
set(IN_NAMESPACE ${PROJECT_SOURCE_DIR}/scripts/lib/in-namespace)

# The target label-<label> builds what the tests with that label need, and all-tests what all of them need.
add_custom_target(all-tests)
add_custom_target(all-fuzzers)
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/labels.txt labels)
foreach(label IN LISTS labels)
    add_custom_target(label-${label})
    add_dependencies(all-tests label-${label})
endforeach()

set(GOOGLETEST_DIR /usr/src/googletest/googletest CACHE PATH "The folder with GoogleTest's sources")
add_library(gtest STATIC EXCLUDE_FROM_ALL ${GOOGLETEST_DIR}/src/gtest-all.cc ${GOOGLETEST_DIR}/src/gtest_main.cc)
target_include_directories(gtest SYSTEM PUBLIC ${GOOGLETEST_DIR}/include PRIVATE ${GOOGLETEST_DIR})

# What test code is compiled with. It is not optimised, which halves the time it takes to build.
add_library(test-settings INTERFACE)
target_include_directories(test-settings INTERFACE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test-settings INTERFACE project-settings gtest)
target_compile_options(test-settings INTERFACE -O0)

# add_test_program(<name> LABEL <label> [SOURCES <both builds>...] [WINDOWS <sources>...] [NATIVE <sources>...]
#                  [LIBRARIES <targets>...] [NEEDS <targets>...] [SECONDS <limit of each test>] [TSAN] [NAMESPACE])
# A GoogleTest program, in each build in which it has sources; each of its tests runs in a process of its own.
# NEEDS names targets that must be built first. TSAN runs it under TSan as well. NAMESPACE runs each test in a network
# namespace of its own.
function(add_test_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "TSAN;NAMESPACE" "LABEL;SECONDS" "SOURCES;WINDOWS;NATIVE;LIBRARIES;NEEDS")
    if(WIN32)
        set(sources ${arg_SOURCES} ${arg_WINDOWS})
    elseif(FLAVOUR STREQUAL "asan" OR (FLAVOUR STREQUAL "tsan" AND arg_TSAN))
        set(sources ${arg_SOURCES} ${arg_NATIVE})
    endif()
    if(NOT sources)
        return()
    endif()
    if(NOT arg_SECONDS)
        set(arg_SECONDS ${DEFAULT_TEST_SECONDS})
    endif()

    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
    target_link_libraries(${name} PRIVATE test-settings test-support ${arg_LIBRARIES})
    add_dependencies(label-${arg_LABEL} ${name} ${arg_NEEDS})
    if(arg_NAMESPACE)
        set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${IN_NAMESPACE} ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${DEFAULT_TEST_SECONDS} NO_PRETTY_VALUES
                         PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_SECONDS})
endfunction()

# add_script_test(<name> LABEL <label> COMMAND <command>... [NEEDS <targets>...] [SECONDS <limit>] [NAMESPACE])
# A test that is a Linux command. It belongs to the Windows build, whose programs it may run with scripts/lib/wine.
function(add_script_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NAMESPACE" "LABEL;SECONDS" "COMMAND;NEEDS")
    if(NOT WIN32)
        return()
    endif()
    if(NOT arg_SECONDS)
        set(arg_SECONDS ${DEFAULT_TEST_SECONDS})
    endif()
    if(arg_NAMESPACE)
        list(PREPEND arg_COMMAND ${IN_NAMESPACE})
    endif()
    if(arg_NEEDS)
        add_dependencies(label-${arg_LABEL} ${arg_NEEDS})
    endif()
    add_test(NAME ${name} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_SECONDS})
endfunction()

# add_fuzzer(<name> LABEL <label> LIBRARIES <targets>...)
# The fuzzer tests/fuzz/<name>.cpp. The ASan build makes a test of it, which replays tests/fuzz/corpus/<name>/.
function(add_fuzzer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "LIBRARIES")
    if(NOT FLAVOUR MATCHES "^(asan|fuzz)$")
        return()
    endif()

    set(folder ${PROJECT_SOURCE_DIR}/tests/fuzz)
    add_executable(fuzz-${name} EXCLUDE_FROM_ALL ${folder}/${name}.cpp)
    target_include_directories(fuzz-${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(fuzz-${name} PRIVATE project-settings ${arg_LIBRARIES})
    if(FLAVOUR STREQUAL "fuzz")
        target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
        add_dependencies(all-fuzzers fuzz-${name})
        return()
    endif()
    target_link_libraries(fuzz-${name} PRIVATE corpus-replay)
    add_dependencies(label-${arg_LABEL} fuzz-${name})
    add_test(NAME Corpus.${name} COMMAND fuzz-${name} ${folder}/corpus/${name})
    set_tests_properties(Corpus.${name} PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${DEFAULT_TEST_SECONDS})
endfunction()
