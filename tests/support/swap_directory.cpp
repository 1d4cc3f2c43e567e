// A test hook, preloaded into a program under test (LD_PRELOAD), that plays
// the other user of a directory that others may write to: at one chosen step
// of the program it moves the directory QUORVEX_SWAP_DIR away (to
// QUORVEX_SWAP_DIR.moved) and puts a link to QUORVEX_SWAP_TO in its place.
// The step is QUORVEX_SWAP_STEP:
//   made    right after the program's first directory is made (mkdir,
//           mkdirat);
//   placed  right before the program's first file is given its name
//           (rename, renameat, link, linkat).
// It happens once, at that step and nowhere else, so that a race that
// timing would decide goes the attacker's way every time.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool swapped = false;

bool AtStep(const char* step) {
  const char* chosen = std::getenv("QUORVEX_SWAP_STEP");
  return !swapped && chosen != nullptr && std::strcmp(chosen, step) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void Swap() {
  swapped = true;
  const char* directory = std::getenv("QUORVEX_SWAP_DIR");
  const char* target = std::getenv("QUORVEX_SWAP_TO");
  if (directory == nullptr || target == nullptr) return;
  const std::string moved = std::string(directory) + ".moved";
  using Rename = int (*)(const char*, const char*);
  if (Next<Rename>("rename")(directory, moved.c_str()) != 0 || ::symlink(target, directory) != 0)
    ::_exit(99);  // the test cannot be made: fail it loudly
}

}  // namespace

extern "C" {

int mkdir(const char* path, mode_t mode) {
  const int result = Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
  if (result == 0 && AtStep("made")) Swap();
  return result;
}

int mkdirat(int at, const char* path, mode_t mode) {
  const int result = Next<int (*)(int, const char*, mode_t)>("mkdirat")(at, path, mode);
  if (result == 0 && AtStep("made")) Swap();
  return result;
}

int rename(const char* from, const char* to) {
  if (AtStep("placed")) Swap();
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromAt, const char* from, int toAt, const char* to) {
  if (AtStep("placed")) Swap();
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromAt, from, toAt, to);
}

int link(const char* from, const char* to) {
  if (AtStep("placed")) Swap();
  return Next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromAt, const char* from, int toAt, const char* to, int flags) {
  if (AtStep("placed")) Swap();
  return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromAt, from, toAt, to,
                                                                          flags);
}

}  // extern "C"
