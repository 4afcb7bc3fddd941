# One static library per source folder; every .cpp in it belongs to the library. With RECURSE
# after the folder, the .cpp files of its subfolders belong to it too.
function(kerno_library name dir)
    set(_deps ${ARGN})
    if("${ARGV2}" STREQUAL "RECURSE")
        list(POP_FRONT _deps)
        file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    else()
        file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    endif()
    if(NOT _src)
        # Nothing built here yet: an interface library keeps the dependents linking.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${_deps})
        return()
    endif()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${_deps})
endfunction()

# One test executable per test folder.
function(kerno_test name dir)
    file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    if(NOT _src)
        return()
    endif()
    add_executable(${name} ${_src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE kerno_testsupport ${ARGN} GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE KERNO_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
                                               KERNO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
endfunction()
