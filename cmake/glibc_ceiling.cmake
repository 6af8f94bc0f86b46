# The C library ceiling of everything an ESXi host (or the old C library of the tests) loads:
# the host build and its stand-ins for libvmkmgmt.so need no symbol version above
# GLIBC_2.17, the C library of ESXi's userworlds, although they are built with Debian 12's
# compiler against glibc 2.36.
#
# Debian 12 binds a few symbols to versions newer than that: the start routine (2.34), the
# stat family (2.33), and, from the static C++ runtime, __libc_single_threaded (2.32),
# getentropy (2.25), arc4random (2.36), _dl_find_object (2.35) and pthread_once (2.34, before
# that in libpthread). The linker's --wrap sends every reference to them to the shim in
# platform/glibc_ceiling, which calls the old versions or does the work itself. The C++
# runtime is linked in, so that no libstdc++ of the machine is needed.
#
# Not under the sanitizers: their runtimes need the build machine's own C library.
set(KORVEL_GLIBC_CEILING 2.17)
set(KORVEL_GLIBC_WRAPPED
  fstat stat lstat fstatat fstat64 stat64 lstat64 fstatat64
  getentropy arc4random arc4random_buf _dl_find_object
  __libc_single_threaded pthread_once __pthread_key_create)

if(NOT KORVEL_SANITIZE)
  set(KORVEL_GLIBC_SHIM ${CMAKE_SOURCE_DIR}/platform/glibc_ceiling)
  add_library(korvel_glibc_pins OBJECT
    ${KORVEL_GLIBC_SHIM}/file_status.c
    ${KORVEL_GLIBC_SHIM}/random_bytes.c
    ${KORVEL_GLIBC_SHIM}/find_object.c
    ${KORVEL_GLIBC_SHIM}/threads.c)
  add_library(korvel_glibc_start OBJECT ${KORVEL_GLIBC_SHIM}/start_main.c)
  # Each wrapper in a section of its own and not exported, so that the linker drops those the
  # target does not call, and with them their own imports.
  foreach(lib korvel_glibc_pins korvel_glibc_start)
    target_compile_options(${lib} PRIVATE -ffunction-sections -fdata-sections -fvisibility=hidden)
  endforeach()
endif()

# korvel_pin_glibc(target): links the target to the ceiling, its C++ runtime inside and
# hidden.
function(korvel_pin_glibc target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  if(KORVEL_SANITIZE)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  set(wrapped ${KORVEL_GLIBC_WRAPPED})
  target_link_libraries(${target} PRIVATE korvel_glibc_pins)
  if(type STREQUAL "EXECUTABLE")
    target_link_libraries(${target} PRIVATE korvel_glibc_start)
    list(APPEND wrapped __libc_start_main)
  else()
    # A library's copy of the C++ runtime must not stand in for the process's own, and its
    # own calls must stay inside it: an inline function of the program's, unwound by the
    # program's runtime, would meet this library's personality routine.
    target_link_options(${target} PRIVATE LINKER:--exclude-libs,ALL LINKER:-Bsymbolic)
  endif()
  list(TRANSFORM wrapped PREPEND "LINKER:--wrap=")
  target_link_options(${target} PRIVATE ${wrapped} LINKER:--gc-sections)
endfunction()
