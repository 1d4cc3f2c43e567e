/*
 * Tests the component library: ownership, the binding of names to form fields, published
 * properties, class lookup, and the behaviour of forms and buttons. TPart logs its name when
 * destroyed, and TPartForm publishes two fields and a method for the tests to find by name. The
 * log and the form hooks are shared by the whole program, so the fixture clears the log before
 * each test and resets the hooks after it.
 */
#include "platform/components/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/components/forms.h"
#include "platform/runtime/exception.h"

namespace {

using namespace platform;

std::vector<std::string> destroyed;

class TPart : public TComponent {
 public:
  explicit TPart(TComponent* owner) : TComponent(owner) {}
  // Name() is still usable here, because the TComponent part is destroyed only after this body has
  // run.
  ~TPart() override { destroyed.push_back(Name()); }

  static const TClass& StaticClass() {
    // One object per class, built on first use; the tests compare class addresses, so there must
    // be no second copy.
    static const TClass cls("TPart", &TComponent::StaticClass(), {}, ComponentFactory<TPart>());
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }
};

class TPartForm : public TForm {
 public:
  // Publishing ties each name to the member itself, so the form can set or clear the pointer when
  // a component's name changes.
  explicit TPartForm(TComponent* owner) : TForm(owner) {
    PublishField("Part1", Part1);
    PublishField("Button1", Button1);
    PublishMethod("FormCreate", [this](TComponent* sender) { FormCreate(sender); });
  }

  TPart* Part1 = nullptr;
  TButton* Button1 = nullptr;
  // Must be set before FormCreate runs, since calling an empty std::function throws
  // std::bad_function_call.
  std::function<void()> onFormCreate;

 private:
  void FormCreate(TComponent*) { onFormCreate(); }
};

std::vector<std::string> Names(const TClass& cls) {
  std::vector<std::string> names;
  for (const TPropInfo& property : cls.Properties()) names.push_back(property.name);
  return names;
}

class Components : public testing::Test {
 protected:
  void SetUp() override { destroyed.clear(); }
  // The hooks hold lambdas that capture a test's local variables by reference, so they must not
  // outlive the test.
  void TearDown() override { TForm::Hooks() = {}; }
};

TEST_F(Components, OwnerDestroysTheLastCreatedFirst) {
  auto owner = std::make_unique<TComponent>(nullptr);
  // The owner deletes these parts, so no pointer is kept. "Other" is deleted by hand first, found
  // in lower case, and must leave the owner's list so that it is not destroyed twice.
  for (const char* name : {"FileSource1", "FileSource2", "Other"})
    (new TPart(owner.get()))->SetName(name);
  delete owner->FindComponent("other");
  EXPECT_EQ(owner->Components().size(), 2u);
  owner.reset();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"Other", "FileSource2", "FileSource1"}));
}

// The field follows the name, whatever its case: it is set when the name matches, and cleared when
// the part is renamed or deleted.
TEST_F(Components, NamingBindsTheFormsFieldOfThatName) {
  TPartForm form(nullptr);
  auto* part = new TPart(&form);
  part->SetName("part1");
  EXPECT_EQ(form.Part1, part);
  part->SetName("Part2");
  EXPECT_EQ(form.Part1, nullptr);
  part->SetName("Part1");
  EXPECT_EQ(form.Part1, part);
  delete part;
  EXPECT_EQ(form.Part1, nullptr);

  // A component of another class leaves the field alone.
  auto* button = new TButton(&form);
  button->SetName("Button1");
  auto* impostor = new TPart(&form);
  // A TPart cannot fill a TButton field. Renaming it away must not clear the field either, since
  // the field holds the real button.
  impostor->SetName("Button1");
  impostor->SetName("Part1");
  EXPECT_EQ(form.Button1, button);
}

TEST_F(Components, PublishedPropertiesRunFromTheBaseClass) {
  EXPECT_EQ(Names(TButton::StaticClass()),
            (std::vector<std::string>{"Left", "Top", "Width", "Height", "Caption", "Font",
                                      "ParentFont", "TabOrder", "OnClick"}));
  // Width and Height are published again by the form and keep their place.
  EXPECT_EQ(Names(TForm::StaticClass()),
            (std::vector<std::string>{"Left", "Top", "Width", "Height", "BorderIcons",
                                      "BorderStyle", "Caption", "ClientHeight", "ClientWidth",
                                      "Font", "Position", "OnCreate", "PixelsPerInch"}));
  TForm form(nullptr);
  const TPropInfo* width = TForm::StaticClass().FindProperty("WIDTH");
  ASSERT_NE(width, nullptr);
  // The form's own entry for Width hides the one inherited from TControl: the same form does not
  // store the first but does store the second.
  EXPECT_FALSE(width->IsStored(form));
  EXPECT_TRUE(TControl::StaticClass().FindProperty("width")->IsStored(form));
  EXPECT_EQ(TForm::StaticClass().FindProperty("Bogus"), nullptr);
  EXPECT_TRUE(TForm::StaticClass().InheritsFrom(TComponent::StaticClass()));
  EXPECT_FALSE(TComponent::StaticClass().InheritsFrom(TForm::StaticClass()));
}

TEST_F(Components, TypeNamesGoBothWays) {
  struct Case {
    // A reference, so the type objects must outlive the table.
    const TTypeInfo& type;
    const char* ident;
    std::int32_t value;
  };
  // The colour exceeds the largest std::int32_t, so the cast turns it into a negative number with
  // the same bits.
  for (const Case& c :
       {Case{ColorType(), "clWindowText", static_cast<std::int32_t>(0x80000008u)},
        Case{FontCharsetType(), "DEFAULT_CHARSET", 1},
        Case{FontCharsetType(), "GB2312_CHARSET", 134}, Case{FormBorderStyleType(), "bsDialog", 3},
        Case{PositionType(), "poScreenCenter", 4}, Case{BorderIconType(), "biHelp", 3},
        Case{FontStyleType(), "fsStrikeOut", 3}, Case{BooleanType(), "True", 1}}) {
    EXPECT_EQ(c.type.IdentToInt(c.ident), c.value) << c.ident;
    EXPECT_EQ(c.type.IntToIdent(c.value), c.ident) << c.ident;
  }
  EXPECT_EQ(FormBorderStyleType().IdentToInt("BSSIZEABLE"), 2);
  EXPECT_EQ(FontCharsetType().IntToIdent(2), std::nullopt);
  EXPECT_EQ(PositionType().IdentToInt("poNowhere"), std::nullopt);
}

TEST_F(Components, ClassesAreFoundByNameWithoutCase) {
  RegisterClass(TPart::StaticClass());
  // Registering the same class again must do no harm.
  RegisterClass(TPart::StaticClass());
  EXPECT_EQ(FindClass("tpart"), &TPart::StaticClass());
  // TButton was never registered, yet the form finds it below through the type of its Button1
  // field. TForm is the type of neither field, so that lookup gives nullptr.
  EXPECT_EQ(FindClass("TButton"), nullptr);
  TPartForm form(nullptr);
  EXPECT_EQ(form.FindFieldClass("TBUTTON"), &TButton::StaticClass());
  EXPECT_EQ(form.FindFieldClass("TForm"), nullptr);
  EXPECT_EQ(form.FindMethod("formcreate")->name, "FormCreate");
  EXPECT_EQ(form.FindMethod("FormDestroy"), std::nullopt);
}

TEST_F(Components, FormStartsWithItsCreationDefaults) {
  TForm form(nullptr);
  EXPECT_EQ(form.Left(), 0);
  EXPECT_EQ(form.Top(), 0);
  EXPECT_EQ(form.Width(), 320);
  EXPECT_EQ(form.Height(), 240);
  EXPECT_EQ(form.BorderIcons(),
            SetMember(biSystemMenu) | SetMember(biMinimize) | SetMember(biMaximize));
  EXPECT_EQ(form.BorderStyle(), bsSizeable);
  EXPECT_EQ(form.Position(), poDesigned);
  EXPECT_EQ(form.Font().Name(), "MS Sans Serif");
  EXPECT_EQ(form.Font().Height(), -11);
  EXPECT_EQ(form.PixelsPerInch(), 96);
}

TEST_F(Components, ClientSizeIsTheOuterSizeLessTheFrame) {
  TForm form(nullptr);
  form.SetBorderStyle(bsDialog);
  form.SetClientWidth(351);
  form.SetClientHeight(229);
  // The dialog frame takes 3 on each side and the caption 19 more in height: 351 + 6 = 357 and 229
  // + 6 + 19 = 254.
  EXPECT_EQ(form.Width(), 351 + 2 * 3);
  EXPECT_EQ(form.Height(), 229 + 2 * 3 + 19);
  form.SetWidth(0);
  form.SetHeight(0);
  // An outer size smaller than the frame gives a client size of 0, not -6.
  EXPECT_EQ(form.ClientWidth(), 0);
  EXPECT_EQ(form.ClientHeight(), 0);

  // While loading, a client size is only remembered; EndLoading applies it, giving 100 + 6 = 106.
  form.BeginLoading();
  form.SetClientWidth(100);
  EXPECT_EQ(form.Width(), 0);
  form.EndLoading();
  EXPECT_EQ(form.Width(), 106);
}

TEST_F(Components, DoCreateShowsAnExceptionOfOnCreateAndGoesOn) {
  std::vector<std::string> shown;
  // DoCreate must hand the exception to this hook and return normally instead of letting it out.
  TForm::Hooks().showException = [&](const std::exception& error) {
    shown.push_back(error.what());
  };
  TPartForm form(nullptr);
  form.onFormCreate = [] { throw Exception("Cannot open file x"); };
  form.SetOnCreate(*form.FindMethod("FormCreate"));
  EXPECT_NO_THROW(form.DoCreate());
  EXPECT_EQ(shown, std::vector<std::string>{"Cannot open file x"});
}

TEST_F(Components, ClosingTheMainFormRequestsTermination) {
  int terminations = 0;
  TForm main(nullptr), other(nullptr);
  TForm::Hooks().isMainForm = [&](const TForm& form) { return &form == &main; };
  TForm::Hooks().terminate = [&] { ++terminations; };
  main.Show();
  other.Show();
  ASSERT_NE(other.Handle(), 0u);
  // Asking again must return the same window, not make a new one.
  EXPECT_EQ(other.Handle(), other.Handle());
  other.Close();
  EXPECT_EQ(terminations, 0);
  // Closing an ordinary form gives up its window, while the main form keeps its own and only
  // requests termination.
  EXPECT_FALSE(other.HandleAllocated());
  main.Close();
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(main.HandleAllocated());
}

TEST_F(Components, ButtonShowsInItsParentsFontUnlessItHasItsOwn) {
  TForm form(nullptr);
  form.Font().SetName("Form font");
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->Font().SetName("Button font");
  // ParentFont is on from the start, so the button's own font is kept but not shown until the flag
  // is cleared.
  EXPECT_EQ(button->View().font.name, "Form font");
  button->SetParentFont(false);
  EXPECT_EQ(button->View().font.name, "Button font");

  std::vector<TComponent*> senders;
  button->SetOnClick({"Button1Click", [&](TComponent* sender) { senders.push_back(sender); }});
  // The click goes through the view, as a window would send it, and the handler must receive the
  // button itself as sender.
  button->View().onClick();
  EXPECT_EQ(senders, std::vector<TComponent*>{button});
  EXPECT_EQ(form.Controls(), std::vector<TControl*>{button});
  // Deleting the button must also take it out of the form's list of controls, or the form would
  // keep a dangling pointer.
  delete button;
  EXPECT_TRUE(form.Controls().empty());
}

}  // namespace
