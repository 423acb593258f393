# Compiler and linker settings of the builds that CMakePresets.json names.

set(FLAVOUR "" CACHE STRING "What a native build is for: asan, tsan, fuzz or bench")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The log filter matches __FILE__, which must therefore not hold the name of the checkout's folder. The compiler cache
# hands the compiler paths relative to the build folder, which is the second form.
file(RELATIVE_PATH relative_root ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
add_compile_options(-fmacro-prefix-map=${relative_root}=)
find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
else()
    add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()

if(WIN32)
    add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
    add_compile_options(-O2 -Wa,-mbig-obj)
    add_link_options(-static)
    return()
endif()

if(FLAVOUR STREQUAL "bench")
    add_compile_options(-O2 -g1)
    add_link_options(-pthread -fuse-ld=gold)
    return()
elseif(FLAVOUR STREQUAL "tsan")
    set(sanitizers -fsanitize=thread)
elseif(FLAVOUR STREQUAL "fuzz")
    set(sanitizers -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all)
    add_compile_options(-O1)
else()
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
add_compile_definitions(_GLIBCXX_ASSERTIONS)
add_compile_options(-g1 -fno-omit-frame-pointer ${sanitizers})
add_link_options(-pthread -fuse-ld=gold ${sanitizers})
