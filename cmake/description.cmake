# The installer's form description, and how an executable carries it as the
# RCDATA resource that the form looks it up by, "TFORM1" (doc/startup.md).
# The name comes from the form's class, as the description reader derives
# it: the build asks form1-resource (app/), a cross build its native build's.
#
# The description is made at build time: samplegen writes the sample module
# and code table, and `formtool build` lays them into a description. An
# author's own two files take the samples' place with -DQUORVEX_IME=FILE
# -DQUORVEX_MB=FILE (what `make installer` does); a ready description takes
# the place of the whole step with -DQUORVEX_DESCRIPTION=FILE.
#
# What other build files use:
#   QUORVEX_DESCRIPTION_FILE   the description that quorvex-setup carries
#   QUORVEX_CARRIES_SAMPLES    true when that is the samples' description
#   quorvex-description        the target that brings that file up to date
#   QUORVEX_SAMPLE_DESCRIPTION the description of the samples (native builds
#                              only), made by target quorvex-sample-description
#   QUORVEX_SAMPLE_MODULE, QUORVEX_SAMPLE_CODE_TABLE  the samples themselves
#   quorvex_add_installer(NAME DESCRIPTION FILE DEPENDS TARGET [SOURCES ...])
#
# An author's release of the module sets the Windows installer's version
# resource with -DQUORVEX_FILE_VERSION=A.B.C.D and -DQUORVEX_PRODUCT_VERSION=
# A.B.C.D (each four numbers from 0 to 65535): the stamp sets them, as
# `formtool stamp --file-version --product-version` does; unset, the
# project's version stays.
#
# A cross build cannot run the tools it builds. It carries the description of
# a native build instead: -DQUORVEX_DESCRIPTION=<native build>/description.bin;
# without one it defines no installer.
#
# A Windows installer is made the way `formtool stamp` makes one, by the same
# code: the executable is linked around a placeholder description, and the
# native build's formtool (-DQUORVEX_NATIVE_BUILD=<native build>) stamps the
# description into it. Stamping lays the resources out from their tree alone,
# so the exe that the build makes and the one that `formtool stamp` makes of
# a released exe with the same description are the same bytes.

set(QUORVEX_IME "" CACHE FILEPATH "Input-method module for the installer to carry instead of the sample")
set(QUORVEX_MB "" CACHE FILEPATH "Code table for the installer to carry instead of the sample")

set(QUORVEX_FILE_VERSION "" CACHE STRING
    "File version (A.B.C.D) for the Windows installer's version resource instead of the project's")
set(QUORVEX_PRODUCT_VERSION "" CACHE STRING
    "Product version (A.B.C.D) for the Windows installer's version resource instead of the project's")
foreach(setting QUORVEX_FILE_VERSION QUORVEX_PRODUCT_VERSION)
  set(value "${${setting}}")
  if(NOT value STREQUAL "")
    set(valid FALSE)
    if(value MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
      set(valid TRUE)
      foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
        string(LENGTH "${part}" digits)
        if(digits GREATER 5 OR part GREATER 65535)
          set(valid FALSE)
        endif()
      endforeach()
    endif()
    if(NOT valid)
      message(FATAL_ERROR "${setting} takes four numbers from 0 to 65535 joined by dots "
                          "(A.B.C.D), not '${value}'")
    endif()
  endif()
endforeach()

set(QUORVEX_NATIVE_BUILD "" CACHE PATH
    "Native build whose formtool stamps the Windows installers and whose samples their tests install (cross builds)")

if(WIN32)
  enable_language(RC)
  # What the linked executable carries until its description is stamped in;
  # no installer runs with it.
  # Cached, so that the installers that other folders define (the tests')
  # find it too.
  set(QUORVEX_PLACEHOLDER_DESCRIPTION ${PROJECT_BINARY_DIR}/placeholder-description.bin
      CACHE INTERNAL "")
  file(CONFIGURE OUTPUT ${QUORVEX_PLACEHOLDER_DESCRIPTION}
       CONTENT "The form description is stamped in here.\n")
  # The versions to set, in a file that changes only with them, so that an
  # installer is linked and stamped again when they do.
  set(QUORVEX_VERSION_SETTINGS ${PROJECT_BINARY_DIR}/installer-version.txt CACHE INTERNAL "")
  file(CONFIGURE OUTPUT ${QUORVEX_VERSION_SETTINGS}
       CONTENT "file ${QUORVEX_FILE_VERSION}\nproduct ${QUORVEX_PRODUCT_VERSION}\n")
endif()

# An installer executable: the program entry carrying DESCRIPTION as the
# form's resource. DEPENDS names the target that makes DESCRIPTION, if any.
# On Windows the description is stamped in after linking (above); LINKED
# links it in instead, for a test's installer whose description formtool
# would refuse to stamp.
function(quorvex_add_installer name)
  cmake_parse_arguments(I "LINKED" "DESCRIPTION;DEPENDS" "SOURCES" ${ARGN})
  set(embed ${CMAKE_CURRENT_BINARY_DIR}/${name}-description)
  set(stamped FALSE)
  set(carried ${I_DESCRIPTION})
  if(WIN32)
    set(embed ${embed}.rc)
    if(NOT I_LINKED)
      if(NOT QUORVEX_NATIVE_BUILD)
        message(FATAL_ERROR "A Windows installer is stamped by a native build's formtool: "
                            "pass -DQUORVEX_NATIVE_BUILD=<native build>")
      endif()
      set(carried ${QUORVEX_PLACEHOLDER_DESCRIPTION})
      set(stamped TRUE)
    endif()
  else()
    set(embed ${embed}.cpp)
  endif()
  if(CMAKE_CROSSCOMPILING)
    if(NOT QUORVEX_NATIVE_BUILD)
      message(FATAL_ERROR "A cross build's installer carries its description under the name "
                          "that a native build's form1-resource gives: "
                          "pass -DQUORVEX_NATIVE_BUILD=<native build>")
    endif()
    set(namer ${QUORVEX_NATIVE_BUILD}/form1-resource)
    set(namer_target "")
  else()
    set(namer $<TARGET_FILE:form1-resource>)
    set(namer_target form1-resource)
  endif()
  # Written when built, as the name comes from a program.
  add_custom_command(
      OUTPUT ${embed}
      COMMAND ${CMAKE_COMMAND} -DNAMER=${namer} -DDESCRIPTION=${carried} -DOUTPUT=${embed}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_description.cmake
      DEPENDS ${namer_target} ${namer} ${PROJECT_SOURCE_DIR}/cmake/embed_description.cmake
      VERBATIM)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${carried})
  add_executable(${name} ${embed} ${I_SOURCES})
  if(stamped)
    # Linked again, and so stamped again, when the description or formtool
    # changes.
    set(formtool ${QUORVEX_NATIVE_BUILD}/formtool)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${I_DESCRIPTION} ${formtool}
                 ${QUORVEX_VERSION_SETTINGS})
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DFORMTOOL=${formtool} -DEXE=$<TARGET_FILE:${name}>
                -DDESCRIPTION=${I_DESCRIPTION} -DFILE_VERSION=${QUORVEX_FILE_VERSION}
                -DPRODUCT_VERSION=${QUORVEX_PRODUCT_VERSION}
                -P ${PROJECT_SOURCE_DIR}/cmake/stamp_installer.cmake
        VERBATIM)
  endif()
  target_link_libraries(${name} PRIVATE quorvex_setup_main)
  if(I_DEPENDS)
    add_dependencies(${name} ${I_DEPENDS})
  endif()
  set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# The samples and their description.
if(NOT CMAKE_CROSSCOMPILING)
  set(samples ${PROJECT_BINARY_DIR}/samples)
  set(QUORVEX_SAMPLE_MODULE ${samples}/quorvex.ime CACHE INTERNAL "")
  set(QUORVEX_SAMPLE_CODE_TABLE ${samples}/quorvex.mb CACHE INTERNAL "")
  set(QUORVEX_SAMPLE_DESCRIPTION ${samples}/description.bin CACHE INTERNAL "")
  add_custom_command(
      OUTPUT ${QUORVEX_SAMPLE_MODULE} ${QUORVEX_SAMPLE_CODE_TABLE}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${samples}
      COMMAND samplegen ${QUORVEX_SAMPLE_MODULE} ${QUORVEX_SAMPLE_CODE_TABLE}
      DEPENDS samplegen
      COMMENT "Writing the sample module and code table")
  add_custom_command(
      OUTPUT ${QUORVEX_SAMPLE_DESCRIPTION}
      COMMAND formtool build --ime ${QUORVEX_SAMPLE_MODULE} --mb ${QUORVEX_SAMPLE_CODE_TABLE}
              -o ${QUORVEX_SAMPLE_DESCRIPTION}
      DEPENDS formtool ${QUORVEX_SAMPLE_MODULE} ${QUORVEX_SAMPLE_CODE_TABLE}
      COMMENT "Building the sample form description")
  add_custom_target(quorvex-sample-description DEPENDS ${QUORVEX_SAMPLE_DESCRIPTION})
endif()

# A file the author names must be there when the build is configured, not
# only when it is used half way through the build.
function(quorvex_require_file setting path)
  if(IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${setting}: ${path} is a directory, not a file")
  elseif(NOT EXISTS "${path}")
    message(FATAL_ERROR "${setting}: no such file: ${path}")
  endif()
endfunction()

# The description that quorvex-setup carries.
set(QUORVEX_CARRIES_SAMPLES FALSE CACHE INTERNAL "")
if(QUORVEX_DESCRIPTION)
  get_filename_component(description "${QUORVEX_DESCRIPTION}" ABSOLUTE BASE_DIR ${PROJECT_BINARY_DIR})
  quorvex_require_file(QUORVEX_DESCRIPTION "${description}")
  set(QUORVEX_DESCRIPTION_FILE ${description} CACHE INTERNAL "")
  add_custom_target(quorvex-description)
elseif(QUORVEX_IME OR QUORVEX_MB)
  if(NOT (QUORVEX_IME AND QUORVEX_MB))
    message(FATAL_ERROR "An installer carries two files: set both QUORVEX_IME and QUORVEX_MB")
  endif()
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "A cross build cannot run formtool: build the description natively "
                        "and pass it as QUORVEX_DESCRIPTION")
  endif()
  get_filename_component(ime "${QUORVEX_IME}" ABSOLUTE BASE_DIR ${PROJECT_BINARY_DIR})
  get_filename_component(mb "${QUORVEX_MB}" ABSOLUTE BASE_DIR ${PROJECT_BINARY_DIR})
  quorvex_require_file(QUORVEX_IME "${ime}")
  quorvex_require_file(QUORVEX_MB "${mb}")
  set(QUORVEX_DESCRIPTION_FILE ${PROJECT_BINARY_DIR}/description.bin CACHE INTERNAL "")
  add_custom_command(
      OUTPUT ${QUORVEX_DESCRIPTION_FILE}
      COMMAND formtool build --ime ${ime} --mb ${mb} -o ${QUORVEX_DESCRIPTION_FILE}
      DEPENDS formtool ${ime} ${mb}
      COMMENT "Building the form description from ${ime} and ${mb}")
  add_custom_target(quorvex-description DEPENDS ${QUORVEX_DESCRIPTION_FILE})
elseif(NOT CMAKE_CROSSCOMPILING)
  set(QUORVEX_DESCRIPTION_FILE ${PROJECT_BINARY_DIR}/description.bin CACHE INTERNAL "")
  set(QUORVEX_CARRIES_SAMPLES TRUE CACHE INTERNAL "")
  add_custom_command(
      OUTPUT ${QUORVEX_DESCRIPTION_FILE}
      COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEX_SAMPLE_DESCRIPTION} ${QUORVEX_DESCRIPTION_FILE}
      DEPENDS ${QUORVEX_SAMPLE_DESCRIPTION}
      COMMENT "The installer carries the samples")
  add_custom_target(quorvex-description DEPENDS ${QUORVEX_DESCRIPTION_FILE})
  # The samples are made once, by their own target, never by two at a time.
  add_dependencies(quorvex-description quorvex-sample-description)
else()
  set(QUORVEX_DESCRIPTION_FILE "" CACHE INTERNAL "")
  message(STATUS "No installer in this cross build: pass -DQUORVEX_DESCRIPTION=<native build>/description.bin")
endif()
