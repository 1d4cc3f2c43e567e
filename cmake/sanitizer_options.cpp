// Linked into every executable of a QUORVEX_SANITIZE build. A sanitizer
// report aborts the process: a test that expects exit code 1 (a damaged
// description) cannot mistake a report, whose default exit code is also 1,
// for the failure it waits for. ASAN_OPTIONS and UBSAN_OPTIONS still
// override these where a test passes the environment on.
extern "C" {

const char* __asan_default_options() {
  return "abort_on_error=1:detect_leaks=1:strict_string_checks=1";
}

const char* __ubsan_default_options() {
  return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}
}
