// The installer's program entry. The units start up in their fixed order,
// the application builds Form1 from its description (whose OnCreate does the
// installing) and runs until the form asks to end; then the exit procedures
// take everything down again, the last registered first (doc/startup.md).
#include <new>
#include <utility>

#include "app/installer_form.h"
#include "filesrc/file_source.h"
#include "formstream/formstream.h"
#include "lzrw1kh/lzrw1kh.h"
#include "platform/components/application.h"
#include "platform/os/os.h"
#include "platform/runtime/exit_chain.h"

namespace {

// Of the platform's units, the one whose start-up is the program's concern:
// the application reads forms with this system's description reader.
void StartForms() { platform::Application.SetDescriptionReader(formstream::ReadFormResource); }

// LZRW1KH: the program allocates the codec's HashTable and hands it over;
// its release joins the exit chain, so that it runs after the application
// has shut down, and puts back the link that stood before.
lzrw1kh::HashTableMemory* HashTable = nullptr;
platform::ExitProcedure ExitProcBeforeCodec = nullptr;

void ReleaseHashTable() {
  platform::ExitProc = ExitProcBeforeCodec;
  lzrw1kh::UseHashTable(nullptr);
  delete HashTable;
  HashTable = nullptr;
}

void StartCodec() {
  HashTable = new (std::nothrow) lzrw1kh::HashTableMemory;
  if (HashTable == nullptr) throw lzrw1kh::ELzrw1KHCompressor(lzrw1kh::NoHashTableMemory);
  lzrw1kh::UseHashTable(HashTable);
  ExitProcBeforeCodec = std::exchange(platform::ExitProc, ReleaseHashTable);
}

constexpr platform::Unit Units[] = {
    {StartForms},        // Forms
    {StartCodec},        // LZRW1KH: HashTable; its release joins the exit chain
    {filesrc::StartUp},  // FileSrc: TFileSource among the registered classes
    {},                  // Unit1
};

void ProgramEntry() {
  platform::Application.Initialize();
  platform::Application.CreateForm(app::Form1);
  platform::Application.Run();
}

}  // namespace

// An interruption (a signal, the end of the session) unwinds nothing, so the
// destructors that delete the temporary files would not run: the files, the
// module's copy and a half-made copy are removed by the platform instead.
int main(int, char** argv) {
  platform::RemoveRegisteredOnInterruption();
  return platform::RunProgram(argv[0], Units, ProgramEntry);
}
