# The installer's start-up and its runs end to end. The end-to-end driver
# runs installers as processes on the POSIX terminal stand-in.
if(NOT WIN32)
  quorvex_add_test(application_test
      SOURCES e2e/application_test.cpp
      LIBS formstream lzrw1kh platform_components platform_os platform_runtime)

  # The installers under test all carry the samples, so that the driver
  # knows the files they must install: quorvex-setup itself when it carries
  # them, and beside it one whose module's compressed stream has a spoilt
  # signature, and one whose HashTable allocation fails at start-up.
  if(QUORVEX_CARRIES_SAMPLES)
    set(installer quorvex-setup)
  else()
    set(installer quorvex-setup-samples)
    quorvex_add_installer(${installer}
        DESCRIPTION ${QUORVEX_SAMPLE_DESCRIPTION} DEPENDS quorvex-sample-description)
  endif()

  add_executable(damage-signature e2e/damage_signature.cpp)
  set(damaged ${CMAKE_CURRENT_BINARY_DIR}/damaged-description.bin)
  add_custom_command(
      OUTPUT ${damaged}
      COMMAND damage-signature ${QUORVEX_SAMPLE_DESCRIPTION} ${damaged}
      DEPENDS damage-signature ${QUORVEX_SAMPLE_DESCRIPTION}
      COMMENT "Spoiling the module's signature in a copy of the sample description")
  add_custom_target(quorvex-damaged-description DEPENDS ${damaged})
  add_dependencies(quorvex-damaged-description quorvex-sample-description)
  quorvex_add_installer(quorvex-setup-damaged
      DESCRIPTION ${damaged} DEPENDS quorvex-damaged-description)

  quorvex_add_installer(quorvex-setup-nomem
      DESCRIPTION ${QUORVEX_SAMPLE_DESCRIPTION} DEPENDS quorvex-sample-description
      SOURCES e2e/no_hash_table_memory.cpp)

  quorvex_add_test(installer_e2e_test SOURCES e2e/installer_e2e_test.cpp)
  add_dependencies(installer_e2e_test ${installer} quorvex-setup-damaged quorvex-setup-nomem)
  target_compile_definitions(installer_e2e_test PRIVATE
      QUORVEX_INSTALLER="$<TARGET_FILE:${installer}>"
      QUORVEX_DAMAGED_INSTALLER="$<TARGET_FILE:quorvex-setup-damaged>"
      QUORVEX_NOMEM_INSTALLER="$<TARGET_FILE:quorvex-setup-nomem>"
      QUORVEX_SAMPLE_MODULE="${QUORVEX_SAMPLE_MODULE}"
      QUORVEX_SAMPLE_CODE_TABLE="${QUORVEX_SAMPLE_CODE_TABLE}")
endif()
