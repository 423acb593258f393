# Interface definitions compiled with widl into C++ headers and type libraries (Windows build only).
#
# add_idl(<target> <file.idl>... [TYPELIB <file.idl>...])
# An INTERFACE library through which code includes the headers, as "idl/<name>.h" or "<name>.h", and the target
# <target>-files that makes them. Each file named after TYPELIB also gives bin/<name>.tlb.

if(NOT WIN32)
    function(add_idl)
    endfunction()
    return()
endif()

find_program(WIDL x86_64-w64-mingw32-widl REQUIRED)
# stdole2.tlb, which the type libraries import.
set(WIDL_LIBRARY_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "The folder that holds stdole2.tlb")
set(IDL_OUTPUT_DIR ${PROJECT_BINARY_DIR}/generated/idl)

function(add_idl target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TYPELIB")
    set(outputs)
    set(files ${arg_UNPARSED_ARGUMENTS} ${arg_TYPELIB})
    list(REMOVE_DUPLICATES files)
    foreach(file IN LISTS files)
        set(typelib OFF)
        if(file IN_LIST arg_TYPELIB)
            set(typelib ON)
        endif()
        cmake_path(ABSOLUTE_PATH file)
        cmake_path(GET file STEM stem)
        cmake_path(GET file PARENT_PATH folder)
        set(flags -m64 --nostdinc -I ${folder} -I ${PROJECT_SOURCE_DIR}/idl -I ${IDL_OUTPUT_DIR})
        set(header ${IDL_OUTPUT_DIR}/${stem}.h)
        file(GLOB idl_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/idl/*.idl ${PROJECT_SOURCE_DIR}/idl/*.h
             ${folder}/*.idl ${folder}/*.h)
        add_custom_command(OUTPUT ${header}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${IDL_OUTPUT_DIR}
            COMMAND ${WIDL} ${flags} -h -o ${header} ${file}
            DEPENDS ${idl_inputs} VERBATIM)
        list(APPEND outputs ${header})
        if(typelib)
            set(library ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${stem}.tlb)
            add_custom_command(OUTPUT ${library}
                COMMAND ${WIDL} ${flags} -L ${WIDL_LIBRARY_DIR} -t -o ${library} ${file}
                DEPENDS ${idl_inputs} VERBATIM)
            list(APPEND outputs ${library})
        endif()
    endforeach()
    add_custom_target(${target}-files DEPENDS ${outputs})
    add_library(${target} INTERFACE)
    add_dependencies(${target} ${target}-files)
    target_include_directories(${target} INTERFACE ${PROJECT_BINARY_DIR}/generated ${IDL_OUTPUT_DIR}
                               ${PROJECT_SOURCE_DIR})
endfunction()
