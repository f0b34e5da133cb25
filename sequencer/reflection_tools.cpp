/*
 * Answers type and member queries from the engine's type registry. Searches over modules go
 * through one process-wide state, which holds the module list taken at first use and two caches:
 * names to types, and types to their implementations. Member access reduces to finding a field or
 * property by name and then dispatching on which of the two it is; the dotted-path functions
 * repeat that step for each segment. The listing of member paths works the other way, walking a
 * type recursively and building the paths as it goes.
 */
#include "sequencer/reflection_tools.h"

#include <map>
#include <unordered_map>

#include "engine/log.h"
#include "sequencer/framework_types.h"

namespace Ostrel::ActionSequencer {
namespace {

using engine::Box;
using engine::MemberInfo;
using engine::MemberRef;
using engine::TypeInfo;

struct ReflectionState {
  std::vector<const engine::ModuleInfo*> loadedAssemblies;
  bool loaded = false;
  std::unordered_map<std::string, const TypeInfo*> typeMap;  // hits only
  // Node-based, so a stored array never moves as the map grows.
  std::map<const TypeInfo*, std::vector<const TypeInfo*>> subTypesMap;
};

ReflectionState& State() {
  // A function-local static is built at the first call, so code that runs during static
  // initialisation elsewhere can use it as well.
  static ReflectionState state;
  return state;
}

// The modules at first use, never refreshed; the framework module is registered first.
const std::vector<const engine::ModuleInfo*>& loadedAssemblies() {
  ReflectionState& state = State();
  if (!state.loaded) {
    FrameworkModule();
    state.loadedAssemblies = engine::TypeRegistry::Modules();
    // Set last, so that an exception from the calls above leaves the list to be fetched again at
    // the next use.
    state.loaded = true;
  }
  return state.loadedAssemblies;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Blank text has to leave here: npos as a start position would make substr throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The registry's own look-up: the exact full name in the core and framework modules, or
// "Full.Name, Module" (further comma parts, such as a version, are ignored) in that module.
const TypeInfo* PlatformGetType(std::string_view typeName) {
  // For "A.B, M, x" the module name is cut at the second comma and trimmed to "M", and "A.B" is
  // looked up there. An unknown module gives nullptr at once, without trying the core or framework
  // module.
  const auto comma = typeName.find(',');
  if (comma != std::string_view::npos) {
    std::string_view moduleName = typeName.substr(comma + 1);
    moduleName = Trim(moduleName.substr(0, moduleName.find(',')));
    const engine::ModuleInfo* module = engine::TypeRegistry::FindModule(moduleName);
    return module == nullptr ? nullptr : module->FindType(Trim(typeName.substr(0, comma)));
  }
  if (const TypeInfo* type = engine::TypeRegistry::CoreModule().FindType(typeName)) return type;
  return FrameworkModule().FindType(typeName);
}

std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    const auto dot = path.find('.', start);
    // For the last segment dot is npos, so the count is huge and substr stops at the end of the
    // text. "a.b" gives "a" and "b"; an empty path gives one empty segment, and "a..b" has an
    // empty one in the middle.
    segments.push_back(path.substr(start, dot - start));
    if (dot == std::string_view::npos) return segments;
    start = dot + 1;
  }
}

}  // namespace

const TypeInfo* ReflectionTools::GetType(std::string_view typeName) {
  ReflectionState& state = State();
  const std::string name(typeName);
  // The key is the text as requested, so a full name and a simple name for the same type take
  // separate entries.
  if (const auto it = state.typeMap.find(name); it != state.typeMap.end()) return it->second;

  const TypeInfo* found = nullptr;
  try {
    // A TypeLoadError counts as a miss here, and the search goes on to the loaded modules.
    found = PlatformGetType(typeName);
  } catch (const engine::TypeLoadError&) {
  }
  for (const engine::ModuleInfo* module : loadedAssemblies()) {
    if (found != nullptr) break;
    try {
      found = module->FindType(typeName);
    } catch (const std::exception&) {
    }
  }
  if (found == nullptr) {
    // Simple names need not be unique across namespaces, so this scan runs only after each exact
    // look-up has failed, and the order of modules decides between equal names.
    for (const TypeInfo* type : GetAllTypes()) {
      if (type->Name() == typeName) {
        found = type;
        break;
      }
    }
  }
  if (found == nullptr) {
    engine::Debug::LogError("Requested Type with name '" + name + "', could not be loaded");
    return nullptr;
  }
  state.typeMap.emplace(name, found);
  return found;
}

std::vector<const TypeInfo*> ReflectionTools::RTGetExportedTypes(const engine::ModuleInfo& module) {
  return module.ExportedTypes();
}

std::vector<const TypeInfo*> ReflectionTools::GetAllTypes() {
  std::vector<const TypeInfo*> types;
  for (const engine::ModuleInfo* module : loadedAssemblies()) {
    try {
      // The module's list is fetched whole before anything is appended, so a module that raises
      // while listing its types adds none of them.
      const auto exported = RTGetExportedTypes(*module);
      types.insert(types.end(), exported.begin(), exported.end());
    } catch (const std::exception&) {
    }
  }
  return types;
}

const std::vector<const TypeInfo*>& ReflectionTools::GetImplementationsOf(const TypeInfo& type) {
  auto& subTypesMap = State().subTypesMap;
  if (const auto it = subTypesMap.find(&type); it != subTypesMap.end()) return it->second;
  std::vector<const TypeInfo*> implementations;
  for (const engine::ModuleInfo* module : loadedAssemblies()) {
    try {
      for (const TypeInfo* t : RTGetExportedTypes(*module))
        if (type.IsAssignableFrom(*t) && !t->IsAbstract()) implementations.push_back(t);
    } catch (const std::exception&) {
    }
  }
  // An empty result is stored too, so a type without implementations is searched for only once.
  // Since the module list is fixed after first use, the stored answer does not go stale when a
  // module is registered later.
  return subTypesMap.emplace(&type, std::move(implementations)).first->second;
}

std::string ReflectionTools::FriendlyName(const TypeInfo* type) {
  if (type == nullptr) return "NULL";
  if (type == engine::TypeRegistry::Find<float>()) return "Float";
  if (type == engine::TypeRegistry::Find<std::int32_t>()) return "Integer";
  return std::string(type->Name());
}

// The accessors come through the public-only helpers below, so a property whose only static
// accessors are non-public yields false.
bool ReflectionTools::RTIsStatic(const engine::PropertyInfo& propertyInfo) {
  const auto* getter = RTGetGetMethod(propertyInfo);
  const auto* setter = RTGetSetMethod(propertyInfo);
  return (propertyInfo.CanRead() && getter != nullptr && getter->IsStatic()) ||
         (propertyInfo.CanWrite() && setter != nullptr && setter->IsStatic());
}

// A missing getter and a non-public one both give nullptr; a caller that must tell them apart has
// to ask the PropertyInfo itself.
const engine::MethodInfo* ReflectionTools::RTGetGetMethod(const engine::PropertyInfo& prop) {
  const auto* getter = prop.GetMethod();
  return getter != nullptr && getter->IsPublic() ? getter : nullptr;
}

const engine::MethodInfo* ReflectionTools::RTGetSetMethod(const engine::PropertyInfo& prop) {
  const auto* setter = prop.SetMethod();
  return setter != nullptr && setter->IsPublic() ? setter : nullptr;
}

// Serves both checks in RTCreateDelegate, the one on parameter and result types and the one on the
// instance, which is why the message names signature and target together.
void ReflectionTools::ThrowSignatureMismatch(const engine::MethodInfo& method) {
  throw std::invalid_argument("Cannot bind to the target method '" + method.DeclaringType().FullName() + "." +
                              method.Name() +
                              "' because its signature or target is not compatible with that of the delegate type.");
}

std::vector<MemberRef> ReflectionTools::RTGetFieldsAndProps(const TypeInfo& type) {
  std::vector<MemberRef> members;
  for (const auto& f : RTGetFields(type)) members.push_back(f);
  for (const auto& p : RTGetProperties(type)) members.push_back(p);
  return members;
}

MemberRef ReflectionTools::RTGetFieldOrProp(const TypeInfo& type, std::string_view name) {
  // A field hides a property of the same name. The property look-up, which can raise
  // AmbiguousMatchError, runs only when there is no such field.
  if (auto field = RTGetField(type, name)) return field;
  if (auto property = RTGetProperty(type, name)) return property;
  return {};
}

Box ReflectionTools::RTGetFieldOrPropValue(MemberRef member, const Box& instance, int index) {
  if (!member) return {};
  // The member's dynamic class decides how it is read. The index matters to properties only; for a
  // field it is ignored.
  if (const auto* field = dynamic_cast<const engine::FieldInfo*>(member.info)) return field->GetValue(instance);
  if (const auto* property = dynamic_cast<const engine::PropertyInfo*>(member.info))
    return property->GetValue(instance, index);
  return {};
}

void ReflectionTools::RTSetFieldOrPropValue(MemberRef member, const Box& instance, const Box& value, int index) {
  if (!member) return;
  if (const auto* field = dynamic_cast<const engine::FieldInfo*>(member.info)) return field->SetValue(instance, value);
  if (const auto* property = dynamic_cast<const engine::PropertyInfo*>(member.info))
    property->SetValue(instance, value, index);
}

const TypeInfo* ReflectionTools::RTGetFieldOrPropType(MemberRef member) {
  if (!member) return nullptr;
  if (const auto* field = dynamic_cast<const engine::FieldInfo*>(member.info)) return field->FieldType();
  if (const auto* property = dynamic_cast<const engine::PropertyInfo*>(member.info)) return property->PropertyType();
  return nullptr;
}

MemberRef ReflectionTools::GetRelativeMember(const TypeInfo* type, std::string_view path) {
  if (type == nullptr || path.empty()) return {};
  MemberRef member;
  for (std::string_view segment : Split(path)) {
    // Reached with nullptr only after a member whose type is not registered. Such a member may
    // still end the path, because its type is needed only when another segment follows.
    if (type == nullptr) return {};
    member = RTGetFieldOrProp(*type, segment);
    if (!member) return {};
    type = RTGetFieldOrPropType(member);
  }
  return member;
}

MemberRef ReflectionTools::GetRelativeMember(const Box& root, std::string_view path) {
  if (root.IsNull() || path.empty()) return {};
  // Only the root contributes its run-time type. From there on declared types are followed, so a
  // member that exists just in a derived class of an intermediate value is not found, whereas
  // GetRelativeMemberParent does find it.
  return GetRelativeMember(root.Type(), path);
}

Box ReflectionTools::GetRelativeMemberParent(const Box& root, std::string_view path) {
  Box current = root;
  for (;;) {
    // Checked on each round: a null value midway, or a path that ends in a dot, gives the null
    // box.
    if (current.IsNull() || path.empty()) return {};
    const auto dot = path.find('.');
    // The last segment is not looked up, so a non-null result does not prove that the member
    // exists. For "a.b.c" the loop reads a, then b, and returns the value of b.
    if (dot == std::string_view::npos) return current;
    const MemberRef member = RTGetFieldOrProp(*current.Type(), path.substr(0, dot));
    if (!member) return {};
    current = RTGetFieldOrPropValue(member, current);
    path = path.substr(dot + 1);
  }
}

std::string ReflectionTools::GetMemberPath(std::string_view expressionText) {
  // Text without a dot gives an empty path, for which GetRelativeMember returns nothing.
  const auto dot = expressionText.find('.');
  return std::string(dot == std::string_view::npos ? std::string_view() : expressionText.substr(dot + 1));
}

std::vector<std::string> ReflectionTools::GetMemberPaths(const TypeInfo& type, const TypePredicate& shouldInclude,
                                                         const TypePredicate& shouldContinue,
                                                         const std::string& currentPath,
                                                         std::vector<const TypeInfo*>* recursionCheck) {
  std::vector<std::string> result;
  std::vector<const TypeInfo*> visited;
  // The outermost call supplies its own list, and nested calls receive the same pointer, which is
  // what makes the visited types common to the whole walk.
  if (recursionCheck == nullptr) recursionCheck = &visited;
  for (const TypeInfo* seen : *recursionCheck)
    if (seen == &type) return result;
  // Recorded before the members are visited, so a type that refers back to itself, directly or
  // through others, ends the recursion instead of looping. Entries are not removed on the way out.
  recursionCheck->push_back(&type);

  const auto descend = [&](const std::string& name, const TypeInfo* memberType) {
    if (memberType == nullptr)
      throw std::invalid_argument("The member '" + currentPath + name + "' has no registered type to descend into.");
    // The prefix grows by one name and a dot per level: descending into "stats" passes "stats.",
    // and a member "speed" there is recorded as "stats.speed".
    const auto nested = GetMemberPaths(*memberType, shouldInclude, shouldContinue, currentPath + name + ".",
                                       recursionCheck);
    result.insert(result.end(), nested.begin(), nested.end());
  };
  constexpr auto kPublicInstance = engine::BindingFlags::Public | engine::BindingFlags::Instance;
  for (const auto& p : type.GetProperties(kPublicInstance)) {
    const TypeInfo* propertyType = p->PropertyType();
    // A read-only property is not listed even when its type is included, but it can still be
    // descended into. A listed member is not expanded, because the two branches exclude each
    // other.
    if (p->CanRead() && p->CanWrite() && shouldInclude(propertyType))
      result.push_back(currentPath + p->Name());
    else if (p->CanRead() && shouldContinue(propertyType))
      descend(p->Name(), propertyType);
  }
  for (const auto& f : type.GetFields(kPublicInstance)) {
    const TypeInfo* fieldType = f->FieldType();
    if (shouldInclude(fieldType))
      result.push_back(currentPath + f->Name());
    else if (shouldContinue(fieldType))
      descend(f->Name(), fieldType);
  }
  return result;
}

}  // namespace Ostrel::ActionSequencer
