# Run after a Windows installer is linked (cmake/description.cmake): the
# native formtool stamps DESCRIPTION into EXE in place, and the file and
# product versions where they are set. On failure EXE goes, so that a later
# build links and stamps it again instead of taking the placeholder for done.
#   cmake -DFORMTOOL=... -DEXE=... -DDESCRIPTION=... [-DFILE_VERSION=A.B.C.D]
#         [-DPRODUCT_VERSION=A.B.C.D] -P stamp_installer.cmake
# The digest that formtool prints is left out: the build names what it made
# and its digest where it is done (make win32), and an installer stamped
# later from this one (make installer) is not to be mistaken for it.
set(versions "")
if(NOT "${FILE_VERSION}" STREQUAL "")
  list(APPEND versions --file-version ${FILE_VERSION})
endif()
if(NOT "${PRODUCT_VERSION}" STREQUAL "")
  list(APPEND versions --product-version ${PRODUCT_VERSION})
endif()
execute_process(
    COMMAND ${FORMTOOL} stamp --stub ${EXE} --description ${DESCRIPTION} ${versions} -o ${EXE}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  file(REMOVE ${EXE})
  message(FATAL_ERROR "formtool could not stamp ${DESCRIPTION} into ${EXE}")
endif()
# An executable as the linker left it.
file(CHMOD ${EXE} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
