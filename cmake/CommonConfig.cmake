# One place for the language level and warnings of every target.
add_library(tdx2dzh_common_cfg INTERFACE)
target_compile_features(tdx2dzh_common_cfg INTERFACE cxx_std_23)
target_compile_options(tdx2dzh_common_cfg INTERFACE
    -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor
    $<$<BOOL:${TDX2DZH_WERROR}>:-Werror>
    # GCC 12 at -O3 warns of overlapping copies inside std::string's own inlined code for any
    # "x" + std::string (GCC bug 105651); fixed in GCC 13.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
if(WIN32)
    # Wide-character Win32 calls everywhere; keep <windows.h> small.
    target_compile_definitions(tdx2dzh_common_cfg INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# Qt targets link this as well: no implicit conversions between byte strings and QString.
add_library(tdx2dzh_qt_cfg INTERFACE)
target_link_libraries(tdx2dzh_qt_cfg INTERFACE tdx2dzh_common_cfg)
target_compile_definitions(tdx2dzh_qt_cfg INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY)

# add_core_library(name sources...) : a static Qt-free library in namespace-named folder.
function(tdx2dzh_core_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC tdx2dzh_common_cfg)
endfunction()

# tdx2dzh_gtest(name sources... LIBS libs...) : one GoogleTest executable registered with CTest.
function(tdx2dzh_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main tdx2dzh_common_cfg)
    target_compile_definitions(${name} PRIVATE TDX2DZH_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
    if(CMAKE_CROSSCOMPILING AND TDX2DZH_TEST_LAUNCHER)
        add_test(NAME ${name} COMMAND ${TDX2DZH_TEST_LAUNCHER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
endfunction()
