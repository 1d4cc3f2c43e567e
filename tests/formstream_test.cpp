/*
 * Tests reading and writing of binary form descriptions against bytes spelled out by hand, so that
 * a mistake shared by reader and writer cannot cancel itself out. Small encoders make values,
 * values make records, and records make whole forms, which are read into a form and a widget class
 * defined here. Both classes note what happens to them in one shared log, events, so the tests can
 * check the order of steps as well as the resulting values. The fixture supplies a new form and an
 * empty log for each test. The byte constants are built from one another at start-up, so each must
 * stay below the ones it uses.
 */
#include "formstream/formstream.h"
#include "formstream/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/exception.h"
#include "tests/support/bytes.h"
#include "tests/support/expect.h"

namespace {

using namespace platform;
using namespace testsupport;

// --- Building descriptions ----------------------------------------------------

// Short strings stand in nearly every line below.
constexpr auto S = &Short<Bytes>;

// Tag 07 followed by a short string: the form in which enumeration members, named constants and
// handler names stand in a description.
Bytes Ident(const std::string& name) { return Hex("07") + S(name); }
// Tag 06 has a single length byte, so this holds for texts of up to 255 bytes. Longer ones need
// tag 0C and a four-byte length, which the tests write out themselves.
Bytes Str(const std::string& text) { return Hex("06") + S(text); }
// The length is four little-endian bytes: a payload of 01 02 03 becomes 0A 03 00 00 00 01 02 03.
Bytes Binary(const Bytes& payload) {
  return Hex("0A") + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
}
// One zero byte ends a property list, a child list and a set alike. It stands where the next name
// would begin and reads as a name of length 0.
const Bytes End = Hex("00");

// The log shared by the widgets and the form. Entries are compared as whole lists, so a new entry
// in one of the classes below changes what several tests expect.
std::vector<std::string> events;
// Called while a widget's binary property is read.
std::function<void()> onData;

// --- The test's classes ---------------------------------------------------------

// A component that is no control, with a binary property of its own making.
class TWidget : public TComponent {
 public:
  explicit TWidget(TComponent* owner) : TComponent(owner) {}
  // The name belongs to the base, which is still intact here, so the log can tell which widget was
  // destroyed.
  ~TWidget() override { events.push_back("~" + Name()); }

  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  bool Flag() const { return flag; }
  void SetFlag(bool value) { flag = value; }
  const std::string& Label() const { return label; }
  void SetLabel(std::string value) { label = std::move(value); }
  std::int32_t Count() const { return count; }
  void SetCount(std::int32_t value) { count = value; }
  // Has no setter, and its property is published with a null one. Reading a value into it must
  // fail as read-only, and the writer leaves it out of the widget's record.
  std::int32_t Version() const { return 1; }

  // The base declares first, so that a widget's Left and Top come ahead of Data in a written
  // record, as WidgetRecord has them.
  void DeclareProperties(TFiler& filer) override {
    TComponent::DeclareProperties(filer);
    // The last argument says whether there is anything to write: with empty data the record has no
    // Data property at all, not one of length 0. Reading still accepts a payload of length 0.
    filer.DefineBinaryProperty(
        "Data",
        [this](TStream& stream) {
          // Position and size go into the log to show that the callback gets a stream of the
          // payload alone, "at 0 of 3" for three bytes, and not the whole description.
          events.push_back("Data:" + Name() + " at " + std::to_string(stream.Position()) + " of " +
                           std::to_string(stream.Size()));
          // Runs before the payload is taken, while the form around the widget is still being
          // read, so a test can look at the form half done.
          if (onData) onData();
          data.resize(static_cast<std::size_t>(stream.Size()));
          stream.ReadBuffer(data.data(), data.size());
        },
        [this](TStream& stream) { stream.WriteBuffer(data.data(), data.size()); }, !data.empty());
  }

  // The tests set these fields directly before writing. At the values given here a record holds
  // Flag alone: an empty label, a count of 0 and empty data are left out, but Flag has no default
  // and is written even when false.
  bool flag = false;
  std::string label;
  std::int32_t count = 0;
  Bytes data;

 protected:
  // Logged by name because the tests check that these calls come after the last payload is read,
  // the form's before its widgets'.
  void Loaded() override { events.push_back("Loaded:" + Name()); }
};

const TClass& TWidget::StaticClass() {
  // The order of this list is the order in which a record is written, so moving an entry breaks
  // the expected bytes. Count is left out at 0 because of WithDefault.
  static const TClass cls(
      "TWidget", &TComponent::StaticClass(),
      {BooleanProperty<TWidget>("Flag", &TWidget::Flag, &TWidget::SetFlag),
       StringProperty<TWidget>("Label", &TWidget::Label, &TWidget::SetLabel),
       IntegerProperty<TWidget>("Count", &TWidget::Count, &TWidget::SetCount).WithDefault(0),
       IntegerProperty<TWidget>("Version", &TWidget::Version, nullptr)},
      ComponentFactory<TWidget>());
  return cls;
}

class TForm1 : public TForm {
 public:
  // The names published here are what a description is matched against. A component read under the
  // name Widget1 is stored in that field, and a handler value must name one of the two methods:
  // Button2Click, which is not published, fails as an invalid value.
  explicit TForm1(TComponent* owner) : TForm(owner) {
    PublishField("Widget1", Widget1);
    PublishField("Widget2", Widget2);
    PublishField("Button1", Button1);
    PublishMethod("FormCreate", [this](TComponent* sender) { Called("FormCreate", sender); });
    PublishMethod("Button1Click", [this](TComponent* sender) { Called("Button1Click", sender); });
  }

  static const TClass& StaticClass() {
    // Adds no properties of its own, so the form's part of a record comes from TForm. No factory
    // is given either; the tests create the form themselves and read into it.
    static const TClass cls("TForm1", &TForm::StaticClass(), {});
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  // These stay null until a component of the same name has been read, so a null field after a
  // failed read shows that its record was not kept. The form owns the components, not these
  // pointers.
  TWidget* Widget1 = nullptr;
  TWidget* Widget2 = nullptr;
  TButton* Button1 = nullptr;

 protected:
  void Loaded() override {
    TForm::Loaded();
    events.push_back("Loaded:" + Name());
  }

 private:
  // Logs handler and sender together, as in "Button1Click(Button1)", so a handler bound to the
  // wrong event or called with the wrong sender shows up.
  void Called(const std::string& method, TComponent* sender) {
    events.push_back(method + "(" + sender->Name() + ")");
  }
};

// --- Descriptions -----------------------------------------------------------------

const Bytes Head = Hex("54 50 46 30") + S("TForm1") + S("Form1");

// The installer's form with two widgets in place of its file sources: every
// value tag but Int32 and LongString, in the order the writer produces.
const Bytes FormProperties =
    S("Left") + Hex("03 C8 00") + S("Top") + Hex("02 6C") + S("BorderIcons") + Hex("0B") +
    S("biSystemMenu") + End + S("BorderStyle") + Ident("bsDialog") + S("Caption") + Str("Setup") +
    S("ClientHeight") + Hex("03 E5 00") + S("ClientWidth") + Hex("03 5F 01") + S("Font.Charset") +
    Ident("DEFAULT_CHARSET") + S("Font.Color") + Ident("clWindowText") + S("Font.Height") +
    Hex("02 F5") + S("Font.Name") + Str("MS Sans Serif") + S("Font.Style") + Hex("0B 00") +
    S("Position") + Ident("poScreenCenter") + S("OnCreate") + Ident("FormCreate") +
    S("PixelsPerInch") + Hex("02 60") + S("TextHeight") + Hex("02 0D") + End;

// Left is 133 and does not fit a signed byte, so it takes tag 03 with 85 00, while Width, 75, fits
// tag 02 with 4B. The two Ends close the property list and an empty child list. Caption and font
// name are raw bytes that must come back unconverted.
const Bytes Button1Record =
    S("TButton") + S("Button1") + S("Left") + Hex("03 85 00") + S("Top") + Hex("03 B7 00") +
    S("Width") + Hex("02 4B") + S("Height") + Hex("02 19") + S("Caption") +
    Str("\xC8\xB7\xB6\xA8") + S("Font.Charset") + Ident("GB2312_CHARSET") + S("Font.Color") +
    Ident("clWindowText") + S("Font.Height") + Hex("02 F0") + S("Font.Name") +
    Str("\xCB\xCE\xCC\xE5") + S("Font.Style") + Hex("0B 00") + S("ParentFont") + Hex("08") +
    S("TabOrder") + Hex("02 00") + S("OnClick") + Ident("Button1Click") + End + End;

// The position comes already encoded, and may be empty to leave it out. The properties stand in
// the order the writer uses, which the round trip depends on; Count is missing because it stays at
// its default.
Bytes WidgetRecord(const std::string& name, const std::string& label, const Bytes& position,
                   const Bytes& data) {
  return S("TWidget") + S(name) + S("Flag") + Hex("09") + S("Label") + Str(label) + position +
         S("Data") + Binary(data) + End + End;
}

// Left 2 and Top 5 end up in one number, Left in the low 16 bits and Top in the high ones: 5 *
// 65536 + 2 = 327682.
const Bytes Widget1Record = WidgetRecord(
    "Widget1", ".IME", S("Left") + Hex("02 02") + S("Top") + Hex("02 05"), Hex("01 02 03"));
const Bytes Widget2Record =
    WidgetRecord("Widget2", ".MB", S("Left") + Hex("02 05") + S("Top") + Hex("02 33"), Hex("FF"));

// The button comes first because the writer puts controls ahead of other components.
// FormProperties already carries its own End, so the one here closes the form's child list.
const Bytes Form1 = Head + FormProperties + Button1Record + Widget1Record + Widget2Record + End;

// A form with the given property list and child list, both ended.
Bytes FormWith(const Bytes& properties, const Bytes& children = {}) {
  // Both Ends are added whatever is passed in. A test that wants a description cut short has to
  // count them, since they can be taken for the end of something nested deeper.
  return Head + properties + End + children + End;
}

class FormStream : public testing::Test {
 protected:
  // The previous test's form is destroyed only after its TearDown, and its widgets log that, so
  // clearing has to happen here and not at the end of a test.
  void SetUp() override { events.clear(); }
  // A callback may hold references to a test's local variables, so it must not outlive that test.
  void TearDown() override { onData = nullptr; }

  void Read(const Bytes& bytes) { formstream::ReadFormDescription(*form, bytes); }

  std::string ReadError(const Bytes& bytes) {
    return MessageOf([&] { Read(bytes); });
  }

  // Held by pointer so that a test can destroy the form in the middle and look at what its widgets
  // logged.
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>(nullptr);
};

// --- Reading ------------------------------------------------------------------------

TEST_F(FormStream, ReadsTheInstallerLikeForm) {
  // Where the installer's own description places the button's record.
  ASSERT_EQ(Head.size() + FormProperties.size(), 309u);
  // Checks the hand-written bytes themselves before anything is read, so that a slip in the
  // constants is not mistaken for a fault of the reader.
  ASSERT_EQ(Button1Record.size(), 206u);
  Read(Form1);

  EXPECT_EQ(form->Name(), "Form1");
  EXPECT_EQ(form->Left(), 200);
  EXPECT_EQ(form->Top(), 108);
  EXPECT_EQ(form->BorderIcons(), SetMember(biSystemMenu));
  EXPECT_EQ(form->BorderStyle(), bsDialog);
  EXPECT_EQ(form->Caption(), "Setup");
  EXPECT_EQ(form->ClientWidth(), 351);
  EXPECT_EQ(form->ClientHeight(), 229);
  EXPECT_EQ(form->Font().Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(form->Font().Color(), clWindowText);
  // F5 under tag 02 is a signed byte: 245 - 256 = -11.
  EXPECT_EQ(form->Font().Height(), -11);
  EXPECT_EQ(form->Font().Name(), "MS Sans Serif");
  EXPECT_EQ(form->Font().Style(), 0u);
  EXPECT_EQ(form->Position(), poScreenCenter);
  EXPECT_EQ(form->OnCreate().name, "FormCreate");
  EXPECT_EQ(form->PixelsPerInch(), 96);
  EXPECT_EQ(form->TextHeight(), 13);

  ASSERT_NE(form->Button1, nullptr);
  const TButton& button = *form->Button1;
  EXPECT_EQ(button.Parent(), form.get());
  EXPECT_EQ(button.Owner(), form.get());
  EXPECT_EQ(button.Left(), 133);
  EXPECT_EQ(button.Top(), 183);
  EXPECT_EQ(button.Width(), 75);
  EXPECT_EQ(button.Height(), 25);
  EXPECT_EQ(button.Caption(), "\xC8\xB7\xB6\xA8");
  EXPECT_EQ(button.Font().Charset(), GB2312_CHARSET);
  EXPECT_EQ(button.Font().Height(), -16);
  EXPECT_EQ(button.Font().Name(), "\xCB\xCE\xCC\xE5");
  EXPECT_FALSE(button.ParentFont());
  EXPECT_EQ(button.TabOrder(), 0);

  ASSERT_NE(form->Widget1, nullptr);
  ASSERT_NE(form->Widget2, nullptr);
  EXPECT_TRUE(form->Widget1->flag);
  EXPECT_EQ(form->Widget1->label, ".IME");
  EXPECT_EQ(form->Widget1->DesignInfo(), (5 << 16) | 2);
  EXPECT_EQ(form->Widget2->DesignInfo(), (51 << 16) | 5);
  EXPECT_EQ(form->Widget1->data, Hex("01 02 03"));
  EXPECT_EQ(form->Widget2->data, Hex("FF"));
  EXPECT_EQ(form->Components(),
            (std::vector<TComponent*>{form->Button1, form->Widget1, form->Widget2}));

  // Reading only binds the handlers. They are called here by hand, which is why their entries come
  // last in the log.
  form->Button1->Click();
  form->DoCreate();
  // Both payloads are read before the first Loaded, and the form's Loaded comes before its
  // widgets'. The button is loaded too but does not log it.
  EXPECT_EQ(events, (std::vector<std::string>{"Data:Widget1 at 0 of 3", "Data:Widget2 at 0 of 1",
                                              "Loaded:Form1", "Loaded:Widget1", "Loaded:Widget2",
                                              "Button1Click(Button1)", "FormCreate(Form1)"}));
  EXPECT_FALSE(form->Loading() || button.Loading() || form->Widget1->Loading());
}

TEST_F(FormStream, RoundTripGivesTheSameBytes) {
  Read(Form1);
  // Holds because Form1 is already in the writer's form: its property order, the smallest tag for
  // each integer, and defaults left out.
  EXPECT_EQ(formstream::WriteFormDescription(*form), Form1);
}

TEST_F(FormStream, ClientSizeWaitsForTheChildList) {
  std::int32_t widthMeanwhile = 0;
  onData = [&] { widthMeanwhile = form->Width(); };
  Read(FormWith(S("ClientWidth") + Hex("03 5F 01"), WidgetRecord("Widget1", "x", {}, Hex("AA"))));
  // 320 is a new form's outer width. The description's ClientWidth has been read by now but is not
  // applied until the child list is done.
  EXPECT_EQ(widthMeanwhile, 320);
  EXPECT_EQ(form->ClientWidth(), 351);
  EXPECT_EQ(form->Width(), 351 + 2 * 4);  // the sizeable frame's borders
}

TEST_F(FormStream, NamesCompareWithoutCase) {
  // The spelling differs in property names, paths, enumeration members, constants, handlers, set
  // members and classes. ParentFont also gets its value as the identifier "true" here, where the
  // other records use tag 08 or 09.
  Read(FormWith(S("caption") + Str("x") + S("BORDERSTYLE") + Ident("BSDIALOG") + S("oncreate") +
                    Ident("formcreate") + S("font.charset") + Ident("gb2312_charset") +
                    S("BorderIcons") + Hex("0B") + S("BIHELP") + S("biminimize") + End,
                S("tbutton") + S("Button1") + S("parentfont") + Ident("true") + End + End +
                    S("TWIDGET") + S("Widget1") + S("LEFT") + Hex("02 07") + S("data") +
                    Binary({}) + End + End));
  EXPECT_EQ(form->Caption(), "x");
  EXPECT_EQ(form->BorderStyle(), bsDialog);
  EXPECT_EQ(form->OnCreate().name, "FormCreate");
  EXPECT_EQ(form->Font().Charset(), GB2312_CHARSET);
  EXPECT_EQ(form->BorderIcons(), SetMember(biHelp) | SetMember(biMinimize));
  ASSERT_NE(form->Button1, nullptr);
  EXPECT_TRUE(form->Button1->ParentFont());
  ASSERT_NE(form->Widget1, nullptr);
  EXPECT_EQ(form->Widget1->DesignInfo(), 7);
}

TEST_F(FormStream, IntegerAndStringEncodings) {
  struct Case {
    Bytes value;
    std::int32_t expected;
  };
  // The value's own tag sets its width, whatever the property: 02 reads one byte, 03 two and 04
  // four, little-endian and signed. So 03 00 80 is 0x8000, which is -32768.
  for (const Case& c :
       {Case{Hex("02 F5"), -11}, Case{Hex("03 E5 00"), 229}, Case{Hex("03 00 80"), -32768},
        Case{Hex("04 00 00 01 00"), 65536}, Case{Hex("04 FF FF FF FF"), -1}}) {
    events.clear();
    auto fresh = std::make_unique<TForm1>(nullptr);
    formstream::ReadFormDescription(*fresh, FormWith(S("Font.Height") + c.value));
    EXPECT_EQ(fresh->Font().Height(), c.expected);
  }
  // 300 is more than one length byte can hold, so the caption must come as tag 0C with a four-byte
  // length.
  const std::string longCaption(300, 'c');
  Read(FormWith(S("Caption") + Hex("0C") + Le32(300) +
                Bytes(longCaption.begin(), longCaption.end())));
  EXPECT_EQ(form->Caption(), longCaption);
}

TEST_F(FormStream, BytesAfterTheRootAreNotRead) {
  Read(FormWith(S("Caption") + Str("x")) + Hex("FF FF 01 02"));
  EXPECT_EQ(form->Caption(), "x");
}

TEST_F(FormStream, InheritedRecordAppliesToTheExistingComponent) {
  auto* existing = new TWidget(form.get());
  existing->SetName("Widget1");
  // F1 ahead of the class name marks a record for a component that must already exist. It is found
  // by name without regard to case, no second widget is made, and Loaded is still called on the
  // one found.
  Read(
      FormWith({}, Hex("F1") + S("TWidget") + S("widget1") + S("Label") + Str("kept") + End + End));
  EXPECT_EQ(form->Components(), std::vector<TComponent*>{existing});
  EXPECT_EQ(existing->label, "kept");
  EXPECT_EQ(events, (std::vector<std::string>{"Loaded:Form1", "Loaded:Widget1"}));
}

TEST_F(FormStream, ChildPositionMovesAmongTheParentsChildren) {
  const Bytes button2 = S("TButton") + S("Button2") + End + End;
  // F2 ahead of a record announces a child position, an integer with a tag of its own: F2 02 00
  // gives 0 in one byte, F2 03 02 00 gives 2 in two.
  const Bytes widget3 = S("TWidget") + S("Widget3") + End + End;
  // Button2 moves in front of Button1; Widget3 (child 2: the first
  // component after the two controls) in front of Widget1.
  Read(FormWith({}, S("TButton") + S("Button1") + End + End + Hex("F2 02 00") + button2 +
                        WidgetRecord("Widget1", "a", {}, Hex("01")) + Hex("F2 03 02 00") +
                        widget3));
  ASSERT_EQ(form->Controls().size(), 2u);
  EXPECT_EQ(form->Controls()[0]->Name(), "Button2");
  EXPECT_EQ(form->Controls()[1]->Name(), "Button1");
  ASSERT_EQ(form->Components().size(), 4u);
  EXPECT_EQ(form->Components()[2]->Name(), "Widget3");
  EXPECT_EQ(form->Components()[3]->Name(), "Widget1");
}

// A description may give any 32-bit size or place. The frame is added to or
// taken from the client size in 64 bits and the outer size held to the
// 32-bit range, so the form never overflows and never reads back a client
// size below 0; the window is made from those values.
TEST_F(FormStream, ExtremeGeometryNeitherOverflowsNorGoesNegative) {
  constexpr std::int32_t Max = INT32_MAX, Min = INT32_MIN;
  // The sizeable frame takes 8 from the width and 27 from the height, so a new form of 320 by 240
  // has a client area of 312 by 213.
  constexpr std::int32_t Frame = 2 * 4, FrameAndCaption = 2 * 4 + 19;  // bsSizeable
  struct Case {
    const char* what;
    Bytes properties;
    std::int32_t width, height, clientWidth, clientHeight;
  };
  const Bytes none = S("BorderStyle") + Ident("bsNone");
  // Asking for a client width of Max would need Max + 8 outside; that is held to Max, and the
  // client width then reads Max - 8. Asking for Min gives Min + 8 outside, from which the client
  // width would be Min again, so it reads 0. In the last case no height is given, and the form
  // keeps its 240.
  for (const Case& c : {
           Case{
               "largest client size",
               S("ClientWidth") + Hex("04") + Le32(Max) + S("ClientHeight") + Hex("04") + Le32(Max),
               Max, Max, Max - Frame, Max - FrameAndCaption},
           Case{
               "smallest client size",
               S("ClientWidth") + Hex("04") + Le32(Min) + S("ClientHeight") + Hex("04") + Le32(Min),
               Min + Frame, Min + FrameAndCaption, 0, 0},
           Case{"smallest outer size",
                S("Width") + Hex("04") + Le32(Min) + S("Height") + Hex("04") + Le32(Min), Min, Min,
                0, 0},
           Case{"largest outer size",
                S("Width") + Hex("04") + Le32(Max) + S("Height") + Hex("04") + Le32(Max), Max, Max,
                Max - Frame, Max - FrameAndCaption},
           Case{"largest client size without a frame",
                none + S("ClientWidth") + Hex("04") + Le32(Max) + S("ClientHeight") + Hex("04") +
                    Le32(Max),
                Max, Max, Max, Max},
           Case{"smallest outer size without a frame",
                none + S("Width") + Hex("04") + Le32(Min) + S("Height") + Hex("04") + Le32(Min),
                Min, Min, 0, 0},
           Case{"extreme place",
                S("Left") + Hex("04") + Le32(Min) + S("Top") + Hex("04") + Le32(Max) +
                    S("ClientWidth") + Hex("03 5F 01"),
                351 + Frame, 240, 351, 240 - FrameAndCaption},
       }) {
    SCOPED_TRACE(c.what);
    auto fresh = std::make_unique<TForm1>(nullptr);
    formstream::ReadFormDescription(*fresh, FormWith(c.properties));
    EXPECT_EQ(fresh->Width(), c.width);
    EXPECT_EQ(fresh->Height(), c.height);
    EXPECT_EQ(fresh->ClientWidth(), c.clientWidth);
    EXPECT_EQ(fresh->ClientHeight(), c.clientHeight);
    EXPECT_NE(fresh->Handle(), 0u);
  }
}

// The label also becomes part of the test's name, so labels must be plain ASCII and still differ
// once their other characters have turned into underscores.
struct ErrorCase {
  const char* what;
  Bytes bytes;
  std::string message;
};

class ReadErrors : public FormStream, public testing::WithParamInterface<ErrorCase> {};

// A failure while a property is read is reported with the component and the full property path in
// front. One outside a property, as in the signature, a property name or a class name, gives the
// bare message.
TEST_P(ReadErrors, FailWithTheSystemsMessage) {
  EXPECT_EQ(ReadError(GetParam().bytes), GetParam().message);
}

const Bytes Widget1Head = S("TWidget") + S("Widget1");

// `levels` records, each in the child list of the one before.
Bytes Nested(const Bytes& head, int levels) {
  // For two levels this gives head 00 head 00 00 00: each head with its property list ended, then
  // one End per level for the child lists. With MaxNesting levels the form around them makes one
  // object more than the limit.
  Bytes bytes;
  for (int i = 0; i < levels; ++i) bytes = bytes + head + End;
  for (int i = 0; i < levels; ++i) bytes = bytes + End;
  return bytes;
}

// Some cases count on the Ends that FormWith adds. In "end inside the child list" the two close
// the widget's child list and the form's is left open: one End given ends the widget's properties,
// and of the two added one precedes the widget. In "binary cut short" the last End is taken as the
// third of four promised bytes. A component without a name is reported by its class.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrors,
    testing::Values(
        ErrorCase{"empty", {}, "Stream read error"},
        ErrorCase{"short signature", Hex("54 50 46"), "Stream read error"},
        ErrorCase{"wrong signature", Hex("54 50 46 31") + S("TForm1") + S("Form1") + End + End,
                  "Invalid stream format"},
        ErrorCase{"end in the head", Hex("54 50 46 30") + S("TForm1"), "Stream read error"},
        ErrorCase{"end before a property name", Head, "Stream read error"},
        ErrorCase{"end inside a property name", Head + Hex("07") + Bytes{'C', 'a'},
                  "Stream read error"},
        ErrorCase{"end at a value", Head + S("Left"),
                  "Error reading Form1.Left: Stream read error"},
        ErrorCase{"end inside a value", Head + S("Left") + Hex("03 C8"),
                  "Error reading Form1.Left: Stream read error"},
        ErrorCase{"end inside the child list", FormWith({}, Widget1Head + End),
                  "Stream read error"},
        ErrorCase{"unknown property", FormWith(S("Bogus") + Hex("02 01")),
                  "Error reading Form1.Bogus: Property does not exist"},
        ErrorCase{"unknown head of a path", FormWith(S("Bogus.Height") + Hex("02 01")),
                  "Error reading Form1.Bogus.Height: Property does not exist"},
        ErrorCase{"unknown end of a path", FormWith(S("Font.Bogus") + Hex("02 01")),
                  "Error reading Form1.Font.Bogus: Property does not exist"},
        ErrorCase{"path through a string", FormWith(S("Caption.Height") + Hex("02 01")),
                  "Error reading Form1.Caption.Height: Invalid property path"},
        ErrorCase{"value for an object", FormWith(S("Font") + Hex("02 01")),
                  "Error reading Form1.Font: Invalid property value"},
        ErrorCase{"integer for a string", FormWith(S("Caption") + Hex("02 01")),
                  "Error reading Form1.Caption: Invalid property value"},
        ErrorCase{"string for an integer", FormWith(S("Left") + Str("1")),
                  "Error reading Form1.Left: Invalid property value"},
        ErrorCase{"identifier for a plain integer", FormWith(S("Left") + Ident("clWindowText")),
                  "Error reading Form1.Left: Invalid property value"},
        ErrorCase{"unknown constant", FormWith(S("Font.Color") + Ident("clBogus")),
                  "Error reading Form1.Font.Color: Invalid property value"},
        ErrorCase{"unknown member", FormWith(S("BorderStyle") + Ident("bsBogus")),
                  "Error reading Form1.BorderStyle: Invalid property value"},
        ErrorCase{"True for a non-Boolean", FormWith(S("BorderStyle") + Hex("09")),
                  "Error reading Form1.BorderStyle: Invalid property value"},
        ErrorCase{"integer for an enumeration", FormWith(S("BorderStyle") + Hex("02 01")),
                  "Error reading Form1.BorderStyle: Invalid property value"},
        ErrorCase{"unknown set member",
                  FormWith(S("BorderIcons") + Hex("0B") + S("biSystemMenu") + S("biBogus") + End),
                  "Error reading Form1.BorderIcons: Invalid property value"},
        ErrorCase{"identifier for a set", FormWith(S("BorderIcons") + Ident("biHelp")),
                  "Error reading Form1.BorderIcons: Invalid property value"},
        ErrorCase{"unknown handler", FormWith(S("OnCreate") + Ident("Button2Click")),
                  "Error reading Form1.OnCreate: Invalid property value"},
        ErrorCase{"string for a handler", FormWith(S("OnCreate") + Str("FormCreate")),
                  "Error reading Form1.OnCreate: Invalid property value"},
        ErrorCase{"negative long string", FormWith(S("Caption") + Hex("0C FF FF FF FF")),
                  "Error reading Form1.Caption: Invalid property value"},
        ErrorCase{"string for a defined integer", FormWith(S("TextHeight") + Str("13")),
                  "Error reading Form1.TextHeight: Invalid property value"},
        ErrorCase{"read-only", FormWith({}, Widget1Head + S("Version") + Hex("02 01") + End + End),
                  "Error reading Widget1.Version: Property is read-only"},
        ErrorCase{"binary under another tag",
                  FormWith({}, Widget1Head + S("Data") + Hex("02 01") + End + End),
                  "Error reading Widget1.Data: Invalid property value"},
        ErrorCase{"binary cut short",
                  FormWith({}, Widget1Head + S("Data") + Hex("0A 04 00 00 00 01 02")),
                  "Error reading Widget1.Data: Stream read error"},
        ErrorCase{"binary of negative length",
                  FormWith({}, Widget1Head + S("Data") + Hex("0A FF FF FF FF") + End + End),
                  "Error reading Widget1.Data: Invalid property value"},
        ErrorCase{"nameless component",
                  FormWith({}, S("TWidget") + S("") + S("Bogus") + Hex("09") + End + End),
                  "Error reading TWidget.Bogus: Property does not exist"},
        ErrorCase{"design position of a control",
                  FormWith({}, S("TButton") + S("Button1") + S("Data") + Binary({}) + End + End),
                  "Error reading Button1.Data: Property does not exist"},
        ErrorCase{"unknown class", FormWith({}, S("TNothing") + S("Nothing1") + End + End),
                  "Class TNothing not found"},
        ErrorCase{"inherited without ancestor",
                  FormWith({}, Hex("F1") + S("TWidget") + S("Ghost") + End + End),
                  "Ancestor for 'Ghost' not found"},
        ErrorCase{"objects nested too deeply",
                  FormWith({}, Nested(Widget1Head, formstream::MaxNesting)),
                  "Objects nested too deeply"},
        ErrorCase{"child position that is no integer",
                  FormWith({}, Hex("F2 06 01 31") + Widget1Head + End + End),
                  "Invalid property value"}),
    [](const testing::TestParamInfo<ErrorCase>& info) {
      // Test names may hold only letters, digits and underscores, so "end at a value" becomes
      // end_at_a_value.
      std::string name;
      for (const char c : std::string(info.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST_F(FormStream, FailedRecordIsDestroyedAndTheRestStaysWithTheForm) {
  // The payload's first byte is the 42nd of this record: 16 for class and name, 6 for Flag, 9 for
  // Label with its value, 5 for the name Data, 5 for tag and length, then 1.
  const Bytes widget2 = WidgetRecord("Widget2", "x", {}, Hex("01 02"));
  // Cut after the first byte of Widget2's payload.
  const Bytes bytes = Head + End + Widget1Record + Bytes(widget2.begin(), widget2.begin() + 42);
  EXPECT_EQ(ReadError(bytes), "Error reading Widget2.Data: Stream read error");
  EXPECT_EQ(form->Widget2, nullptr);
  ASSERT_NE(form->Widget1, nullptr);
  EXPECT_EQ(form->Components(), std::vector<TComponent*>{form->Widget1});
  // There is no Data entry for Widget2, as a payload is checked for completeness before the
  // widget's callback gets it. There is no Loaded entry either: after a failure not even the
  // finished Widget1 is told that loading is over.
  EXPECT_EQ(events, (std::vector<std::string>{"Data:Widget1 at 0 of 3", "~Widget2"}));
  // Widget1 went to the form before the failure, so it is destroyed along with it.
  form.reset();
  EXPECT_EQ(events.back(), "~Widget1");
}

// --- Writing ------------------------------------------------------------------------

// The record of the one widget of a form that has nothing else, as written.
Bytes WrittenWidget(TForm1& form) {
  const Bytes all = formstream::WriteFormDescription(form);
  const Bytes head = S("TWidget") + S("W");
  // The form's own properties come first, so the record is found by its class and name. This needs
  // a widget named W.
  const auto at = std::search(all.begin(), all.end(), head.begin(), head.end());
  EXPECT_NE(at, all.end());
  // Starts after the class and name and drops the last byte, the End of the form's child list.
  // What is left still has the widget's own two Ends.
  return Bytes(at + static_cast<std::ptrdiff_t>(head.size()), all.end() - 1);
}

TEST_F(FormStream, WritesANewFormWithItsDefaultsLeftOut) {
  // The form has no name, so a single zero byte stands in its place. Left and Top are written
  // although they are 0. The client size follows from the default outer size: 320 - 8 = 312 is 38
  // 01, and 240 - 27 = 213 is D5 00.
  EXPECT_EQ(formstream::WriteFormDescription(*form),
            Hex("54 50 46 30") + S("TForm1") + S("") + S("Left") + Hex("02 00") + S("Top") +
                Hex("02 00") + S("ClientHeight") + Hex("03 D5 00") + S("ClientWidth") +
                Hex("03 38 01") + S("Font.Charset") + Ident("DEFAULT_CHARSET") + S("Font.Color") +
                Ident("clWindowText") + S("Font.Height") + Hex("02 F5") + S("Font.Name") +
                Str("MS Sans Serif") + S("Font.Style") + Hex("0B 00") + S("PixelsPerInch") +
                Hex("02 60") + S("TextHeight") + Hex("02 0D") + End + End);
}

TEST_F(FormStream, WritesIntegersInTheSmallestTag) {
  struct Case {
    std::int32_t value;
    Bytes written;
  };
  auto* widget = new TWidget(form.get());
  widget->SetName("W");
  // The values lie on either side of each limit. 127 is the last to fit one byte; 128 needs 80 00,
  // since a lone 80 would read back as -128. 0 is the default, so nothing is written.
  for (const Case& c :
       {Case{0, {}}, Case{127, Hex("02 7F")}, Case{-128, Hex("02 80")}, Case{128, Hex("03 80 00")},
        Case{-129, Hex("03 7F FF")}, Case{32767, Hex("03 FF 7F")},
        Case{32768, Hex("04 00 80 00 00")}, Case{-32769, Hex("04 FF 7F FF FF")}}) {
    widget->count = c.value;
    // For the default the name must be missing as well, not just the value.
    const Bytes count = c.written.empty() ? Bytes{} : S("Count") + c.written;
    EXPECT_EQ(WrittenWidget(*form), S("Flag") + Hex("08") + count + End + End) << c.value;
  }
}

TEST_F(FormStream, WritesStringsUpTo255BytesShort) {
  auto* widget = new TWidget(form.get());
  widget->SetName("W");
  widget->flag = true;
  widget->label = std::string(255, 'a');
  EXPECT_EQ(WrittenWidget(*form),
            S("Flag") + Hex("09") + S("Label") + Str(widget->label) + End + End);
  // One byte more no longer fits the length byte, so the tag changes to 0C and the length becomes
  // 00 01 00 00.
  widget->label += 'a';
  EXPECT_EQ(WrittenWidget(*form), S("Flag") + Hex("09") + S("Label") + Hex("0C") + Le32(256) +
                                      Bytes(256, 'a') + End + End);
}

// A name has one length byte; cut to fit, it would name something else.
TEST_F(FormStream, RefusesToWriteANameLongerThan255Bytes) {
  auto* widget = new TWidget(form.get());
  widget->SetName(std::string(255, 'w'));
  // 255 bytes is the longest name that passes. Unlike a string value, a name has no long form to
  // fall back on.
  EXPECT_NO_THROW(formstream::WriteFormDescription(*form));
  widget->SetName(std::string(256, 'w'));
  EXPECT_EQ(MessageOf([&] { formstream::WriteFormDescription(*form); }),
            "Name longer than 255 bytes: " + std::string(256, 'w'));
}

TEST_F(FormStream, WritesTheDesignPositionHalvesThatAreNotZero) {
  struct Case {
    std::int32_t designInfo;
    Bytes written;
  };
  auto* widget = new TWidget(form.get());
  widget->SetName("W");
  // Both halves are written as unsigned numbers, and a half of 0 is left out. In 0xFFFF9C40 the
  // low half is 40000 and the high one 65535; neither fits a signed 16-bit value, so both take tag
  // 04.
  for (const Case& c :
       {Case{0, {}}, Case{2, S("Left") + Hex("02 02")}, Case{5 << 16, S("Top") + Hex("02 05")},
        Case{(51 << 16) | 5, S("Left") + Hex("02 05") + S("Top") + Hex("02 33")},
        Case{static_cast<std::int32_t>(0xFFFF9C40u),
             S("Left") + Hex("04 40 9C 00 00") + S("Top") + Hex("04 FF FF 00 00")}}) {
    widget->SetDesignInfo(c.designInfo);
    EXPECT_EQ(WrittenWidget(*form), S("Flag") + Hex("08") + c.written + End + End) << c.designInfo;
  }
}

TEST_F(FormStream, WritesControlsBeforeOtherComponents) {
  // The widget is created before the button on purpose, so that order of creation alone would put
  // its record first.
  auto* widget = new TWidget(form.get());
  widget->SetName("W");
  widget->data = Hex("09 08");
  auto* button = new TButton(form.get());
  button->SetName("B");
  button->SetParent(form.get());
  // The method is looked up in lower case, yet the record must carry the name as it was published,
  // Button1Click.
  button->SetOnClick(*form->FindMethod("button1click"));
  const Bytes all = formstream::WriteFormDescription(*form);
  const Bytes tail = S("TButton") + S("B") + S("Left") + Hex("02 00") + S("Top") + Hex("02 00") +
                     S("Width") + Hex("02 4B") + S("Height") + Hex("02 19") + S("Font.Charset") +
                     Ident("DEFAULT_CHARSET") + S("Font.Color") + Ident("clWindowText") +
                     S("Font.Height") + Hex("02 F5") + S("Font.Name") + Str("MS Sans Serif") +
                     S("Font.Style") + Hex("0B 00") + S("OnClick") + Ident("Button1Click") + End +
                     End + S("TWidget") + S("W") + S("Flag") + Hex("08") + S("Data") +
                     Binary(Hex("09 08")) + End + End + End;
  // Without this check a description shorter than the tail would make the next line step back past
  // its beginning.
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(Bytes(all.end() - static_cast<std::ptrdiff_t>(tail.size()), all.end()), tail);
}

TEST_F(FormStream, WritesSetMembersInOrdinalOrder) {
  // Members combined into a set keep no order of their own, so the writer goes by their ordinals:
  // biSystemMenu comes before biHelp. The names follow tag 0B as short strings up to an End.
  form->SetBorderIcons(SetMember(biSystemMenu) | SetMember(biHelp));
  form->Font().SetStyle(SetMember(fsBold) | SetMember(fsStrikeOut));
  const Bytes all = formstream::WriteFormDescription(*form);
  for (const Bytes& part : {S("BorderIcons") + Hex("0B") + S("biSystemMenu") + S("biHelp") + End,
                            S("Font.Style") + Hex("0B") + S("fsBold") + S("fsStrikeOut") + End})
    EXPECT_NE(std::search(all.begin(), all.end(), part.begin(), part.end()), all.end());
}

// --- Locating the description -----------------------------------------------------------

TEST_F(FormStream, MissingResourceNamesTheClass) {
  // The message gives the class name as it is spelled in the class, not the upper-case name that
  // resources are held under.
  EXPECT_EQ(MessageOf([&] { formstream::ReadFormResource(*form); }), "Resource TForm1 not found");
}

// Resource names are held in upper case: the class name's ASCII letters are
// raised, every other byte (a name in code page 936 too) stays as it is.
TEST(DescriptionResourceName, IsTheClassNameWithItsAsciiLettersRaised) {
  // A range check that is off by one would show in the neighbours of the letters: lowering '`'
  // (0x60) by 0x20 would give '@' (0x40), and '{' (0x7B) would give '[' (0x5B).
  const struct {
    std::string className;
    std::string resource;
  } cases[] = {
      {"TForm1", "TFORM1"},
      {"tform1", "TFORM1"},
      {"TFORM1", "TFORM1"},
      {"Az", "AZ"},
      // The bytes on either side of each range of letters.
      {"@[`{", "@[`{"},
      {"T\xC8\xB7\xB6\xA8", "T\xC8\xB7\xB6\xA8"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formstream::DescriptionResourceName(c.className), c.resource) << c.className;
}

}  // namespace
