# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

# Installs the library, its headers and a CMake package so that hosts can use find_package(TovlinArnold).
include(CMakePackageConfigHelpers)

# The installed library finds the libraries it needs beside it, whoever loads it.
set_target_properties(TovlinArnold PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS TovlinArnold EXPORT TovlinArnoldTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/TovlinArnold DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(TOVLINARNOLD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TovlinArnold)
install(EXPORT TovlinArnoldTargets NAMESPACE TovlinArnold:: DESTINATION ${TOVLINARNOLD_CMAKE_DIR})
configure_package_config_file(cmake/TovlinArnoldConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TovlinArnoldConfig.cmake
  INSTALL_DESTINATION ${TOVLINARNOLD_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TovlinArnoldConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/TovlinArnoldConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TovlinArnoldConfigVersion.cmake
  DESTINATION ${TOVLINARNOLD_CMAKE_DIR})
