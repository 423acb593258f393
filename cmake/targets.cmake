# The few functions from which every folder's CMakeLists.txt is written.

# What all of our own code is compiled with.
add_library(project-settings INTERFACE)
target_include_directories(project-settings INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(project-settings INTERFACE -Wall -Wextra -Werror)

# add_package_folders()
# Adds every folder below this one that has a CMakeLists.txt.
function(add_package_folders)
    file(GLOB lists CONFIGURE_DEPENDS */CMakeLists.txt)
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()

# add_layer(<name> [<libraries>...])
# A folder of src/ as a static library, which the folders below it fill with add_sources.
function(add_layer name)
    # A library must have a source, and a layer may have none in one of the builds.
    file(CONFIGURE OUTPUT empty.cpp CONTENT "")
    add_library(${name} STATIC ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    target_link_libraries(${name} PUBLIC project-settings ${ARGN})
    add_package_folders()
endfunction()

# add_sources(<target> [<sources of both builds>...] [WINDOWS <sources>...] [NATIVE <sources>...])
function(add_sources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WINDOWS;NATIVE")
    if(WIN32)
        target_sources(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} ${arg_WINDOWS})
    else()
        target_sources(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} ${arg_NATIVE})
    endif()
endfunction()
