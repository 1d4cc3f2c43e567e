# The version of what this project builds, set in one place: project(VERSION)
# in the top CMakeLists.txt. Programs that print it include
# "quorvex_version.h"; a Windows executable carries it in a VERSIONINFO
# resource, which Explorer's Properties show and `formtool info` reads.
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvex_version.h.in
               ${PROJECT_BINARY_DIR}/generated/quorvex_version.h @ONLY)
add_library(quorvex_version INTERFACE)
target_include_directories(quorvex_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

if(WIN32)
  enable_language(RC)
endif()

# Gives TARGET (an executable, or an object library that executables take
# whole) a VERSIONINFO resource naming it FILE_NAME, described as
# DESCRIPTION. Nothing outside Windows.
function(quorvex_version_resource target file_name description)
  if(NOT WIN32)
    return()
  endif()
  set(QUORVEX_FILE_NAME ${file_name})
  set(QUORVEX_FILE_DESCRIPTION ${description})
  get_filename_component(QUORVEX_INTERNAL_NAME ${file_name} NAME_WE)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
