# What is installed beside the targets, and the Debian packages made of it.
#
# Every install() rule names a component, and each component is one Debian
# package, split as Debian splits a tool from a library's development files:
#   tool  the package stydump: the commands in bin/, their manual pages and
#         the JSON schema;
#   dev   the package libsty-dev: the headers, the static library, the CMake
#         package and the pkg-config file.
# So a new command is one install(TARGETS ... COMPONENT tool) line and its
# manual page one install(FILES ... COMPONENT tool) line; the package build
# compresses the pages itself (cmake/deb_stage.cmake).

# The CMake package: find_package(sty) gives the target sty::sty.
include(CMakePackageConfigHelpers)
set(STY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sty)
install(EXPORT styTargets NAMESPACE sty:: DESTINATION ${STY_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/styConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/styConfig.cmake
                              INSTALL_DESTINATION ${STY_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/styConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/styConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/styConfigVersion.cmake
        DESTINATION ${STY_CMAKE_DIR} COMPONENT dev)

# The pkg-config file sty.pc, beside the CMake package. It names the prefix
# it is installed into, which only the installation knows (cmake --install
# --prefix DIR), so it is written then; libdir and includedir are relative
# to that prefix unless configured as absolute folders.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(STY_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(STY_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
install(CODE "
  set(STY_PC_LIBDIR [[${STY_PC_LIBDIR}]])
  set(STY_PC_INCLUDEDIR [[${STY_PC_INCLUDEDIR}]])
  set(STY_PC_VERSION [[${PROJECT_VERSION}]])
  set(STY_PC_DESCRIPTION [[${PROJECT_DESCRIPTION} (library)]])
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/sty.pc.in]] [[${CMAKE_CURRENT_BINARY_DIR}/sty.pc]] @ONLY)"
  COMPONENT dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sty.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

# The Debian packages. Their revision of the upstream version comes from the
# newest entry of packaging/changelog, which must be of this version: a new
# version without its changelog entry stops the configuration.
set(STY_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${STY_PACKAGING_DIR}/changelog)
file(STRINGS ${STY_PACKAGING_DIR}/changelog STY_CHANGELOG_TOP LIMIT_COUNT 1)
string(REPLACE "." "\\." STY_VERSION_PATTERN "${PROJECT_VERSION}")
if(NOT STY_CHANGELOG_TOP MATCHES "^stydump \\(${STY_VERSION_PATTERN}-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not of version "
                      "${PROJECT_VERSION}: ${STY_CHANGELOG_TOP}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})

set(STY_COMPONENTS tool dev)
set(STY_PACKAGES stydump libsty-dev)
foreach(component package IN ZIP_LISTS STY_COMPONENTS STY_PACKAGES)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  # The first line is the synopsis, the rest the extended description.
  file(READ ${STY_PACKAGING_DIR}/${package}.description CPACK_DEBIAN_${COMPONENT}_DESCRIPTION)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${STY_PACKAGING_DIR}/${package}.description)
  # Each package's copyright, changelog and lintian overrides, in the
  # package alone: EXCLUDE_FROM_ALL leaves them to the component
  # installations that CPack makes, out of a plain cmake --install, where
  # they are of no use.
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${STY_PACKAGING_DIR}/copyright DESTINATION ${docdir}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${STY_PACKAGING_DIR}/changelog DESTINATION ${docdir} RENAME changelog.Debian
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${STY_PACKAGING_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${STY_COMPONENTS})
set(CPACK_PACKAGE_CONTACT "stydump developers <dev@stydump.invalid>")
set(CPACK_PACKAGE_VENDOR "stydump developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE stydump)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No summary shared by the packages: each description's first line is its
# own synopsis, and CPack would put a common one before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# dpkg-shlibdeps computes the packages' dependencies from the binaries: the
# C library's version the tool needs (the C++ runtime is linked in), and
# nothing for the development files, whose library is static.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripping and compressing as Debian does, on the staged files.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_stage.cmake)
set(CPACK_STY_STRIP ${CMAKE_STRIP})
include(CPack)

# A rule without a component, or with another, would put its files in no
# package; once the whole project is read, that stops the configuration.
function(sty_check_components)
  get_cmake_property(components COMPONENTS)
  list(REMOVE_ITEM components ${STY_COMPONENTS})
  if(components)
    message(FATAL_ERROR "install() rules in components that no package holds: ${components} "
                        "(give each rule COMPONENT tool or COMPONENT dev)")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sty_check_components)
