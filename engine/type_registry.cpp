/*
 * Keeps one process-wide store of type records and answers look-ups by C++ type and by full name,
 * member queries along the base classes, and type-erased reads, writes and calls. Registration
 * flows from RegisterModule through ModuleBuilder::Add into the module's own lists and the shared
 * maps; the maps hold plain pointers, while the modules and the list-type vector own the records.
 * The public registry calls go through State(), which registers the two built-in modules on first
 * use. A member access on an instance runs from the member record to Target(), which turns the box
 * into an address of the declaring type, and then to the stored getter, setter or invoker.
 */
#include "engine/type_registry.h"

#include <algorithm>
#include <unordered_set>

namespace engine {
namespace {

struct RegistryState {
  std::vector<std::unique_ptr<ModuleInfo>> modules;
  // Holds module types and list types alike; byFullName holds module types only.
  std::unordered_map<std::type_index, const TypeInfo*> byCppType;
  // Hits of Find by the address of their std::type_info: hashing a pointer is far cheaper
  // than hashing the type's name (what std::type_index hashes), and the clip capability
  // tests look an element's class up on every call. Records never change once registered.
  std::unordered_map<const std::type_info*, const TypeInfo*> byTypeInfoAddress;
  // The keys are views into the names held by each record's engine type, so those strings must
  // stay in place as long as the map does.
  std::unordered_map<std::string_view, const TypeInfo*> byFullName;  // the first registered
  // Owns the records that belong to no module; the maps and the callers keep plain pointers to
  // them.
  std::vector<std::unique_ptr<TypeInfo>> listTypes;
  bool builtIn = false;  // the core and engine modules are registered
};

// The state without the core module; registration itself works on this.
RegistryState& Raw() {
  // A function-local static is built on the first call, so the store exists even when another
  // static's initializer is the first to use it.
  static RegistryState state;
  return state;
}

void RegisterCoreTypes(ModuleBuilder& m) {
  // Void gets a record so that a method without a result has a return type to report; it has no
  // value address, equality or factory.
  m.Primitive<void>();
  m.Primitive<Box>(TypeKind::Object);
  m.Primitive<bool>();
  m.Primitive<std::int8_t>();
  m.Primitive<std::uint8_t>();
  m.Primitive<std::int16_t>();
  m.Primitive<std::uint16_t>();
  m.Primitive<std::int32_t>();
  m.Primitive<std::uint32_t>();
  m.Primitive<std::int64_t>();
  m.Primitive<std::uint64_t>();
  m.Primitive<float>();
  m.Primitive<double>();
  m.Primitive<std::string>();
  // The C++ class can be constructed, so Class gives it a factory; Abstract drops that factory
  // again.
  m.Class<Attribute>("System.Attribute").Abstract();
}

// The state with the core and engine modules registered. The flag is set first, so that
// look-ups made while they register see the types registered so far.
RegistryState& State() {
  RegistryState& state = Raw();
  if (state.builtIn) return state;
  // Registering a base class calls Find, which enters State() again; with the flag still false
  // that call would start the whole registration anew.
  state.builtIn = true;
  // Must stay the first module pushed, because CoreModule returns the front of the list. The
  // builder's pointer stays valid when the vector grows, since each module sits in its own heap
  // block.
  state.modules.push_back(std::make_unique<ModuleInfo>("System"));
  ModuleBuilder core(*state.modules.back());
  RegisterCoreTypes(core);
  // Comes after the core module because a base class has to be registered before the classes
  // derived from it.
  state.modules.push_back(std::make_unique<ModuleInfo>("Engine"));
  ModuleBuilder engine(*state.modules.back());
  detail::RegisterEngineTypes(engine);
  return state;
}

std::string Qualified(const MemberInfo& member) { return member.DeclaringType().FullName() + "." + member.Name(); }

// Whether a member declared by `declaring` and reached from `reflected` passes `flags`.
bool Matches(BindingFlags flags, bool isStatic, bool isPublic, bool isPrivate, const TypeInfo& declaring,
             const TypeInfo& reflected) {
  const bool inherited = &declaring != &reflected;
  // A static member matches only on the type that declares it. Asking a derived type for a base's
  // static member finds nothing, whatever the flags are.
  if (isStatic && (inherited || !HasFlag(flags, BindingFlags::Static))) return false;
  // A private instance member stays visible on its own class but not through a derived one.
  if (!isStatic && (!HasFlag(flags, BindingFlags::Instance) || (inherited && isPrivate))) return false;
  // Protected and Internal members count as NonPublic here. A query needs one flag of each pair:
  // Instance | Public (1 | 4 = 5) finds public instance members, while Public alone finds nothing.
  return HasFlag(flags, isPublic ? BindingFlags::Public : BindingFlags::NonPublic);
}

bool Matches(BindingFlags flags, const FieldInfo& f, const TypeInfo& reflected) {
  return Matches(flags, f.IsStatic(), f.IsPublic(), f.GetAccess() == Access::Private, f.DeclaringType(), reflected);
}

bool Matches(BindingFlags flags, const MethodInfo& m, const TypeInfo& reflected) {
  return Matches(flags, m.IsStatic(), m.IsPublic(), m.GetAccess() == Access::Private, m.DeclaringType(), reflected);
}

// A missing accessor counts as private, so a property is private exactly when no accessor it has
// is more open. With a private setter and a protected getter it is still inherited.
bool IsPrivate(const MethodInfo* accessor) { return accessor == nullptr || accessor->GetAccess() == Access::Private; }

bool Matches(BindingFlags flags, const PropertyInfo& p, const TypeInfo& reflected) {
  const bool isPrivate = IsPrivate(p.GetMethod()) && IsPrivate(p.SetMethod());
  return Matches(flags, p.IsStatic(), p.IsPublic(), isPrivate, p.DeclaringType(), reflected);
}

// A method's identity for hiding: its name and parameter types.
std::string Signature(const MethodInfo& m) {
  // A method Move taking types A and B gives "Move(A,B,)". The result type is left out, so a
  // derived method hides a base method that differs only in its result. A parameter type without a
  // record is written as "?".
  std::string text = m.Name() + "(";
  for (const TypeInfo* p : m.ParameterTypes()) text += (p ? p->FullName() : std::string("?")) + ",";
  return text + ")";
}

}  // namespace

namespace detail {

const TypeInfo* FindTypeInfo(const std::type_info& type) { return TypeRegistry::Find(type); }

void CheckAttributeTarget(const std::type_info& attribute, AttributeTargets target) {
  const TypeInfo* type = TypeRegistry::Find(attribute);
  // An attribute class without a record has no stated limits and is accepted. Otherwise the
  // target's bit must be in the set: with Field | Property (16 | 32 = 48), a method (64) gives 48
  // & 64 = 0 and raises.
  if (type == nullptr || HasFlag(type->ValidOn(), target)) return;
  // The starting text serves AttributeTargets::Class, which has no case of its own below.
  const char* place = "a class";
  switch (target) {
    case AttributeTargets::Struct: place = "a struct"; break;
    case AttributeTargets::Enum: place = "an enumeration"; break;
    case AttributeTargets::Interface: place = "an interface"; break;
    case AttributeTargets::Field: place = "a field"; break;
    case AttributeTargets::Property: place = "a property"; break;
    case AttributeTargets::Method: place = "a method"; break;
    default: break;
  }
  throw std::invalid_argument("The attribute '" + type->FullName() + "' is not valid on " + place + ".");
}

void ThrowNotRegistered(const std::type_info& type) {
  throw std::invalid_argument("The type '" + detail::Demangle(type.name()) + "' is not registered.");
}

void ThrowArgumentCount(const MethodInfo& method, std::size_t given) {
  throw std::invalid_argument("Parameter count mismatch: '" + Qualified(method) + "' takes " +
                              std::to_string(method.ParameterCount()) + ", " + std::to_string(given) + " given.");
}

}  // namespace detail

// ---- members

FieldInfo::FieldInfo(std::string name, const TypeInfo& declaringType, TypeResolver type, bool isStatic, Getter get,
                     Setter set)
    : MemberInfo(Kind::Field, std::move(name), declaringType),
      _type(type),
      _static(isStatic),
      _get(std::move(get)),
      _set(std::move(set)) {}

namespace {
// The address of `instance` as the declaring type of `member`; raises for a missing or
// unfit instance.
void* Target(const MemberInfo& member, const Box& instance) {
  // The stored accessors cast this pointer straight to the declaring class. With several bases a
  // subobject can lie at another offset, so the address must be that of the declaring type and not
  // just of the object.
  void* self = instance.AddressAs(member.DeclaringType());
  if (self == nullptr)
    throw std::invalid_argument("'" + Qualified(member) + "' is not defined on a value of type '" +
                                instance.TypeName() + "'.");
  return self;
}
}  // namespace

// A static getter ignores its pointer, so the instance is not looked at and may be a null box.
Box FieldInfo::GetValue(const Box& instance) const { return _get(_static ? nullptr : Target(*this, instance)); }

void FieldInfo::SetValue(const Box& instance, const Box& value) const {
  // The setter is empty for a const member. This is tested before the instance, so a read-only
  // field reports that first even when the instance is wrong too.
  if (!_set) throw std::invalid_argument("The field '" + Qualified(*this) + "' is read-only.");
  _set(_static ? nullptr : Target(*this, instance), value);
}

MethodInfo::MethodInfo(std::string name, const TypeInfo& declaringType, std::vector<TypeResolver> parameters,
                       TypeResolver result, bool isStatic, Invoker invoke)
    : MemberInfo(Kind::Method, std::move(name), declaringType),
      _parameters(std::move(parameters)),
      _result(result),
      _static(isStatic),
      _invoke(std::move(invoke)) {}

// Each resolver runs anew on every call, so a parameter type registered after the method is found
// from then on.
std::vector<const TypeInfo*> MethodInfo::ParameterTypes() const {
  std::vector<const TypeInfo*> types;
  types.reserve(_parameters.size());
  for (TypeResolver p : _parameters) types.push_back(p());
  return types;
}

Box MethodInfo::Invoke(const Box& instance, std::span<const Box> args) const {
  // The invoker reads args[0], args[1] and so on without a range check, so the count has to match
  // before it runs.
  if (args.size() != _parameters.size()) detail::ThrowArgumentCount(*this, args.size());
  return _invoke(_static ? nullptr : Target(*this, instance), args);
}

// The accessors start empty; ClassBuilder::Property fills them in after construction, before the
// property is added to its type.
PropertyInfo::PropertyInfo(std::string name, const TypeInfo& declaringType, TypeResolver type, bool indexed)
    : MemberInfo(Kind::Property, std::move(name), declaringType), _type(type), _indexed(indexed) {}

bool PropertyInfo::IsPublic() const {
  return (_getter && _getter->IsPublic()) || (_setter && _setter->IsPublic());
}

// Reads the setter without a null test: ClassBuilder::Property refuses at compile time a property
// with neither accessor. With both present the getter decides.
bool PropertyInfo::IsStatic() const { return _getter ? _getter->IsStatic() : _setter->IsStatic(); }

Box PropertyInfo::GetValue(const Box& instance, int index) const {
  if (!_getter) throw std::invalid_argument("The property '" + Qualified(*this) + "' has no getter.");
  // The argument count check in Invoke tells the two forms apart. An indexed getter takes 1
  // argument, so index -1 raises "takes 1, 0 given"; index 3 on a plain getter raises "takes 0, 1
  // given".
  if (index == -1) return _getter->Invoke(instance, {});
  const Box args[] = {Box::From(static_cast<std::int32_t>(index))};
  return _getter->Invoke(instance, args);
}

void PropertyInfo::SetValue(const Box& instance, const Box& value, int index) const {
  if (!_setter) throw std::invalid_argument("The property '" + Qualified(*this) + "' has no setter.");
  if (index == -1) {
    // The span views the caller's box directly, so no copy is made for the argument list.
    _setter->Invoke(instance, std::span<const Box>(&value, 1));
    return;
  }
  // The index comes before the value, matching the parameter order of an indexed setter.
  const Box args[] = {Box::From(static_cast<std::int32_t>(index)), value};
  _setter->Invoke(instance, args);
}

// ---- types

TypeInfo::TypeInfo(const Type& type, TypeKind kind, const ModuleInfo* module)
    : _type(&type), _kind(kind), _module(module) {}

bool TypeInfo::IsValueType() const {
  switch (_kind) {
    case TypeKind::Primitive:
    case TypeKind::Struct:
    case TypeKind::Enum:
    // A list is held as a std::vector by value, so it belongs with the value types although its
    // elements may be shared pointers.
    case TypeKind::List:
      return true;
    default:
      return false;
  }
}

const TypeInfo* TypeInfo::DeclaringType() const {
  // The last '+' splits off only the innermost name: "Ns.A+B+C" gives "Ns.A+B". The result is also
  // nullptr when no usable record has the enclosing name.
  const auto plus = FullName().rfind('+');
  return plus == std::string::npos ? nullptr : TypeRegistry::FindByFullName(std::string_view(FullName()).substr(0, plus));
}

bool TypeInfo::IsSubclassOf(const TypeInfo& other) const {
  // Starts at the base rather than at this type, so a type is not a subclass of itself.
  for (const TypeInfo* t = _base; t != nullptr; t = t->_base)
    if (t == &other) return true;
  return false;
}

bool TypeInfo::IsAssignableFrom(const TypeInfo& other) const {
  if (&other == this || _kind == TypeKind::Object) return true;
  // Climbs from `other` through its bases and interfaces until it meets this type. If Hero derives
  // from Unit and Unit implements IMove, IMove.IsAssignableFrom(Hero) tries Hero, then Unit, then
  // IMove, and gives true.
  return std::any_of(other._parents.begin(), other._parents.end(),
                     [this](const Parent& p) { return IsAssignableFrom(*p.type); });
}

Box TypeInfo::CreateInstance() const {
  if (!_factory)
    throw std::invalid_argument("Cannot create an instance of '" + FullName() +
                                "': it is abstract or has no parameterless constructor.");
  return _factory();
}

void* TypeInfo::Upcast(void* object, const TypeInfo& target) const {
  if (this == &target) return object;
  // Searches depth first, and each step applies its own cast, since a base or interface subobject
  // may start at another address than the object. The first path that reaches the target wins.
  for (const Parent& p : _parents)
    if (void* found = p.type->Upcast(p.cast(object), target)) return found;
  return nullptr;
}

// ClassBuilder::Base sets _base before it calls this, and the comparison relies on that order.
// Interfaces keep the order in which they were registered.
void TypeInfo::AddParent(const TypeInfo& parent, void* (*cast)(void*)) {
  // The base first, so that an upcast takes the class path before an interface path.
  if (&parent == _base)
    _parents.insert(_parents.begin(), Parent{&parent, cast});
  else
    _parents.push_back(Parent{&parent, cast});
}

void TypeInfo::AddField(std::unique_ptr<FieldInfo> field) {
  if (_fieldIndex.count(field->Name()) != 0)
    throw std::invalid_argument("'" + FullName() + "' declares the field '" + field->Name() + "' twice.");
  // The key is a view into the name inside the heap-allocated field, which does not move when the
  // pointer does. The index entry has to be made before the move, which leaves `field` null.
  _fieldIndex.emplace(field->Name(), field.get());
  _fields.push_back(std::move(field));
}

void TypeInfo::AddProperty(std::unique_ptr<PropertyInfo> property) {
  // Several properties may share a name, for example a plain and an indexed one; GetProperty
  // decides whether that is ambiguous for the given flags.
  _propertyIndex[property->Name()].push_back(property.get());
  _properties.push_back(std::move(property));
}

void TypeInfo::AddMethod(std::unique_ptr<MethodInfo> method) {
  // Overloads gather under one name in declaration order.
  _methodIndex[method->Name()].push_back(method.get());
  _methods.push_back(std::move(method));
}

const FieldInfo* TypeInfo::FindDeclaredField(std::string_view name) const {
  const auto it = _fieldIndex.find(name);
  return it == _fieldIndex.end() ? nullptr : it->second;
}

std::span<const PropertyInfo* const> TypeInfo::FindDeclaredProperties(std::string_view name) const {
  const auto it = _propertyIndex.find(name);
  if (it == _propertyIndex.end()) return {};
  // The span views the index's own vector, so adding another property of this name can invalidate
  // it.
  return it->second;
}

std::span<const MethodInfo* const> TypeInfo::FindDeclaredMethods(std::string_view name) const {
  const auto it = _methodIndex.find(name);
  if (it == _methodIndex.end()) return {};
  return it->second;
}

FieldRef TypeInfo::GetField(std::string_view name, BindingFlags flags) const {
  // The nearest declaration of the name settles the search even when it fails the flags. A private
  // field in a derived class thus hides a public one in its base: a query for public fields
  // returns an empty reference.
  for (const TypeInfo* t = this; t != nullptr; t = t->_base)
    if (const FieldInfo* f = t->FindDeclaredField(name)) return Matches(flags, *f, *this) ? FieldRef{f, this} : FieldRef{};
  return {};
}

PropertyRef TypeInfo::GetProperty(std::string_view name, BindingFlags flags) const {
  for (const TypeInfo* t = this; t != nullptr; t = t->_base) {
    const auto declared = t->FindDeclaredProperties(name);
    if (declared.empty()) continue;
    PropertyRef found;
    for (const PropertyInfo* p : declared) {
      if (!Matches(flags, *p, *this)) continue;
      // Only properties that pass the flags compete, so a public and a private property of one
      // name are not ambiguous when just public ones are asked for.
      if (found) throw AmbiguousMatchError("Ambiguous match found for the property '" + Qualified(*p) + "'.");
      found = {p, this};
    }
    return found;  // a name declared further down hides the bases' members of that name
  }
  return {};
}

MethodRef TypeInfo::GetMethod(std::string_view name, BindingFlags flags) const {
  std::unordered_set<std::string> seen;
  MethodRef found;
  // Unlike GetProperty, this walks the whole base chain, because a base method with other
  // parameter types is not hidden. Move(A) in the derived class and Move(B) in its base are
  // therefore ambiguous when both pass the flags.
  for (const TypeInfo* t = this; t != nullptr; t = t->_base) {
    for (const MethodInfo* m : t->FindDeclaredMethods(name)) {
      // The signature is recorded before the flags are tested, so a method that fails the flags
      // still hides the base method it replaces.
      if (!seen.insert(Signature(*m)).second || !Matches(flags, *m, *this)) continue;
      if (found) throw AmbiguousMatchError("Ambiguous match found for the method '" + Qualified(*m) + "'.");
      found = {m, this};
    }
  }
  return found;
}

std::vector<FieldRef> TypeInfo::GetFields(BindingFlags flags) const {
  std::vector<FieldRef> fields;
  // Views suffice as keys, since the names live in the field records and outlast this call.
  std::unordered_set<std::string_view> seen;
  for (const TypeInfo* t = this; t != nullptr; t = t->_base)
    for (const auto& f : t->_fields)
      if (seen.insert(f->Name()).second && Matches(flags, *f, *this)) fields.push_back({f.get(), this});
  return fields;
}

std::vector<PropertyRef> TypeInfo::GetProperties(BindingFlags flags) const {
  std::vector<PropertyRef> properties;
  std::unordered_set<std::string_view> hidden;
  for (const TypeInfo* t = this; t != nullptr; t = t->_base) {
    for (const auto& p : t->_properties)
      if (hidden.count(p->Name()) == 0 && Matches(flags, *p, *this)) properties.push_back({p.get(), this});
    // Names are hidden only after the whole class has been listed. Adding them inside the loop
    // above would drop the second of two properties that share a name in one class.
    for (const auto& p : t->_properties) hidden.insert(p->Name());
  }
  return properties;
}

std::vector<MethodRef> TypeInfo::GetMethods(BindingFlags flags) const {
  std::vector<MethodRef> methods;
  std::unordered_set<std::string> seen;
  // An override has the signature of the base method, so it is listed once, with the derived
  // class's record.
  for (const TypeInfo* t = this; t != nullptr; t = t->_base)
    for (const auto& m : t->_methods)
      if (seen.insert(Signature(*m)).second && Matches(flags, *m, *this)) methods.push_back({m.get(), this});
  return methods;
}

const EnumMember* TypeInfo::FindEnumMember(std::string_view name) const {
  // With a repeated name the member declared first is returned.
  for (const EnumMember& m : _enumMembers)
    if (m.name == name) return &m;
  return nullptr;
}

const std::any& TypeInfo::CheckedContent(const Box& value) const {
  // The type must be exactly this one, not one assignable to it, because the stored operations
  // cast the content to this very C++ type.
  if (value.Type() != this)
    throw std::invalid_argument("Expected a value of type '" + FullName() + "', got '" + value.TypeName() + "'.");
  return value.Content();
}

std::int64_t TypeInfo::EnumToInteger(const Box& value) const {
  // The conversion is set only by ModuleBuilder::Enum, so an empty pointer marks any other kind of
  // type.
  if (!_enumToInteger) throw std::invalid_argument("'" + FullName() + "' is not an enumeration.");
  return _enumToInteger(CheckedContent(value));
}

Box TypeInfo::EnumFromInteger(std::int64_t value) const {
  if (!_enumFromInteger) throw std::invalid_argument("'" + FullName() + "' is not an enumeration.");
  // The number is not compared with the declared members, which lets combined flags through: 3 is
  // accepted where only 1 and 2 have names.
  return _enumFromInteger(value);
}

// Resolved on each call, and nullptr also when the element type has no record. For a list of
// shared pointers it is the type pointed to.
const TypeInfo* TypeInfo::ElementType() const { return _list ? _list->element() : nullptr; }

std::size_t TypeInfo::ListCount(const Box& list) const {
  if (!_list) throw std::invalid_argument("'" + FullName() + "' is not a list type.");
  return _list->count(CheckedContent(list));
}

Box TypeInfo::ListAt(const Box& list, std::size_t index) const {
  if (!_list) throw std::invalid_argument("'" + FullName() + "' is not a list type.");
  const std::any& content = CheckedContent(list);
  // Valid indexes run from 0 to the count minus 1, so an empty list refuses every index. Testing
  // here gives the same exception type as the other list errors, where std::vector::at would raise
  // std::out_of_range.
  if (index >= _list->count(content))
    throw std::invalid_argument("Index " + std::to_string(index) + " is outside the list.");
  return _list->at(content, index);
}

Box TypeInfo::MakeList(std::span<const Box> elements) const {
  if (!_list) throw std::invalid_argument("'" + FullName() + "' is not a list type.");
  // Each box is converted to the element type as it is appended; no elements give an empty list.
  return _list->make(elements);
}

// ---- modules

void ModuleInfo::CheckLoaded() const {
  // Counted before the error test, so searches that raise are included.
  ++_searches;
  if (_loadError)
    throw TypeLoadError("The types of the module '" + _name + "' could not be loaded: " + *_loadError);
}

std::vector<const TypeInfo*> ModuleInfo::Types() const {
  CheckLoaded();
  std::vector<const TypeInfo*> types;
  types.reserve(_types.size());
  for (const auto& t : _types) types.push_back(t.get());
  return types;
}

std::vector<const TypeInfo*> ModuleInfo::ExportedTypes() const {
  CheckLoaded();
  std::vector<const TypeInfo*> types;
  for (const auto& t : _types)
    if (t->IsExported()) types.push_back(t.get());
  return types;
}

const TypeInfo* ModuleInfo::FindType(std::string_view fullName) const {
  CheckLoaded();
  const auto it = _byName.find(fullName);
  return it == _byName.end() ? nullptr : it->second;
}

TypeInfo& ModuleBuilder::Add(const Type& type, std::string_view fullName, TypeKind kind) {
  // The three tests run before anything is stored, so a refused type leaves the module and the
  // maps as they were.
  if (fullName != type.FullName())
    throw std::invalid_argument("The type '" + std::string(fullName) + "' cannot be registered: its engine type is named '" +
                                type.FullName() + "'.");
  // A C++ type may be registered once across all modules, while a name has to be unique only
  // within its own module.
  if (Raw().byCppType.count(type.Index()) != 0)
    throw std::invalid_argument("The type '" + type.FullName() + "' is registered already.");
  if (_module->_byName.count(type.FullName()) != 0)
    throw std::invalid_argument("The module '" + _module->Name() + "' has a type named '" + type.FullName() +
                                "' already.");
  auto info = std::make_unique<TypeInfo>(type, kind, _module);
  // Taken before the pointer is moved into the module. The record itself stays where it is, so the
  // reference and the pointers in the maps remain valid.
  TypeInfo& ref = *info;
  _module->_byName.emplace(ref.FullName(), &ref);
  _module->_types.push_back(std::move(info));
  TypeRegistry::AddType(ref);
  return ref;
}

// ---- registry

const ModuleInfo& TypeRegistry::RegisterModule(std::string name,
                                               const std::function<void(ModuleBuilder&)>& registerTypes) {
  // Called before the new module is appended, so the built-in modules precede it and their names
  // are already taken.
  RegistryState& state = State();
  // A module whose registration failed keeps its place in the list, so its name cannot be used for
  // a second attempt.
  if (FindModule(name) != nullptr) throw std::invalid_argument("The module '" + name + "' is registered already.");
  state.modules.push_back(std::make_unique<ModuleInfo>(std::move(name)));
  ModuleInfo& module = *state.modules.back();
  ModuleBuilder builder(module);
  try {
    // The builder lives on this stack frame, so the callback must not keep a reference to it after
    // returning.
    registerTypes(builder);
  } catch (const std::exception& error) {
    // The module is kept rather than removed: types added before the error are already in the
    // shared maps, and destroying their owner would leave those pointers dangling. Find still
    // returns such types by C++ type.
    module._loadError = error.what();
    throw;
  } catch (...) {
    // C++ can throw values that are not std::exception; without this branch such a failure would
    // leave the module looking fully loaded.
    module._loadError = "unknown error";
    throw;
  }
  return module;
}

std::vector<const ModuleInfo*> TypeRegistry::Modules() {
  std::vector<const ModuleInfo*> modules;
  for (const auto& m : State().modules) modules.push_back(m.get());
  return modules;
}

const ModuleInfo* TypeRegistry::FindModule(std::string_view name) {
  for (const auto& m : State().modules)
    if (m->Name() == name) return m.get();
  return nullptr;
}

const ModuleInfo& TypeRegistry::CoreModule() { return *State().modules.front(); }

const TypeInfo* TypeRegistry::Find(const std::type_info& type) {
  RegistryState& state = State();
  if (const auto hit = state.byTypeInfoAddress.find(&type); hit != state.byTypeInfoAddress.end()) return hit->second;
  // One type can have several std::type_info objects, for instance across shared libraries. The
  // address then misses, but std::type_index compares equal and the record is found; the new
  // address is remembered for the next call.
  const auto it = state.byCppType.find(std::type_index(type));
  // A miss is not stored, because the type may be registered later.
  if (it == state.byCppType.end()) return nullptr;
  state.byTypeInfoAddress.emplace(&type, it->second);
  return it->second;
}

const TypeInfo* TypeRegistry::FindByFullName(std::string_view fullName) {
  const auto& byFullName = State().byFullName;
  const auto it = byFullName.find(fullName);
  // Module() is used without a null test: only AddType fills this map, and its records come from a
  // module builder. List types, which have no module, are not in it.
  if (it == byFullName.end() || it->second->Module()->LoadError()) return nullptr;
  return it->second;
}

void TypeRegistry::AddType(const TypeInfo& type) {
  Raw().byCppType.emplace(type.EngineType().Index(), &type);
  // Emplace leaves an existing entry alone, so when two modules use one name the earlier type
  // keeps it.
  Raw().byFullName.emplace(type.FullName(), &type);
}

const TypeInfo& TypeRegistry::AddListType(std::unique_ptr<TypeInfo> type) {
  RegistryState& state = State();
  // Taken before ownership moves to listTypes. ListTypeOf keeps this reference in a static, so the
  // record must never be removed.
  const TypeInfo& ref = *type;
  state.byCppType.emplace(ref.EngineType().Index(), &ref);
  state.listTypes.push_back(std::move(type));
  return ref;
}

}  // namespace engine
