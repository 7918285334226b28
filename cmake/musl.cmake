# Builds a target of this (glibc) tree as a static program of musl, the C library of Debian's
# musl-tools, while every other target stays as it is: the tests and GoogleTest still use glibc.
# A static glibc program sets up a heap and a TLS block before main, and under a tight memory
# limit it dies there by a signal; musl's static start-up allocates nothing, so such a program
# either is refused by the kernel or runs its own code to the end.
#
# The C++ headers are GCC's own (the tool uses only their header-only parts, and links none of
# libstdc++); the C headers and the C library are musl's, and so are the start files, by a
# specs file for gcc, written here for the target's processor as musl-tools writes its own
# musl-gcc.specs (which exists for the machine's own processor only). Debian's musl-dev for
# the target (musl-dev:arm64 for aarch64, with musl-tools' for x86-64) has the rest.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "The static Linux program is linked against musl by GCC's specs: "
                        "build the release with g++")
endif()
# Where Debian's musl-dev keeps musl for the compiler's target: under its multiarch name, with
# musl for gnu (i386-linux-musl for i386-linux-gnu, whose compiler -dumpmachine calls i686),
# taken from the compiler itself, whatever CMAKE_SYSTEM_PROCESSOR or the kernel says.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-multiarch
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT multiarch MATCHES "^([^-]+)-linux-gnu")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -print-multiarch gives '${multiarch}', not the "
                        "Debian name of a Linux target (such as x86_64-linux-gnu)")
endif()
set(musl_machine "${CMAKE_MATCH_1}")
set(musl_triplet "${musl_machine}-linux-musl")
set(musl_include_dir "/usr/include/${musl_triplet}")
set(musl_lib_dir "/usr/lib/${musl_triplet}")
foreach(file IN ITEMS "${musl_include_dir}/stdio.h" "${musl_lib_dir}/libc.a"
                      "${musl_lib_dir}/Scrt1.o" "${musl_lib_dir}/crti.o" "${musl_lib_dir}/crtn.o")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "musl for ${musl_triplet} not found (${file}): the static "
                            "Linux program needs it; on Debian, install musl-dev for the "
                            "target (musl-tools on x86-64)")
    endif()
endforeach()
# musl-gcc.specs as musl-tools has it, but for this processor: musl's headers before the
# compiler's own, its libraries and start files, GCC's crtbeginS.o and crtendS.o, and
# musl's loader for a dynamic link (the static link names none).
set(musl_specs "${CMAKE_BINARY_DIR}/musl-gcc.specs")
file(CONFIGURE OUTPUT "${musl_specs}" @ONLY CONTENT [[
%rename cpp_options old_cpp_options

*cpp_options:
-nostdinc -isystem @musl_include_dir@ -isystem include%s %(old_cpp_options)

*cc1:
%(cc1_cpu) -nostdinc -isystem @musl_include_dir@ -isystem include%s

*link_libgcc:
-L@musl_lib_dir@ -L .%s

*libgcc:
libgcc.a%s %:if-exists(libgcc_eh.a%s)

*startfile:
%{!shared: @musl_lib_dir@/Scrt1.o} @musl_lib_dir@/crti.o crtbeginS.o%s

*endfile:
crtendS.o%s @musl_lib_dir@/crtn.o

*link:
-dynamic-linker /lib/ld-musl-@musl_machine@.so.1 -nostdlib %{shared:-shared} %{static:-static} %{rdynamic:-export-dynamic}

*esp_link:


*esp_options:


*esp_cpp_options:


]])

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
