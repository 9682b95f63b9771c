# Windows programs in the tests: built with mingw-w64 against the real Win32
# headers, run under Wine in one fresh Wine prefix per ctest run.
#
#   kx_add_windows_executable(NAME SOURCES src... [INCLUDES dir...]
#                             [DEFINES def...] [LIBS lib...] [RES file.res]
#                             [DEPENDS target...])
#       Builds ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/NAME.exe (a custom target
#       NAME builds it). RES is a compiled .res file, linked in as resources.
#       Sets KX_WINDOWS_EXE_NAME in the caller's scope to the program's path.
#       The sources are compiled together, as one unit.
#   kx_add_wine_test(NAME PROGRAM path.exe [ARGS arg...])
#       A test that runs the program under Wine. It requires the fixture
#       wine_prefix: its setup test makes the prefix once per ctest run (about
#       10 s) and leaves its Wine server and display running for the Wine
#       tests, its cleanup ends them and removes the prefix. Wine tests hold
#       the lock wine_prefix, so they run one at a time. Without mingw-w64 or
#       Wine a Wine test is skipped (exit 77), unless CI is "true": then it
#       fails.
#
# scripts/wine.sh does the work; it can be used by hand the same way.
include_guard(GLOBAL)

set(KX_WINE_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/wine.sh)
set(KX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
find_program(KX_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++
             DOC "mingw-w64 C++ compiler (Debian package g++-mingw-w64-x86-64)")
find_program(KX_MINGW_WINDRES NAMES x86_64-w64-mingw32-windres
             DOC "mingw-w64 resource converter (Debian package binutils-mingw-w64-x86-64)")
if(KX_MINGW_CXX AND KX_MINGW_WINDRES)
    set(KX_MINGW_FOUND TRUE)
else()
    set(KX_MINGW_FOUND FALSE)
    message(STATUS "mingw-w64 not found: the Wine tests will be skipped")
endif()

add_test(NAME wine_prefix_setup COMMAND ${KX_WINE_SCRIPT} create ${KX_WINE_PREFIX})
add_test(NAME wine_prefix_cleanup COMMAND ${KX_WINE_SCRIPT} remove ${KX_WINE_PREFIX})
set_tests_properties(wine_prefix_setup PROPERTIES
    FIXTURES_SETUP wine_prefix RESOURCE_LOCK wine_prefix SKIP_RETURN_CODE 77 TIMEOUT 400
    COST 100)
set_tests_properties(wine_prefix_cleanup PROPERTIES
    FIXTURES_CLEANUP wine_prefix RESOURCE_LOCK wine_prefix TIMEOUT 60)

function(kx_add_windows_executable name)
    cmake_parse_arguments(W "" "RES" "SOURCES;INCLUDES;DEFINES;LIBS;DEPENDS" ${ARGN})
    set(exe ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.exe)
    set(KX_WINDOWS_EXE_${name} ${exe} PARENT_SCOPE)
    if(NOT KX_MINGW_FOUND)
        return()
    endif()
    set(obj_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_windows)
    set(flags -std=c++20 -O1 -Wall -Wextra -Werror -DUNICODE -D_UNICODE ${KX_GCC_NO_COLLECT})
    foreach(dir ${W_INCLUDES})
        list(APPEND flags -I${dir})
    endforeach()
    foreach(def ${W_DEFINES})
        list(APPEND flags -D${def})
    endforeach()
    # The sources are compiled as one unit, as the native test programs are:
    # the Windows headers and the standard library's are read once.
    set(unity ${obj_dir}/unity.cpp)
    set(unity_text "")
    set(sources_abs)
    foreach(src ${W_SOURCES})
        get_filename_component(src_abs ${src} ABSOLUTE)
        list(APPEND sources_abs ${src_abs})
        string(APPEND unity_text "#include \"${src_abs}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${unity} CONTENT "${unity_text}" @ONLY)
    set(obj ${obj_dir}/unity.o)
    add_custom_command(OUTPUT ${obj}
        COMMAND ${KX_MINGW_CXX} ${flags} -MD -MF ${obj}.d -c ${unity} -o ${obj}
        DEPENDS ${unity} ${sources_abs}
        DEPFILE ${obj}.d
        COMMENT "Compiling ${name} for Windows"
        VERBATIM)
    set(objects ${obj})
    if(W_RES)
        set(res_obj ${obj_dir}/resources.o)
        add_custom_command(OUTPUT ${res_obj}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${obj_dir}
            COMMAND ${KX_MINGW_WINDRES} -J res -O coff -i ${W_RES} -o ${res_obj}
            DEPENDS ${W_RES} ${W_DEPENDS}
            COMMENT "Converting resources for ${name}.exe"
            VERBATIM)
        list(APPEND objects ${res_obj})
    endif()
    set(libs)
    foreach(lib ${W_LIBS})
        list(APPEND libs -l${lib})
    endforeach()
    # Linked statically, so that the program needs no DLL beyond Wine's own.
    add_custom_command(OUTPUT ${exe}
        COMMAND ${KX_MINGW_CXX} -static -o ${exe} ${objects} ${libs}
        DEPENDS ${objects}
        COMMENT "Linking ${name}.exe"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${exe})
    if(W_DEPENDS)
        add_dependencies(${name} ${W_DEPENDS})
    endif()
endfunction()

function(kx_add_wine_test name)
    cmake_parse_arguments(W "" "PROGRAM" "ARGS" ${ARGN})
    if(KX_MINGW_FOUND)
        add_test(NAME ${name} COMMAND ${KX_WINE_SCRIPT} run ${KX_WINE_PREFIX} ${W_PROGRAM} ${W_ARGS})
    else()
        add_test(NAME ${name}
                 COMMAND ${KX_WINE_SCRIPT} missing "mingw-w64 was not found when the build was configured")
    endif()
    set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix SKIP_RETURN_CODE 77 TIMEOUT 400
        ENVIRONMENT "KESTRIX_WINE_TIMEOUT=300" COST 90)
endfunction()
