# The host build of korvelcli: linked against the host's management library, with the C++
# runtime inside and no C library symbol above the ceiling of glibc_ceiling.cmake, so that on
# a host it needs the C library and libvmkmgmt.so and nothing else of ours.
#
# The dependency is recorded as the bare name "libvmkmgmt.so" (the stub's soname), not as
# the path "/lib/libvmkmgmt.so": a bare name is looked up by the loader, so a 64-bit loader
# that keeps its libraries in /lib64 still finds its own copy, and here LD_LIBRARY_PATH can
# put the simulated host in its place for the tests. A path would tie the binary to one
# file and make any stand-in impossible without writing to /lib. The run path "/lib" (a
# RUNPATH, which LD_LIBRARY_PATH overrides) adds the one folder the driver kit samples are
# known to load it from, should the host's loader not search it by default; a library there
# of the wrong word size is skipped by the loader.

# Only for linking: it gives the linker the three calls under the host library's name.
add_library(korvel-vmkmgmt-stub SHARED ${CMAKE_SOURCE_DIR}/platform/stub/vmk_mgmt_stub.c)
target_include_directories(korvel-vmkmgmt-stub PRIVATE ${CMAKE_SOURCE_DIR}/platform)
set_target_properties(korvel-vmkmgmt-stub PROPERTIES
  OUTPUT_NAME vmkmgmt
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stub)

include(${CMAKE_CURRENT_LIST_DIR}/glibc_ceiling.cmake)

function(korvel_link_host_platform target)
  target_link_libraries(${target} PRIVATE korvel-vmkmgmt-stub)
  korvel_pin_glibc(${target})
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags -Wl,-rpath,/lib)
  # No run path into this build tree.
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH TRUE INSTALL_RPATH "")
endfunction()

# build/host/korvelcli, whatever KORVEL_PLATFORM says: the binary the VIB carries and the
# end-to-end suite runs a second time.
add_executable(korvelcli-host ${KORVEL_ENTRY_SOURCES})
target_link_libraries(korvelcli-host PRIVATE korvel_tool)
korvel_link_host_platform(korvelcli-host)
set_target_properties(korvelcli-host PROPERTIES
  OUTPUT_NAME korvelcli
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
