# Builds a target of this (glibc) tree as a static program of musl, the C library of Debian's
# musl-tools, while every other target stays as it is: the tests and GoogleTest still use glibc.
# A static glibc program sets up a heap and a TLS block before main, and under a tight memory
# limit it dies there by a signal; musl's static start-up allocates nothing, so such a program
# either is refused by the kernel or runs its own code to the end.
#
# The C++ headers are GCC's own (the tool uses only their header-only parts, and links none of
# libstdc++); the C headers, the C library and the start files are musl's, by the specs file for
# gcc that Debian's musl-dev ships for each architecture, musl-gcc.specs (musl-dev:arm64 for
# aarch64, musl-dev:armhf for armhf, and for x86-64 the musl-dev that musl-tools brings), which
# names them, and musl's loader for that processor.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "The static Linux program is linked against musl by GCC's specs: "
                        "build the release with g++")
endif()
# Where Debian's musl-dev keeps musl for the compiler's target: under its multiarch name, with
# musl for gnu and any ABI suffix kept (arm-linux-musleabihf for arm-linux-gnueabihf,
# i386-linux-musl for i386-linux-gnu, whose compiler -dumpmachine calls i686), taken from the
# compiler itself, whatever CMAKE_SYSTEM_PROCESSOR or the kernel says.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-multiarch
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT multiarch MATCHES "^([^-]+)-linux-gnu([a-z0-9_]*)$")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -print-multiarch gives '${multiarch}', not the "
                        "Debian name of a Linux target (such as x86_64-linux-gnu)")
endif()
set(musl_triplet "${CMAKE_MATCH_1}-linux-musl${CMAKE_MATCH_2}")
set(musl_include_dir "/usr/include/${musl_triplet}")
set(musl_lib_dir "/usr/lib/${musl_triplet}")
set(musl_specs "${musl_lib_dir}/musl-gcc.specs")
foreach(file IN ITEMS "${musl_include_dir}/stdio.h" "${musl_lib_dir}/libc.a" "${musl_specs}")
    if(NOT EXISTS "${file}")
        # The Debian package: musl-dev of the target's architecture.
        set(package "musl-dev for the target")
        execute_process(COMMAND dpkg-architecture -t "${multiarch}" -qDEB_HOST_ARCH
                        OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                        RESULT_VARIABLE status)
        if(status EQUAL 0 AND arch)
            set(package "musl-dev:${arch}")
        endif()
        message(FATAL_ERROR "musl for ${musl_triplet} not found (${file}): the static "
                            "Linux program needs it (Debian: ${package}, after "
                            "dpkg --add-architecture for another architecture)")
    endif()
endforeach()

# The compiler's C++ header directories, then musl's C headers, then the compiler's own
# (stddef.h, stdarg.h and the like), as musl-gcc orders them; none of glibc's.
set(musl_cxx_include_dirs "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(dir MATCHES "/c\\+\\+/")
        list(APPEND musl_cxx_include_dirs "${dir}")
    endif()
endforeach()
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=include
                OUTPUT_VARIABLE musl_gcc_include_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT musl_cxx_include_dirs OR NOT IS_DIRECTORY "${musl_gcc_include_dir}")
    message(FATAL_ERROR "Cannot tell the C++ and compiler header directories of "
                        "${CMAKE_CXX_COMPILER}")
endif()

# Makes target a static, stripped musl program; its sources must use no compiled part of the
# C++ library, which is never linked (a symbol from it fails the link).
function(link_with_musl target)
    set(include_options -nostdinc)
    foreach(dir IN LISTS musl_cxx_include_dirs musl_include_dir musl_gcc_include_dir)
        list(APPEND include_options "-isystem${dir}")  # joined: CMake folds repeated options
    endforeach()
    # libstdc++'s headers are configured for glibc and test its version with __GLIBC_PREREQ,
    # which musl does not define: with it 0, they take the paths for "not a recent glibc",
    # which only concern gets, isinf/isnan and threads, none of which the tool uses.
    target_compile_options(${target} PRIVATE ${include_options} "-D__GLIBC_PREREQ(major,minor)=0")
    # The C library and the compiler's helpers, and nothing else: not glibc's libstdc++ or libm.
    target_link_options(${target} PRIVATE "-specs=${musl_specs}" -static -s -nodefaultlibs)
    # musl's static start-up makes nothing read-only after relocation (only its dynamic loader
    # does), so a RELRO segment promises nothing here, on any processor; and where a page may be
    # large, ld aligns its end to it: on aarch64 to 64 KiB, 45 KiB of zeros in a 19 KiB program.
    target_link_options(${target} PRIVATE -Wl,-z,norelro)
    target_link_libraries(${target} PRIVATE -Wl,--start-group c gcc -Wl,--end-group)
endfunction()
