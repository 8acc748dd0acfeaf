# Shared helpers for the native targets.

# Our own code builds with every warning as an error.
function(tessellarium_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    if(TESSELLARIUM_TEST_BUILD)
        target_compile_definitions(${target} PRIVATE TESSELLARIUM_TEST_BUILD=1)
    endif()
endfunction()

# tessellarium_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(tessellarium_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    tessellarium_warnings(${name})
endfunction()

# tessellarium_test(name SOURCES ... LIBS ...): one GoogleTest binary, its cases registered with CTest.
function(tessellarium_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    tessellarium_warnings(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
