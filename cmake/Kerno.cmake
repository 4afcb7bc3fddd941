include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# Most of a file's compile time goes into parsing the Qt and GoogleTest headers and instantiating
# their templates, so the files of a target compile in batches that do that once. File-local names
# must therefore be unique within a target.
function(kerno_batch_sources target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 10)
endfunction()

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
    # A library links only libraries below it, as it includes only their headers.
    kerno_layer_rank(${dir} _own)
    if(_own LESS 0)
        message(FATAL_ERROR "src/${dir}/ is not in KERNO_LAYERS (cmake/Layers.cmake)")
    endif()
    foreach(_dep IN LISTS _deps)
        if(_dep MATCHES "^kerno_(.+)$")
            kerno_layer_rank(${CMAKE_MATCH_1} _rank)
            if(_rank LESS 0 OR NOT _rank LESS _own)
                message(FATAL_ERROR "${name} links ${_dep}, which is not below it in KERNO_LAYERS")
            endif()
        endif()
    endforeach()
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
    kerno_batch_sources(${name})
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
    kerno_batch_sources(${name})
    # A batch includes each test file into one source, which GCC then takes for a header: fixtures in a
    # file's anonymous namespace are not the shared types the warning is about.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    target_compile_definitions(${name} PRIVATE KERNO_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
                                               KERNO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    # A value-parameterized test keeps its own name (its suite's name generator), not its printed value.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

function(_kerno_link_into_executables dir object_library)
    get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
        get_target_property(_type ${_target} TYPE)
        if(_type STREQUAL "EXECUTABLE")
            target_link_libraries(${_target} PRIVATE ${object_library})
        endif()
    endforeach()
    get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(_subdir IN LISTS _subdirs)
        _kerno_link_into_executables(${_subdir} ${object_library})
    endforeach()
endfunction()

# The sanitizer build's leak suppressions (cmake/lsan.supp) are compiled into every executable defined so
# far: a program started by hand, by a script or by a test knows them alike, and a clean exit prints no
# report of a system library's leak. Call it after the last executable is added.
function(kerno_lsan_suppressions)
    set(_supp ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_supp})
    file(READ ${_supp} KERNO_LSAN_SUPPRESSIONS)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/LsanSuppressions.cpp.in ${CMAKE_BINARY_DIR}/LsanSuppressions.cpp @ONLY)
    add_library(kerno_lsan_suppressions OBJECT ${CMAKE_BINARY_DIR}/LsanSuppressions.cpp)
    set_target_properties(kerno_lsan_suppressions PROPERTIES AUTOMOC OFF)
    _kerno_link_into_executables(${CMAKE_SOURCE_DIR} kerno_lsan_suppressions)
endfunction()
