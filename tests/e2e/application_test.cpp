// The application object and the program's run: the create-form step and its
// failure road, OnCreate's exception display, the run loop and the shutdown
// in the exit chain, the start-up of the units, the run-time error report and
// the top-level handler. Forms are read from descriptions linked into this
// test; boxes and forms talk to a terminal the test feeds.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formstream/formstream.h"
#include "platform/components/application.h"
#include "platform/os/linked_rcdata.h"
#include "platform/runtime/exit_chain.h"
#include "tests/support/box_texts.h"
#include "tests/support/bytes.h"
#include "tests/support/expect.h"
#include "tests/support/terminal_session.h"

namespace {

using platform::TComponent;
using testsupport::MessageOf;
using testsupport::Short;
using testsupport::TerminalSession;

std::vector<std::string> Log;

// A component that notes its loaded notification and its destruction.
class TProbe : public TComponent {
 public:
  explicit TProbe(TComponent* owner) : TComponent(owner) {}
  ~TProbe() override { Log.push_back("destroy " + Name()); }

  static const platform::TClass& StaticClass() {
    static const platform::TClass cls("TProbe", &TComponent::StaticClass(), {},
                                      platform::ComponentFactory<TProbe>());
    return cls;
  }
  const platform::TClass& ClassType() const override { return StaticClass(); }

 protected:
  void Loaded() override { Log.push_back("loaded " + Name()); }
};

class TTestForm;
TTestForm* TestForm = nullptr;
const char* CreateFailure = nullptr;  // what OnCreate raises, if anything
int ClicksToFail = 0;                 // Button1's clicks that raise before one closes

class TTestForm : public platform::TForm {
 public:
  explicit TTestForm(TComponent* owner) : TForm(owner) {
    PublishField("Probe1", Probe1);
    PublishField("Probe2", Probe2);
    PublishField("Button1", Button1);
    PublishMethod("FormCreate", [this](TComponent*) { FormCreate(); });
    PublishMethod("Button1Click", [this](TComponent*) {
      if (ClicksToFail > 0) {
        --ClicksToFail;
        throw platform::Exception("Busy");
      }
      Close();
    });
  }

  static const platform::TClass& StaticClass() {
    static const platform::TClass cls("TTestForm", &TForm::StaticClass(), {},
                                      platform::ComponentFactory<TTestForm>());
    return cls;
  }
  const platform::TClass& ClassType() const override { return StaticClass(); }

  TProbe* Probe1 = nullptr;
  TProbe* Probe2 = nullptr;
  platform::TButton* Button1 = nullptr;

 private:
  void FormCreate() {
    Log.push_back(TestForm == this ? "create, reference set" : "create, reference not set");
    if (CreateFailure != nullptr) throw platform::Exception(CreateFailure);
  }
};

// --- Descriptions ------------------------------------------------------------

std::string Ident(const std::string& name, const std::string& value) {
  return Short<std::string>(name) + '\x07' + Short<std::string>(value);
}
std::string Text(const std::string& name, const std::string& value) {
  return Short<std::string>(name) + '\x06' + Short<std::string>(value);
}
const std::string End(1, '\0');

// TestForm "Setup" with OnCreate, then Button1 "OK" closing it, Probe1 and
// Probe2; `probe2Properties` goes into Probe2's property list.
std::string TestFormDescription(const std::string& probe2Properties = "") {
  return "TPF0" + Short<std::string>("TTestForm") + Short<std::string>("TestForm") +
         Text("Caption", "Setup") + Ident("OnCreate", "FormCreate") + End +
         Short<std::string>("TButton") + Short<std::string>("Button1") + Text("Caption", "OK") +
         Ident("OnClick", "Button1Click") + End + End + Short<std::string>("TProbe") +
         Short<std::string>("Probe1") + End + End + Short<std::string>("TProbe") +
         Short<std::string>("Probe2") + probe2Properties + End + End + End;
}

// The description, linked in as the resource of TTestForm while it lives.
class LinkedDescription {
 public:
  explicit LinkedDescription(std::string bytes)
      : bytes_(std::move(bytes)),
        entry_("TTESTFORM", reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()) {}

 private:
  std::string bytes_;
  platform::LinkedRcData entry_;
};

// --- Terminal and standard error ----------------------------------------------

// Collects what is written to standard error while it lives.
class StandardError {
 public:
  StandardError() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StandardError() {
    Restore();
    std::fclose(file_);
  }
  std::string Written() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += char(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// UTF-8 on the terminal: the OK button "que ding".
const std::string OkButton =
    testsupport::In(testsupport::Shown::Utf8, testsupport::boxtext::Ok) + "\n";

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    Log.clear();
    TestForm = nullptr;
    CreateFailure = nullptr;
    ClicksToFail = 0;
    platform::ExitCode = 0;
    application_.SetTitle("TestApp");
    application_.SetDescriptionReader(formstream::ReadFormResource);
  }
  void TearDown() override { ASSERT_EQ(platform::ExitProc, nullptr); }

  platform::TApplication application_;
};

TEST_F(ApplicationTest, CreateFormBuildsTheFormWithItsReferenceSetAndMakesItTheMainForm) {
  LinkedDescription description(TestFormDescription());
  TerminalSession terminal("");
  application_.CreateForm(TestForm);

  ASSERT_NE(TestForm, nullptr);
  EXPECT_EQ(Log,
            (std::vector<std::string>{"loaded Probe1", "loaded Probe2", "create, reference set"}));
  EXPECT_EQ(TestForm->Owner(), &application_);
  EXPECT_EQ(TestForm->Caption(), "Setup");
  EXPECT_NE(TestForm->Probe2, nullptr);
  EXPECT_EQ(application_.MainForm(), TestForm);
  EXPECT_TRUE(TestForm->HandleAllocated());
  EXPECT_EQ(terminal.Printed(), "");
}

TEST_F(ApplicationTest, AFailedDescriptionClearsTheReferenceAndDestroysThePartlyBuiltForm) {
  LinkedDescription description(TestFormDescription(Ident("Nope", "x")));
  EXPECT_EQ(MessageOf([&] { application_.CreateForm(TestForm); }),
            "Error reading Probe2.Nope: Property does not exist");
  EXPECT_EQ(TestForm, nullptr);
  EXPECT_TRUE(application_.Components().empty());
  EXPECT_EQ(application_.MainForm(), nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"destroy Probe2", "destroy Probe1"}));
}

TEST_F(ApplicationTest, AMissingDescriptionIsReportedWithTheClassName) {
  EXPECT_EQ(MessageOf([&] { application_.CreateForm(TestForm); }), "Resource TTestForm not found");
  EXPECT_EQ(TestForm, nullptr);
  EXPECT_TRUE(application_.Components().empty());
}

// OnCreate fails: the error box, then the form stays open until its button
// is clicked (a line) or it is closed (end of input); either ends the run.
// The shutdown then destroys the form, its components the last created
// first, and hands on to the exit procedure that stood before it.
TEST_F(ApplicationTest, AnExceptionInOnCreateIsShownAndTheFormRunsUntilClosed) {
  static std::vector<std::string>* const log = &Log;
  for (const std::string input : {"\n", ""}) {
    SetUp();
    LinkedDescription description(TestFormDescription());
    TerminalSession terminal(input);
    CreateFailure = "No disk";
    platform::ExitProc = [] { log->push_back("earlier exit procedure"); };

    application_.CreateForm(TestForm);
    ASSERT_EQ(application_.MainForm(), TestForm);
    application_.Run();
    EXPECT_TRUE(application_.Terminated());
    EXPECT_EQ(terminal.Printed(), "== TestApp ==\nNo disk\n" + OkButton + "== Setup ==\n[OK]\n");
    platform::RunExitProcedures();

    EXPECT_TRUE(application_.Components().empty());
    EXPECT_EQ(Log, (std::vector<std::string>{"loaded Probe1", "loaded Probe2",
                                             "create, reference set", "destroy Probe2",
                                             "destroy Probe1", "earlier exit procedure"}))
        << "input: " << input;
  }
}

TEST_F(ApplicationTest, AnExceptionFromAHandlerInTheLoopIsShownAndTheLoopGoesOn) {
  LinkedDescription description(TestFormDescription());
  TerminalSession terminal("\n\n\n");
  CreateFailure = "No disk";
  ClicksToFail = 1;
  application_.CreateForm(TestForm);
  application_.Run();
  EXPECT_EQ(terminal.Printed(), "== TestApp ==\nNo disk\n" + OkButton +
                                    "== Setup ==\n[OK]\n"
                                    "== TestApp ==\nBusy\n" +
                                    OkButton + "== Setup ==\n[OK]\n");
  platform::RunExitProcedures();
  EXPECT_TRUE(application_.Components().empty());
}

// --- The program's run ----------------------------------------------------------

std::vector<std::string> Steps;
platform::ExitProcedure SavedExit = nullptr;

void StartA() { Steps.push_back("start A"); }
void EndA() { Steps.push_back("end A"); }
void StartB() {
  Steps.push_back("start B");
  SavedExit = std::exchange(platform::ExitProc, [] {
    platform::ExitProc = SavedExit;
    Steps.push_back("exit B");
  });
}
void EndB() { Steps.push_back("end B"); }
void StartC() { Steps.push_back("start C"); }

// A unit whose start-up fails as the codec's does without memory for
// HashTable: the message never reaches the user.
void StartFailing() {
  Steps.push_back("start failing");
  throw platform::Exception("LZRW1KH : no memory for HASH table");
}
void EndFailing() { Steps.push_back("end failing"); }

class RunProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    Steps.clear();
    platform::ExitCode = 0;
  }
  void TearDown() override { EXPECT_EQ(platform::ExitProc, nullptr); }
};

TEST_F(RunProgramTest, UnitsStartInOrderAndGoDownAfterTheExitProcedures) {
  const platform::Unit units[] = {{StartA, EndA}, {StartB, EndB}, {StartC}};
  const int code = platform::RunProgram("setup", units, [] { Steps.push_back("entry"); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Steps, (std::vector<std::string>{"start A", "start B", "start C", "entry", "exit B",
                                             "end B", "end A"}));
}

TEST_F(RunProgramTest, AFailedStartUpEndsWithTheRunTimeErrorReportAndCode217) {
  const platform::Unit units[] = {
      {StartA, EndA}, {StartB, EndB}, {StartFailing, EndFailing}, {StartC}};
  TerminalSession terminal("");
  StandardError standardError;
  const int code = platform::RunProgram("setup", units, [] { Steps.push_back("entry"); });
  EXPECT_EQ(code, 217);
  EXPECT_EQ(platform::ExitCode, 217);
  EXPECT_EQ(standardError.Written(), "Runtime error 217\n");
  EXPECT_EQ(terminal.Printed(), "");
  EXPECT_EQ(Steps, (std::vector<std::string>{"start A", "start B", "start failing", "exit B",
                                             "end B", "end A"}));
}

// The exit procedures run even when the program entry fails.
TEST_F(RunProgramTest, AnExceptionEscapingTheEntryIsShownWithTheProgramsTitleAndGivesCode1) {
  const platform::Unit units[] = {{StartA, EndA}, {StartB}};
  TerminalSession terminal("");
  const int code = platform::RunProgram("/opt/setup/quorvex-setup.exe", units, [] {
    throw platform::Exception("Error reading FileSource1.FileData: Wrong file type");
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(
      terminal.Printed(),
      "== quorvex-setup ==\nError reading FileSource1.FileData: Wrong file type\n" + OkButton);
  EXPECT_EQ(Steps, (std::vector<std::string>{"start A", "start B", "exit B", "end A"}));
}

TEST(TitleFromPath, IsTheFileNameWithoutItsExtension) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/local/bin/quorvex-setup", "quorvex-setup"},
      {"C:\\Setup\\SETUP.EXE", "SETUP"},
      {"./build/quorvex-setup-nomem", "quorvex-setup-nomem"},
      {"setup.tar.gz", "setup.tar"},
      {"dir.d/setup", "setup"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::TitleFromPath(c.path), c.title) << c.path;
}

}  // namespace
