# gSOAP's runtime, which scripts/build unpacks from Debian's source package.

set(GSOAP_DIR ${PROJECT_SOURCE_DIR}/build/gsoap CACHE PATH "The folder with gSOAP's stdsoap2.cpp and stdsoap2.h")
if(NOT EXISTS ${GSOAP_DIR}/stdsoap2.cpp)
    message(FATAL_ERROR "There is no stdsoap2.cpp in ${GSOAP_DIR}. Run scripts/build, or set GSOAP_DIR.")
endif()

add_library(gsoap STATIC EXCLUDE_FROM_ALL ${GSOAP_DIR}/stdsoap2.cpp)
target_include_directories(gsoap SYSTEM PUBLIC ${GSOAP_DIR})
# A peer's illegal UTF-8 becomes U+FFFD instead of being decoded on regardless.
target_compile_definitions(gsoap PUBLIC WITH_NOIDREF WITH_REPLACE_ILLEGAL_UTF8)
target_compile_options(gsoap PRIVATE -w)
if(WIN32)
    target_link_libraries(gsoap PUBLIC ws2_32)
endif()
