# The community VIB: `cmake --build build --target vib` (also part of the default build)
# packs the host build and the esxcli plugin descriptor into build/vib/<name>_<version>.vib,
# and wraps that VIB into the offline bundle beside it,
# build/vib/<name>_<version>-offline-bundle.zip, for Lifecycle Manager and
# `esxcli software component apply`.
# Not in the sanitizer build, whose binaries need the sanitizer runtimes and are never
# shipped.
if(NOT KORVEL_SANITIZE)
  set(KORVEL_VIB_NAME korvelcli)
  set(KORVEL_VIB_VERSION ${PROJECT_VERSION}-1)
  set(KORVEL_VIB_FILE ${CMAKE_BINARY_DIR}/vib/${KORVEL_VIB_NAME}_${KORVEL_VIB_VERSION}.vib)
  set(KORVEL_BUNDLE_FILE
      ${CMAKE_BINARY_DIR}/vib/${KORVEL_VIB_NAME}_${KORVEL_VIB_VERSION}-offline-bundle.zip)
  # Runs every time: the packing takes a fraction of a second and then always matches the
  # descriptor, whichever way its target writes it.
  add_custom_target(vib ALL
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-vib.sh
            --name ${KORVEL_VIB_NAME} --version ${KORVEL_VIB_VERSION}
            --binary $<TARGET_FILE:korvelcli-host> --descriptor ${CMAKE_BINARY_DIR}/korvel.xml
            --out ${KORVEL_VIB_FILE} --glibc-ceiling ${KORVEL_GLIBC_CEILING}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-bundle.sh
            --vib ${KORVEL_VIB_FILE} --binary $<TARGET_FILE:korvelcli-host>
            --out ${KORVEL_BUNDLE_FILE} --glibc-ceiling ${KORVEL_GLIBC_CEILING}
    COMMENT "Packing ${KORVEL_VIB_FILE} and ${KORVEL_BUNDLE_FILE}"
    VERBATIM)
  add_dependencies(vib korvelcli-host korvel_descriptor)
endif()
