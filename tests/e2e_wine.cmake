# The Windows installer end to end under Wine (tests/e2e-wine), cross builds
# only. A cross build cannot run samplegen or formtool, so the installers
# under test carry what a native build made: its samples' description and a
# copy of it whose module signature is spoilt (tests/CMakeLists.txt). The
# Makefile builds those first and names the native build here.
set(QUORVEX_NATIVE_BUILD "" CACHE PATH
    "Native build whose samples the Windows end-to-end tests install (cross builds)")

# The scripts of the Windows tests that run in the 32-bit VM as well
# (tests/vm32/guest.sh runs all but those labelled e2e-wine, which need a
# display, and the installer's checks itself): the check that the guest's
# image holds every program they call reads them from here too.
set(wine_formtool_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/formtool_test.sh)
set(wine_formtool_interruption_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/formtool_interruption_test.sh)
set(vm32_guest_scripts ${CMAKE_CURRENT_SOURCE_DIR}/vm32/guest.sh
    ${wine_formtool_script} ${wine_formtool_interruption_script})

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
  set(installer_cases)
  foreach(answer yes no endsession swapped readonly)
    add_test(NAME wine_installer_${answer}
        COMMAND sh ${driver} ${answer} $<TARGET_FILE:${installer}> $<TARGET_FILE:box-text>
                ${native_QUORVEX_SAMPLE_CODE_TABLE})
    list(APPEND installer_cases wine_installer_${answer})
  endforeach()
  add_test(NAME wine_installer_damaged
      COMMAND sh ${driver} damaged $<TARGET_FILE:quorvex-setup-damaged> $<TARGET_FILE:box-text>)
  # The same boxes on a Windows in another language: code page 1252
  # (Western Europe) and 932 (Japanese); and under 1252 a temporary directory
  # whose name that code page cannot spell.
  foreach(code_page 1252 932)
    foreach(answer yes no)
      add_test(NAME wine_installer_${answer}_cp${code_page}
          COMMAND sh ${driver} --code-page ${code_page} ${answer} $<TARGET_FILE:${installer}>
                  $<TARGET_FILE:box-text> ${native_QUORVEX_SAMPLE_CODE_TABLE})
    endforeach()
    add_test(NAME wine_installer_damaged_cp${code_page}
        COMMAND sh ${driver} --code-page ${code_page} damaged $<TARGET_FILE:quorvex-setup-damaged>
                $<TARGET_FILE:box-text>)
    list(APPEND installer_cases wine_installer_yes_cp${code_page} wine_installer_no_cp${code_page}
         wine_installer_damaged_cp${code_page})
  endforeach()
  # And with code page 65001: copies of the installers whose manifest asks
  # for UTF-8, as Windows' "Use Unicode UTF-8 for worldwide language
  # support" does for every program. Under the same names, which the
  # application's title and so the error box's caption come from.
  set(utf8 ${CMAKE_CURRENT_BINARY_DIR}/utf8)
  set(utf8_installers)
  foreach(target ${installer} quorvex-setup-damaged)
    set(copy ${utf8}/${target}${CMAKE_EXECUTABLE_SUFFIX})
    add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${utf8}
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/utf8_code_page.py
                $<TARGET_FILE:${target}> ${copy}
        DEPENDS ${target} ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/utf8_code_page.py
        VERBATIM)
    list(APPEND utf8_installers ${copy})
  endforeach()
  add_custom_target(utf8-installers ALL DEPENDS ${utf8_installers})
  foreach(answer yes no)
    add_test(NAME wine_installer_${answer}_cp65001
        COMMAND sh ${driver} --code-page 65001 ${answer} ${utf8}/${installer}${CMAKE_EXECUTABLE_SUFFIX}
                $<TARGET_FILE:box-text> ${native_QUORVEX_SAMPLE_CODE_TABLE})
  endforeach()
  add_test(NAME wine_installer_damaged_cp65001
      COMMAND sh ${driver} --code-page 65001 damaged
              ${utf8}/quorvex-setup-damaged${CMAKE_EXECUTABLE_SUFFIX} $<TARGET_FILE:box-text>)
  list(APPEND installer_cases wine_installer_yes_cp65001 wine_installer_no_cp65001
       wine_installer_damaged_cp65001)
  add_test(NAME wine_installer_unicode_temp_cp1252
      COMMAND sh ${driver} --code-page 1252 unicode-temp $<TARGET_FILE:${installer}>
              $<TARGET_FILE:box-text> ${native_QUORVEX_SAMPLE_CODE_TABLE})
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
      COMMAND sh ${wine_formtool_script}
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:formtool> $<TARGET_FILE:${installer}>
              ${QUORVEX_NATIVE_BUILD}/formtool)
  # formtool.exe's info on a signed installer and on one changed after it.
  add_test(NAME wine_formtool_signed
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e-wine/formtool_signed_test.sh
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:formtool> $<TARGET_FILE:${installer}>)
  # formtool.exe ended by Ctrl+C while it writes.
  add_test(NAME wine_formtool_interrupted
      COMMAND sh ${wine_formtool_interruption_script}
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:formtool>
              ${QUORVEX_NATIVE_BUILD}/formtool)
  # A run takes 10 to 20 s. Every wait inside has its own bound, after which
  # the harness ends what it started; ctest's limit, which would leave that
  # undone, lies beyond the sum of those bounds.
  set_tests_properties(${installer_cases} wine_installer_damaged wine_installer_unicode_temp_cp1252
      wine_installer_stamped wine_installer_signed wine_formtool_signed
      PROPERTIES TIMEOUT 900 LABELS e2e-wine)
endif()
