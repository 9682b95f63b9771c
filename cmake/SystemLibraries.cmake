# The system libraries of the stand-in, and how the programs link them.
#
# A release build links the programs that a scripted run starts (Kestrix,
# kestrix-device, saveregs) statically and at a fixed address: a short run
# then spends no time in the dynamic loader, which otherwise costs more than
# all the work of a one-line script, nor in relocating itself, which a
# static position-independent program does at every start (it writes, and
# so copies, every page of addresses it holds). Sanitizer and fuzz
# builds cannot link statically and use the shared libraries, as does the
# program's window build, whose fontconfig must be the one FLTK draws with.
#
# The libraries are given by name (-lfreetype), not as file paths, so that
# the same name links the archive into a static program and the shared
# library into any other. In a static build each name carries the libraries
# it needs in turn, in the order a static link needs them.
#
#   KX_SQLITE_LIBS, KX_FREETYPE_LIBS, KX_FONTCONFIG_LIBS, KX_LIBEDIT_LIBS
#   KX_FREETYPE_INCLUDE_DIRS, KX_LIBEDIT_INCLUDE_DIR
#   kx_static_program(TARGET)   links TARGET statically in a static build, with
#                               the code of a short run placed together
include_guard(GLOBAL)

if(KESTRIX_SANITIZE OR KESTRIX_FUZZ)
    set(kx_static_default OFF)
else()
    set(kx_static_default ON)
endif()
option(KESTRIX_STATIC "Link Kestrix, kestrix-device and saveregs statically" ${kx_static_default})
if(KESTRIX_STATIC AND (KESTRIX_SANITIZE OR KESTRIX_FUZZ))
    message(FATAL_ERROR "KESTRIX_STATIC cannot be combined with the sanitizers")
endif()

find_package(SQLite3 REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_path(KX_LIBEDIT_INCLUDE_DIR histedit.h)
find_library(KX_LIBEDIT_LIBRARY edit)
if(NOT KX_LIBEDIT_INCLUDE_DIR OR NOT KX_LIBEDIT_LIBRARY)
    message(FATAL_ERROR "libedit was not found: install libedit-dev (scripts/install-deps.sh)")
endif()
set(KX_FREETYPE_INCLUDE_DIRS ${FREETYPE_INCLUDE_DIRS})

if(KESTRIX_STATIC)
    set(KX_SQLITE_LIBS sqlite3 m)
    set(KX_FREETYPE_LIBS freetype png16 z brotlidec brotlicommon m)
    set(KX_FONTCONFIG_LIBS fontconfig expat ${KX_FREETYPE_LIBS})
    set(KX_LIBEDIT_LIBS edit tinfo bsd md)
    # The other programs (the window build, tests) get the shared libraries
    # for these names, and only those they use.
    add_link_options(LINKER:--as-needed)
    # Each archive, with the Debian package that brings it.
    set(kx_archives
        sqlite3:libsqlite3-dev freetype:libfreetype-dev png16:libpng-dev z:zlib1g-dev
        brotlidec:libbrotli-dev brotlicommon:libbrotli-dev fontconfig:libfontconfig-dev
        expat:libexpat1-dev edit:libedit-dev tinfo:libncurses-dev bsd:libbsd-dev md:libmd-dev)
    foreach(entry ${kx_archives})
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 name)
        list(GET parts 1 package)
        find_library(KX_ARCHIVE_${name} lib${name}.a)
        if(NOT KX_ARCHIVE_${name})
            message(FATAL_ERROR "lib${name}.a was not found for the static programs: install "
                                "${package} (scripts/install-deps.sh) or configure with "
                                "-DKESTRIX_STATIC=OFF")
        endif()
    endforeach()
else()
    set(KX_SQLITE_LIBS SQLite::SQLite3)
    set(KX_FREETYPE_LIBS Freetype::Freetype)
    set(KX_FONTCONFIG_LIBS Fontconfig::Fontconfig)
    set(KX_LIBEDIT_LIBS ${KX_LIBEDIT_LIBRARY})
endif()

# A short run of a static program executes a small part of its code, but
# functions laid out in link order spread that part over the whole program,
# and each page of code first used costs the run a page fault. The functions
# that such runs execute (cmake/startup-functions.txt, written by
# scripts/update-startup-order.sh) are placed side by side at the start of
# the code instead. That takes a section for each function and LLVM's linker,
# which orders sections by the symbols they hold; without it the programs
# link as before.
set(KX_STARTUP_FUNCTIONS ${CMAKE_SOURCE_DIR}/cmake/startup-functions.txt)
set(kx_startup_layout)
if(KESTRIX_STATIC)
    find_program(KX_LLD ld.lld)
    if(KX_LLD)
        add_compile_options(-ffunction-sections)
        set(kx_startup_layout -fuse-ld=lld LINKER:--symbol-ordering-file=${KX_STARTUP_FUNCTIONS}
                              LINKER:--no-warn-symbol-ordering)
    else()
        message(STATUS "ld.lld was not found (Debian package lld): the static programs are "
                       "linked without placing the code of a short run together")
    endif()
endif()

function(kx_static_program target)
    if(KESTRIX_STATIC)
        target_link_options(${target} PRIVATE -static -no-pie ${kx_startup_layout})
        if(kx_startup_layout)
            set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KX_STARTUP_FUNCTIONS})
        endif()
    endif()
endfunction()
