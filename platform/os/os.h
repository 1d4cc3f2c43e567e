// The operating-system services that the program calls, behind one interface.
//
// Two backends implement this header, chosen at build time: platform/os/win32
// (the real Windows API) and platform/os/posix (a stand-in written for POSIX
// systems). Nothing outside platform/ but the tests asks which one it runs
// on. Texts and paths are byte strings in code page 936, or in UTF-8 for a
// tool that asked for it (UseUtf8); the Windows backend hands each of them
// to the wide API, converted explicitly from that code page, so that neither
// depends on the system's own code page. The functions are named after the
// calls they stand for (DeleteFile for DeleteFileW).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/runtime/exception.h"

namespace platform {

// The separator of directories in a path: '\\' on Windows, '/' on POSIX.
// Fixed texts that begin with a backslash ("\\quorv07.mb") go through
// NativePath() so that they use it.
extern const char PathDelim;
std::string NativePath(std::string text);

// --- Files ---------------------------------------------------------------

// An open file; the backend's own handle in an integer. A default handle is
// no file, and is not Valid().
struct FileHandle {
  std::intptr_t value = -1;
  bool Valid() const { return value != -1; }
};

enum class FileAccess { Read, Write, CreateOrTruncate };

// Opens without sharing: a file another open holds, and a directory, are
// refused (on Windows a file that this process holds from CreateNewFile
// with a handle may still be opened to read beside it). Returns an invalid
// handle on failure, recorded as LastFailure; but a file found missing
// keeps an earlier failure recorded for the same path (its creation failed,
// and that failure says why).
FileHandle OpenFile(const std::string& path, FileAccess access);
// ReadFile and WriteFile return the bytes transferred: fewer than asked at
// the end of the file, or when a failure cuts the transfer short; -1 when it
// fails before any. A write that fails (a full disk) records the file and
// why as LastFailure.
std::int64_t ReadFile(FileHandle file, void* buffer, std::size_t count);
std::int64_t WriteFile(FileHandle file, const void* buffer, std::size_t count);
// whence: 0 begin, 1 current, 2 end. Returns the new position or -1.
std::int64_t SeekFile(FileHandle file, std::int64_t offset, int whence);
void CloseFile(FileHandle file);

// True when a file, not a directory, of that name is found.
bool FileExists(const std::string& path);

enum class CreateResult { Created, NameTaken, Failed };
// Creates an empty file exclusively: never opens a file that already stands
// under that name (nor follows a link planted there). On POSIX the file is
// readable and writable by its owner only. The file is closed again at once.
CreateResult CreateNewFile(const std::string& path);

// The same, but the file stays open in `file` for reading and writing, so
// that what is read back through it later is what was written through it,
// whatever becomes of the name meanwhile (a temporary directory that others
// may write to). On Windows another open of it must share deleting: it goes
// when the handle is closed, also when the process ends, and while it is
// open others may read it but neither write, delete nor rename it. On
// failure `file` stays invalid.
CreateResult CreateNewFile(const std::string& path, FileHandle& file);

// DeleteFileW. Returns false on failure. The file is no longer removed at
// an interruption (RemoveOnInterruption).
bool DeleteFile(const std::string& path);

// --- Directories reached once --------------------------------------------
//
// Inside a directory that others may write to, a name looked up twice may
// stand for two different things: between the two looks another user can
// rename what stood there and put a link, or a file or directory of theirs,
// in its place. So a directory is opened once, and whatever is made,
// replaced or removed inside it goes through that open directory, with no
// link followed; what is handed on (a module to install) is handed on open.
// The paths here only name things in messages.

// An open directory. `path` (without a final separator) names it in
// messages; `handle` is the backend's handle of it. A directory made by
// CreatePrivateDirectory also keeps its parent open, and its name there, so
// that it is removed through the parent.
struct Directory {
  std::intptr_t handle = -1;
  std::intptr_t parent = -1;
  std::string name;
  std::string path;
  bool Valid() const { return handle != -1; }
};
// Closes what a Directory holds open; it is no longer Valid().
void CloseDirectory(Directory& directory);

// Makes a new directory inside `parent` (a path with a final separator)
// under a fresh name, created exclusively and opened at once: on POSIX
// opened without following a link and refused unless it is this user's and
// only its owner may enter it; on Windows held so that it cannot be renamed
// or removed while it is open. Removed at an interruption until
// RemovePrivateDirectory removes it.
std::optional<Directory> CreatePrivateDirectory(const std::string& parent);
// Removes the (empty by then) directory through its parent, only when what
// stands under its name is still the directory made, and closes it. False
// on failure.
bool RemovePrivateDirectory(Directory& directory);
// RemoveDirectoryW: removes an empty directory by its path. Returns false
// on failure.
bool RemoveDirectory(const std::string& path);

// The system directory (GetSystemDirectory), opened.
std::optional<Directory> OpenSystemDirectory();

// A copy of a file written beside its target in an open directory, in two
// steps (CopyFileW itself writes in place), so that a run that installs
// several files can prepare each of them before it puts any in place, and a
// target is replaced whole: an interrupted or failing copy never leaves a
// partly written file where the old one stood.
struct StagedFile {
  std::string name;    // the target's name in the directory
  std::string target;  // the target's path, for messages
  std::string staged;  // the new file's name in the directory
  // The new file, open for reading, once it is in place (PlaceFile): what
  // it holds is what was copied, whatever becomes of the name. On Windows
  // others may read it then, but neither change, rename nor delete it.
  FileHandle file;
  bool placed = false;
};

// Writes what the open file `from` holds, read from its start whatever its
// position, into a new file in `directory` under a fresh name, created
// exclusively (no link followed); it is removed at an interruption until
// PlaceFile or DiscardFile. The new file has the access rights of an
// ordinary new file, not those of `from`. What PlaceFile could not replace
// fails it at once, before anything is written: a directory standing at
// `name`; on POSIX a file of another user in a directory with the sticky
// bit (unless the directory is this user's); on Windows a read-only file or
// one that a program holds open without letting it be deleted. On failure
// no new file is left and LastFailure names `fromName` when reading failed
// and the target otherwise.
std::optional<StagedFile> StageCopy(FileHandle from, const std::string& fromName,
                                    const Directory& directory, const std::string& name);
// Renames the staged file over its target, replacing a file or a link
// standing there, and opens it (StagedFile::file). It is removed at an
// interruption until KeepFile, as the staged file was. False on failure
// (LastFailure names the target); the staged file is then still there.
bool PlaceFile(const Directory& directory, StagedFile& file);
// Removes the staged file, or the placed one while its name still stands
// for it, and closes it.
void DiscardFile(const Directory& directory, StagedFile& file);
// Keeps a placed file where it is, and closes it.
void KeepFile(StagedFile& file);

// GetTempPathW: the user's temporary directory with a final separator, or
// nothing when it cannot be determined. On Windows a directory whose name
// the program's code page cannot spell is given by its short name, and
// fails where it has none.
std::optional<std::string> GetTempPath();
// GetSystemDirectoryW: the system directory without a final separator.
std::optional<std::string> GetSystemDirectory();

// The seconds (0 to 59) of the current local time.
int LocalSeconds();

// --- Whole-file outputs (the authoring tools) ----------------------------
//
// An output is made inside its directory opened once: every name inside it
// is then reached through that handle, never by joining the directory's path
// again, and never through a link that stands under the name. A directory
// that others may write to can have its entries renamed or swapped for links
// at any moment; the handle still leads to the directory that was opened
// (POSIX: the *at() calls with O_NOFOLLOW; Windows: the directory is held
// open without sharing its deletion, which keeps it, and every directory
// above it, from being renamed or removed while names in it are made, and
// reached by the path the system resolved when it was opened).

// An open directory; the backend's own handle in an integer. A default
// handle is no directory, and is not Valid().
struct DirectoryHandle {
  std::intptr_t value = -1;
  bool Valid() const { return value != -1; }
};

// Opens the directory that `path` names; links on the way are followed, as
// the one who named it meant them. Invalid on failure, recorded as
// LastFailure.
DirectoryHandle OpenDirectory(const std::string& path);
void CloseDirectory(DirectoryHandle directory);

// Makes the directory `name` inside `parent` and opens it, with the access
// rights of an ordinary new directory. Fails when anything stands under the
// name (a link too, which is never followed), and when what is found there
// when it is opened is not the directory just made: one swapped in for it,
// a link or another user's directory. LastFailure then names `path`, the
// directory as the caller names it. It is removed at an interruption until
// KeepOnInterruption or RemoveDirectory takes it out.
DirectoryHandle MakeDirectory(DirectoryHandle parent, const std::string& name,
                              const std::string& path);
// Removes the empty directory `name` inside `parent`.
bool RemoveDirectory(DirectoryHandle parent, const std::string& name);

// What stands under `name` in `directory`: a link itself, not followed,
// unless `followLink` (then what the link leads to, Missing for a link to
// nothing). Stream is a character device or a pipe: written in place.
enum class PathKind { Missing, File, Link, Stream, Other };
PathKind PathKindAt(DirectoryHandle directory, const std::string& name, bool followLink = false);

// Opens for writing the stream (a character device or a pipe, following a
// link to one) standing under `name` in `directory`, without creating or
// truncating anything; what is found there when it is opened must be a
// stream still, or it is closed again unwritten. On POSIX, in a directory
// that everyone may write to with the sticky bit (/tmp), a name that
// belongs, or leads to something that belongs, to a user other than this
// one and the directory's owner is never opened (whatever the kernel's
// protected_fifos says). Invalid on failure, recorded as LastFailure for
// `path`.
FileHandle OpenStream(DirectoryHandle directory, const std::string& name, const std::string& path);

// The program's standard output, which bytes may be written to as to a
// file. IsStandardOutput: `name` in `directory` (a link followed) is the very
// file that standard output is open on, as /dev/stdout is.
FileHandle StandardOutput();
bool IsStandardOutput(DirectoryHandle directory, const std::string& name);

// Creates the new file `name` in `directory` exclusively, as CreateNewFile
// does (never opening what stands there, nor following a link), but with
// the access rights of an ordinary new file, and keeps it open for writing
// in `file`. A failure is recorded as LastFailure. The file is removed at an
// interruption until RenameFile puts it in place or DeleteFile removes it.
CreateResult CreateExclusive(DirectoryHandle directory, const std::string& name, FileHandle& file);

// Gives the closed file `from` in `directory` the name `to` there. With
// `replaceExisting` a file or a link standing at `to` is replaced (a link
// itself, never the file it leads to); without it the renaming fails when
// anything stands there. A file of this user's that is replaced gives its
// permissions to `from` (on POSIX; Windows keeps what MoveFileEx does);
// another user's file, and a new name, leave it those of an ordinary new
// file (0666 less the umask). Returns false on failure, recorded as LastFailure;
// `from` then still exists. With `staysRemovable` the file goes on being
// removed at an interruption under its new name, until KeepOnInterruption:
// for a file placed where nothing stood, in a directory the run made, that
// must go with the rest of the run's output if the run is ended.
bool RenameFile(DirectoryHandle directory, const std::string& from, const std::string& to,
                bool replaceExisting, bool staysRemovable);
// Deletes the file (or link) `name` in `directory`; it is no longer removed
// at an interruption.
bool DeleteFile(DirectoryHandle directory, const std::string& name);
// What MakeDirectory made, or RenameFile placed to stay removable, is kept
// at an interruption from now on.
void KeepOnInterruption(DirectoryHandle directory, const std::string& name);

// --- Tools that work in UTF-8 ------------------------------------------------

// The installer's texts and paths are in code page 936. A tool may
// work in UTF-8 instead: UseUtf8, called once at its start before any file
// is used, makes the file services take and give paths in UTF-8 (on Windows
// through the wide API, whatever the system's code page) and returns the
// program's arguments in UTF-8 (on Windows from the wide command line; on
// POSIX argv as it is).
std::vector<std::string> UseUtf8(int argc, char** argv);

// Writes the UTF-8 `text` to standard output (stream 1) or standard error
// (2) when that is a console, as the characters it holds (WriteConsoleW): a
// console shows no bytes of a code page other than its own right. Returns
// NotConsole without writing for a file or a pipe, and on POSIX, where
// bytes are written as they are; Failed records LastFailure.
enum class ConsoleWrite { NotConsole, Written, Failed };
ConsoleWrite WriteConsoleText(int stream, const std::string& text);

// Whether standard output (stream 1) or standard error (2) is a terminal
// (a console on Windows), where bytes that are no text do not belong.
bool IsTerminal(int stream);

// --- Why a call failed ----------------------------------------------------

// The failure of the last call here that reported one (Failure, in
// runtime/exception.h), for messages that say what went wrong. Like
// GetLastError, a call that succeeds leaves it as it was, so it is read
// right after the failing call; a failure reported by an exception carries
// it from there (Exception::Cause).
const Failure& LastFailure();
// LastFailure when it names `path` and says why: the cause that the
// exception reporting `path` carries.
std::optional<Failure> FailureOf(const std::string& path);
// What a failing call records; the backends call it with the system's code,
// and so may a caller that fails for a reason of its own (code 0).
void SetLastFailure(std::string path, std::string reason, int code = 0);

// --- Interruptions ---------------------------------------------------------
//
// A run ended from outside (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM,
// SIGUSR1, SIGUSR2 or SIGXCPU on POSIX; the end of the Windows session, and for
// a console program Ctrl+C, Ctrl+Break or its console's closing) unwinds
// nothing, so no destructor deletes what the program made. What must go anyway
// is registered here: CreateNewFile, CreateExclusive, CreatePrivateDirectory,
// MakeDirectory and the new file of a StageCopy register theirs, and
// DeleteFile, RemoveDirectory, RemovePrivateDirectory, RenameFile, PlaceFile
// and DiscardFile take a path out again. (On POSIX what is registered
// through an open directory is removed through it; a whole-file output's
// names inside its DirectoryHandle are reached through that handle too.)
// The table keeps its paths ready as zero-terminated bytes, because on POSIX it
// is emptied inside a signal handler, where nothing may allocate.

// Registers a file, or with `directory` an (empty by then) directory, to be
// removed at an interruption; later registrations are removed first. Returns
// false when it cannot be registered: an empty path, and on POSIX a path the
// system could not take (too long, or holding a zero byte), a full table or
// no memory. The file services that make a name fail then, and remove it.
bool RemoveOnInterruption(const std::string& path, bool directory = false);
void KeepOnInterruption(const std::string& path);

// From now on an interruption removes what is registered and ends the
// process: on POSIX with the signal's own default action (so that the shell
// sees 128 + its number), a signal ignored when the program started staying
// ignored; SIGXFSZ is ignored from then on, so that a file-size limit makes
// a write fail (EFBIG) instead of ending the run. On Windows with the code
// of a console program ended by Ctrl+C (STATUS_CONTROL_C_EXIT). Called once,
// by the program entry.
void RemoveRegisteredOnInterruption();

// --- Resources -------------------------------------------------------------

// An RCDATA resource of the running executable, held while it is read:
// FindRcData locates, loads and locks it (FindResourceA, LoadResource,
// LockResource, SizeofResource), and the holder's destruction releases it
// (FreeResource). A holder that found nothing converts to false.
class RcData {
 public:
  RcData() = default;
  RcData(std::span<const std::uint8_t> bytes, void* handle)
      : bytes_(bytes), handle_(handle), found_(true) {}
  ~RcData();
  RcData(const RcData&) = delete;
  RcData& operator=(const RcData&) = delete;

  explicit operator bool() const { return found_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  [[maybe_unused]] void* handle_ = nullptr;  // the backend's resource handle (Windows)
  bool found_ = false;
};

RcData FindRcData(const std::string& name);

// --- Input Method Manager --------------------------------------------------

// ImmInstallIMEW: installs the input-method module under a display name.
// The module is handed over open, in `module`, and `imeFileName` names it:
// its file name is the name it is installed under. On POSIX the module is
// read through `module` alone; on Windows, whose call takes the name, the
// caller holds `module` open so that nobody can change, rename or delete
// the file meanwhile. Returns the keyboard-layout handle, or 0 on failure
// (LastFailure says why).
std::uintptr_t ImmInstallIME(FileHandle module, const std::string& imeFileName,
                             const std::string& layoutText);
// Takes back the installation that ImmInstallIME just made of `layout`,
// for a caller whose next step failed: on POSIX the registry and the
// installed module become what they were before it, byte for byte; on
// Windows the layout is unloaded and its registration removed. False when
// `layout` is not the last installation or it cannot be taken back
// (LastFailure says why).
bool UndoImmInstallIME(std::uintptr_t layout);

// --- Code page 936 -----------------------------------------------------------

// `text` in UTF-8, or nothing when it is no valid text of code page 936;
// for tools that show a description's texts.
std::optional<std::string> Utf8From936(const std::string& text);

// True for a byte that begins a double-byte character in code page 936.
constexpr bool IsLeadByte936(std::uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace platform
