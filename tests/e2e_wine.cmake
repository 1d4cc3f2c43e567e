# The Windows installer end to end under Wine (tests/e2e-wine), cross builds
# only. A cross build cannot run samplegen or formtool, so the installers
# under test carry what a native build made: its samples' description and a
# copy of it whose module signature is spoilt (tests/CMakeLists.txt). The
# Makefile builds those first and names the native build here.
set(QUORVEX_NATIVE_BUILD "" CACHE PATH
    "Native build whose samples the Windows end-to-end tests install (cross builds)")

if(WIN32)
  # The executable as it is shipped: the product itself when there is one.
  if(TARGET quorvex-setup)
    add_test(NAME installer_exe_check
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/check_exe.sh ${CMAKE_OBJDUMP}
                $<TARGET_FILE:quorvex-setup> ${QUORVEX_DESCRIPTION_FILE})
  endif()
endif()

if(WIN32 AND QUORVEX_NATIVE_BUILD)
  load_cache(${QUORVEX_NATIVE_BUILD} READ_WITH_PREFIX native_
      QUORVEX_CARRIES_SAMPLES QUORVEX_SAMPLE_DESCRIPTION QUORVEX_SAMPLE_CODE_TABLE)
  if(NOT native_QUORVEX_SAMPLE_DESCRIPTION)
    message(FATAL_ERROR "QUORVEX_NATIVE_BUILD: ${QUORVEX_NATIVE_BUILD} is no configured native build")
  endif()

  # quorvex-setup itself when it carries the native build's samples.
  if(native_QUORVEX_CARRIES_SAMPLES AND QUORVEX_DESCRIPTION_FILE STREQUAL "${QUORVEX_NATIVE_BUILD}/description.bin")
    set(installer quorvex-setup)
  else()
    set(installer quorvex-setup-samples)
    quorvex_add_installer(${installer} DESCRIPTION ${native_QUORVEX_SAMPLE_DESCRIPTION})
  endif()
  # formtool would refuse to stamp a description that does not read.
  quorvex_add_installer(quorvex-setup-damaged LINKED
      DESCRIPTION ${QUORVEX_NATIVE_BUILD}/tests/damaged-description.bin)
  add_executable(box-text e2e-wine/box_text.cpp)

  set(driver ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/installer_test.sh)
  foreach(answer yes no endsession swapped readonly)
    add_test(NAME wine_installer_${answer}
        COMMAND sh ${driver} ${answer} $<TARGET_FILE:${installer}> $<TARGET_FILE:box-text>
                ${native_QUORVEX_SAMPLE_CODE_TABLE})
  endforeach()
  add_test(NAME wine_installer_damaged
      COMMAND sh ${driver} damaged $<TARGET_FILE:quorvex-setup-damaged> $<TARGET_FILE:box-text>)
  # The installer stamped by the native build's formtool with another code
  # table: what an author gets without a compiler.
  add_test(NAME wine_installer_stamped
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/stamped_test.sh
              ${QUORVEX_NATIVE_BUILD}/formtool $<TARGET_FILE:${installer}> $<TARGET_FILE:box-text>
              ${CMAKE_OBJDUMP})
  # The installer as the build makes it and as formtool stamps it: one
  # digest; and both executables as released (no Wine needed).
  add_test(NAME installer_one_road
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/one_road_test.sh
              ${QUORVEX_NATIVE_BUILD}/formtool $<TARGET_FILE:quorvex-setup>
              ${QUORVEX_DESCRIPTION_FILE} $<TARGET_FILE:formtool>)
  # The installer signed with a certificate made for the run, then run.
  add_test(NAME wine_installer_signed
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/signed_test.sh
              ${QUORVEX_NATIVE_BUILD}/formtool $<TARGET_FILE:${installer}> $<TARGET_FILE:box-text>
              ${native_QUORVEX_SAMPLE_CODE_TABLE})
  # formtool.exe itself: build, stamp and extract under Wine.
  add_test(NAME wine_formtool
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/formtool_test.sh
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:formtool> $<TARGET_FILE:${installer}>
              ${QUORVEX_NATIVE_BUILD}/formtool)
  # formtool.exe ended by Ctrl+C while it writes.
  add_test(NAME wine_formtool_interrupted
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/formtool_interruption_test.sh
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:formtool>
              ${QUORVEX_NATIVE_BUILD}/formtool)
  # A run takes 10 to 20 s. Every wait inside has its own bound, after which
  # the harness ends what it started; ctest's limit, which would leave that
  # undone, lies beyond the sum of those bounds.
  set_tests_properties(wine_installer_yes wine_installer_no wine_installer_damaged
      wine_installer_stamped wine_installer_signed
      wine_installer_endsession wine_installer_swapped wine_installer_readonly
      PROPERTIES TIMEOUT 900 LABELS e2e-wine)
endif()
