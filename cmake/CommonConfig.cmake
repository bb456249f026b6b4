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
if(MINGW)
    # Programs without Qt link MinGW's runtime statically and run on a plain Windows without its
    # DLLs. Qt's DLLs use the runtime DLLs, so a Qt program shares them: one C++ runtime in the
    # process. A Qt program is one that links tdx2dzh_qt_cfg itself.
    target_link_options(tdx2dzh_common_cfg INTERFACE
        $<$<NOT:$<IN_LIST:tdx2dzh_qt_cfg,$<TARGET_PROPERTY:LINK_LIBRARIES>>>:-static>)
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

# tdx2dzh_qt_test(name target ENVIRONMENT vars...) : a Qt Test executable registered with CTest,
# run with those variables. Wine does not hand QT_* variables to Windows programs, so a cross
# build sets them inside Wine through tdx2dzh-with-env (tests/win). The offscreen platform of
# Windows reads its fonts from one folder: the Chinese UI fonts the Linux tests get too.
set(TDX2DZH_WINE_TEST_FONTS /usr/share/fonts/opentype/noto CACHE PATH
    "Fonts for the offscreen platform of the Qt tests under Wine (a cross build)")
function(tdx2dzh_qt_test name target)
    cmake_parse_arguments(T "" "" "ENVIRONMENT" ${ARGN})
    if(CMAKE_CROSSCOMPILING AND WIN32)
        add_test(NAME ${name} COMMAND tdx2dzh-with-env QT_QPA_FONTDIR=${TDX2DZH_WINE_TEST_FONTS}
                 ${T_ENVIRONMENT} -- $<TARGET_FILE:${target}>)
    else()
        add_test(NAME ${name} COMMAND ${target})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
endfunction()
