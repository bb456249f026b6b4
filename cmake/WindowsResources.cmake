# tdx2dzh_windows_resources(<target> DESCRIPTION <text>): the logo (src/winres/tdx2dzh.ico, drawn
# by tools/skin) as the program's icon, and a version resource with the program's version, in a
# Windows build (windres through CMake's RC language). Elsewhere nothing.
if(WIN32)
    enable_language(RC)
endif()

function(tdx2dzh_windows_resources target)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(R "" "DESCRIPTION" "" ${ARGN})
    set(TDX2DZH_RC_NAME ${target})
    set(TDX2DZH_RC_DESCRIPTION "${R_DESCRIPTION}")
    set(TDX2DZH_RC_ICON "${PROJECT_SOURCE_DIR}/src/winres/tdx2dzh.ico")
    set(TDX2DZH_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,${PROJECT_VERSION_TWEAK}")
    configure_file(${PROJECT_SOURCE_DIR}/src/winres/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    # A new icon is a new resource.
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${TDX2DZH_RC_ICON})
endfunction()
