// The component model: persistent objects, components with owners and names,
// and the filer through which a component declares the properties of its
// own making. Form descriptions (formstream/formstream.h) build and record
// components through this interface; the form and its controls are in
// platform/components/forms.h, the type information in platform/components/classes.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/classes.h"
#include "platform/runtime/stream.h"

namespace platform {

class TReader;
class TWriter;

// What DeclareProperties receives: the description reader or writer.
//
// An ordinary definition's routines read or write exactly one value (an
// integer) through the reader or writer. A binary definition's read routine
// gets a stream holding exactly the payload and standing at its start; its
// write routine gets an empty stream to write the payload into. The writer
// records a definition only when `hasData` is true; the reader acts on the
// first definition of the name being read that has a read routine.
class TFiler {
 public:
  using ReadProc = std::function<void(TReader&)>;
  using WriteProc = std::function<void(TWriter&)>;
  using StreamProc = std::function<void(TStream&)>;

  virtual void DefineProperty(std::string_view name, ReadProc read, WriteProc write,
                              bool hasData) = 0;
  virtual void DefineBinaryProperty(std::string_view name, StreamProc read, StreamProc write,
                                    bool hasData) = 0;

 protected:
  ~TFiler() = default;
};

class TReader : public TFiler {
 public:
  // An Int8, Int16 or Int32 value; anything else fails with "Invalid
  // property value".
  virtual std::int32_t ReadInteger() = 0;

 protected:
  ~TReader() = default;
};

class TWriter : public TFiler {
 public:
  // In the smallest of Int8, Int16 and Int32.
  virtual void WriteInteger(std::int32_t value) = 0;

 protected:
  ~TWriter() = default;
};

// The root of everything a description records.
class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  static const TClass& StaticClass();
  virtual const TClass& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().Name(); }

  // Declares the properties of this class's own making, after those of its
  // base class (an override calls the base first).
  virtual void DeclareProperties(TFiler& filer);
};

// A component: named, owned, and destroyed by its owner.
class TComponent : public TPersistent {
 public:
  // With an owner, the owner destroys the component; without one the caller
  // does.
  explicit TComponent(TComponent* owner);
  // Destroys the components it owns, the last created first.
  ~TComponent() override;

  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  const std::string& Name() const { return name_; }
  // When the owner is a form, binds the form's published field of the new
  // name to this component (and unbinds the field of the old name).
  void SetName(std::string name);

  TComponent* Owner() const { return owner_; }
  // In creation order, unless a description moved one (SetChildOrder).
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(std::string_view name) const;

  // Controls have a parent and their Left and Top as published properties;
  // every other component has a design position instead.
  virtual bool IsControl() const { return false; }

  // The position on the design surface of a component that is no control:
  // the low 16 bits are "Left", the high 16 bits "Top". No run-time effect.
  std::int32_t DesignInfo() const { return designInfo_; }
  void SetDesignInfo(std::int32_t value) { designInfo_ = value; }

  // The loading state lasts while a description is applied to the
  // component. EndLoading leaves it and then calls Loaded().
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  void EndLoading();

  // Moves `child` to position `order` among this component's children as a
  // description lists them (see TControl).
  virtual void SetChildOrder(TComponent* child, int order);

  // "Left" and "Top", the halves of the design position, for components that
  // are no controls; each is recorded when it is not 0.
  void DeclareProperties(TFiler& filer) override;

 protected:
  // The notification that the component's description has been applied.
  virtual void Loaded() {}

  // Called on the owner when an owned component takes a name (`bound`) or
  // gives it up (renamed or destroyed). A form binds its fields.
  virtual void BindField(std::string_view name, TComponent* component, bool bound);

  // Destroys the owned components, the last created first. A class whose
  // members the components' destruction still reaches calls this first in
  // its own destructor. Fields are no longer bound or unbound from here on.
  void DestroyComponents();

  // Moves an owned component to `index` in Components().
  void MoveComponent(TComponent* component, std::size_t index);

 private:
  void RemoveComponent(TComponent* component);

  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
  std::int32_t designInfo_ = 0;
  bool loading_ = false;
  bool destroying_ = false;
};

}  // namespace platform
