// The browser's scripting interface. Identifiers live as long as the process (a plug-in may
// keep them between instances); objects are counted from their creation, freed through their
// class when the count falls to zero, and every live one is known, so that the browser can say
// at shutdown what was never released.
#include "browser/script_runtime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace script_runtime {
namespace {

// One interned name or number. isString says which of the two fields counts; the other stays empty
// or 0. An NPIdentifier handed to a plug-in is the address of one of these.
struct Identifier {
    bool isString;
    std::string name;
    int32_t number;
};

// The table owns its identifiers through unique_ptr, so growing it moves the owning pointers and
// not the identifiers themselves. Addresses already handed out stay good, provided no entry is
// ever erased.
std::unordered_map<std::string, std::unique_ptr<Identifier>>& StringIds()
{
    static std::unordered_map<std::string, std::unique_ptr<Identifier>> ids;
    return ids;
}

// Numbers have a table of their own, so the number 5 and the string "5" are two different
// identifiers.
std::unordered_map<int32_t, std::unique_ptr<Identifier>>& NumberIds()
{
    static std::unordered_map<int32_t, std::unique_ptr<Identifier>> ids;
    return ids;
}

// The addresses of objects created and not yet freed. A pointer is looked up by its value alone,
// so a stale one can be asked about without reading the memory behind it.
std::unordered_set<NPObject*>& Live()
{
    static std::unordered_set<NPObject*> live;
    return live;
}

// Grows for a Retain of an object that is not live as well as for a Release of one; null counts
// for neither.
size_t gBadReleases = 0;

// The same number gives the same pointer each time, which lets identifiers be compared by address.
NPIdentifier NumberIdentifier(int32_t number)
{
    auto& ids = NumberIds();
    auto found = ids.find(number);
    if (found != ids.end()) return found->second.get();
    auto* id = new Identifier{false, {}, number};
    ids.emplace(number, std::unique_ptr<Identifier>(id));
    return id;
}

// Each name goes through StringIdentifier, so a null name leaves a null identifier in its place
// and a repeated name gives the same pointer twice. A count of 0 or less writes nothing.
void GetStringIdentifiers(const char** names, int32_t count, NPIdentifier* identifiers)
{
    if (names == nullptr || identifiers == nullptr) return;
    for (int32_t i = 0; i < count; i++) identifiers[i] = StringIdentifier(names[i]);
}

// Null is neither string nor number and gives false. Any other pointer is read as an Identifier,
// so it must have come from the two tables.
bool IdentifierIsString(NPIdentifier identifier)
{
    return identifier != nullptr && static_cast<Identifier*>(identifier)->isString;
}

// The name in the browser's allocator, which the caller frees; null for a number.
char* UTF8FromIdentifier(NPIdentifier identifier)
{
    if (!IdentifierIsString(identifier)) return nullptr;
    const std::string& name = static_cast<Identifier*>(identifier)->name;
    // One byte more than the name, for the closing zero that c_str() supplies and the copy takes
    // along.
    auto* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

// A string or null gives INT32_MIN. An identifier made from that very number reads the same, so
// IdentifierIsString is what tells the cases apart.
int32_t IntFromIdentifier(NPIdentifier identifier)
{
    return identifier != nullptr && !IdentifierIsString(identifier) ? static_cast<Identifier*>(identifier)->number
                                                                      : INT32_MIN;
}

// The calls below ask this before they touch _class, so a freed object makes them fail instead of
// being read.
bool Alive(NPObject* object) { return object != nullptr && Live().count(object) != 0; }

bool InvokeDefault(NPP npp, NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result)
{
    // Set before the checks, so that a refused call still leaves a variant which ReleaseVariant
    // can take without freeing stray memory.
    if (result != nullptr) result->type = NPVariantType_Void;
    if (!Alive(object) || object->_class->invokeDefault == nullptr) return false;
    (void)npp;
    return object->_class->invokeDefault(object, args, count, result);
}

bool Construct(NPP, NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result)
{
    if (result != nullptr) result->type = NPVariantType_Void;
    if (!Alive(object) || object->_class->structVersion < 2 || object->_class->construct == nullptr) return false;
    return object->_class->construct(object, args, count, result);
}

bool Enumerate(NPP, NPObject* object, NPIdentifier** identifiers, uint32_t* count)
{
    // The version is tested before the field is read: enumerate joined the class structure in
    // version 2, and an older class may end before it.
    if (!Alive(object) || object->_class->structVersion < 2 || object->_class->enumerate == nullptr) return false;
    return object->_class->enumerate(object, identifiers, count);
}

// This browser evaluates no text for the plug-in: its scripts are the page's.
bool Evaluate(NPP, NPObject*, NPString*, NPVariant* result)
{
    if (result != nullptr) result->type = NPVariantType_Void;
    return false;
}

void SetException(NPObject*, const char* message)
{
    // The message is only printed. Nothing is kept or thrown, so the call that raised it runs on
    // and its own return value decides the outcome.
    std::fprintf(stderr, "[script] the plug-in raised: %s\n", message != nullptr ? message : "");
}

void PushPopups(NPP, NPBool) {}
void PopPopups(NPP) {}

// Uses malloc because the text ends up in a variant, and ReleaseVariant gives it back with free.
char* CopyText(const std::string& text)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The window and its navigator, each an object header followed by what it tells.
struct InfoObject {
    // Must stay the first member: the same address is used as NPObject* and cast back to
    // InfoObject*.
    NPObject header;
    // Borrowed and never freed here. A window passes the same pointer to its navigators, so it
    // must outlive all of them.
    const WindowInfo* info;
};

bool IsName(NPIdentifier identifier, const char* name)
{
    return IdentifierIsString(identifier) && static_cast<Identifier*>(identifier)->name == name;
}

// The copy is made first, so a failed allocation leaves the result as it was. The length leaves
// out the closing zero: "en" takes three bytes and is given as 2.
bool SetText(NPVariant* result, const std::string& text)
{
    char* copy = CopyText(text);
    if (copy == nullptr) return false;
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8characters = copy;
    result->value.stringValue.UTF8length = uint32_t(text.size());
    return true;
}

// Allocates the full InfoObject, as the plain allocation in CreateObject has room for the header
// alone. Zeroed memory keeps info null until the creator sets it.
NPObject* AllocateInfo(NPP, NPClass*) { return static_cast<NPObject*>(std::calloc(1, sizeof(InfoObject))); }
void DeallocateInfo(NPObject* object) { std::free(object); }
const WindowInfo* InfoOf(NPObject* object) { return reinterpret_cast<InfoObject*>(object)->info; }

// The names here must match those NavigatorGet answers.
bool NavigatorHas(NPObject*, NPIdentifier name) { return IsName(name, "language") || IsName(name, "userAgent"); }
bool NavigatorGet(NPObject* object, NPIdentifier name, NPVariant* result)
{
    const WindowInfo* info = InfoOf(object);
    if (info == nullptr || result == nullptr) return false;
    if (IsName(name, "language")) return SetText(result, info->language);
    if (IsName(name, "userAgent")) return SetText(result, info->userAgent);
    return false;
}
bool NoMethod(NPObject*, NPIdentifier) { return false; }

// The null entries are refused by the wrappers: with no setProperty, for one, SetProperty returns
// false and the navigator cannot be written to.
NPClass gNavigatorClass = {3,       AllocateInfo, DeallocateInfo, nullptr, NoMethod, nullptr, nullptr,
                           NavigatorHas, NavigatorGet, nullptr,   nullptr,  nullptr,  nullptr};

bool WindowHasMethod(NPObject*, NPIdentifier name) { return IsName(name, "open"); }
bool WindowHas(NPObject*, NPIdentifier name) { return IsName(name, "navigator"); }
bool WindowGet(NPObject* object, NPIdentifier name, NPVariant* result)
{
    if (result == nullptr || !IsName(name, "navigator")) return false;
    // Each read makes a new navigator with a count of 1, and that reference passes to the result.
    // Two reads give two objects, both live until their variants are released.
    NPObject* navigator = CreateObject(nullptr, &gNavigatorClass);
    if (navigator == nullptr) return false;
    // The navigator holds the info and no reference to the window, so it can outlast the window.
    reinterpret_cast<InfoObject*>(navigator)->info = InfoOf(object);
    result->type = NPVariantType_Object;
    result->value.objectValue = navigator;
    return true;
}

// Goes by the stored length, since an NPString need not end in a zero. Anything but a string gives
// empty text.
std::string VariantText(const NPVariant& v)
{
    return v.type == NPVariantType_String && v.value.stringValue.UTF8characters != nullptr
               ? std::string(v.value.stringValue.UTF8characters, v.value.stringValue.UTF8length)
               : std::string();
}

// Missing or non-string arguments become empty text: open("a.html") calls the handler with
// "a.html" and "". The call succeeds with a null result even when no handler is set, so the script
// gets no handle to a new window.
bool WindowInvoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result)
{
    if (!IsName(name, "open")) return false;
    const WindowInfo* info = InfoOf(object);
    const std::string url = count > 0 && args != nullptr ? VariantText(args[0]) : "";
    const std::string target = count > 1 && args != nullptr ? VariantText(args[1]) : "";
    if (info != nullptr && info->open) info->open(url, target);
    if (result != nullptr) result->type = NPVariantType_Null;
    return true;
}

NPClass gWindowClass = {3,         AllocateInfo, DeallocateInfo, nullptr, WindowHasMethod, WindowInvoke, nullptr,
                        WindowHas, WindowGet,    nullptr,        nullptr, nullptr,         nullptr};
}  // namespace

NPIdentifier StringIdentifier(const char* name)
{
    // Checked before the lookup, which builds a std::string from the name and may not be given
    // null.
    if (name == nullptr) return nullptr;
    auto& ids = StringIds();
    auto found = ids.find(name);
    if (found != ids.end()) return found->second.get();
    auto* id = new Identifier{true, name, 0};
    ids.emplace(name, std::unique_ptr<Identifier>(id));
    return id;
}

std::string IdentifierName(NPIdentifier identifier)
{
    return IdentifierIsString(identifier) ? static_cast<Identifier*>(identifier)->name : std::string();
}

// Points into the identifier's own string, so the caller must not free it, unlike the copy from
// UTF8FromIdentifier.
const char* IdentifierText(NPIdentifier identifier)
{
    return IdentifierIsString(identifier) ? static_cast<Identifier*>(identifier)->name.c_str() : "";
}

NPObject* CreateObject(NPP npp, NPClass* aClass)
{
    if (aClass == nullptr) return nullptr;
    NPObject* object = aClass->allocate != nullptr ? aClass->allocate(npp, aClass)
                                                    : static_cast<NPObject*>(std::calloc(1, sizeof(NPObject)));
    if (object == nullptr) return nullptr;
    // The header is filled in after allocate returns, so whatever the class wrote to these two
    // fields is replaced. The caller owns the first reference.
    object->_class = aClass;
    object->referenceCount = 1;
    Live().insert(object);
    return object;
}

// Hands back the pointer it was given, even when the object is not live and no reference was
// added.
NPObject* Retain(NPObject* object)
{
    if (!Alive(object)) {
        if (object != nullptr) gBadReleases++;
        return object;
    }
    object->referenceCount++;
    return object;
}

void Release(NPObject* object)
{
    if (object == nullptr) return;
    // An object already freed is never touched: its memory may be another's now.
    if (!Alive(object) || object->referenceCount == 0) {
        gBadReleases++;
        return;
    }
    if (--object->referenceCount > 0) return;
    // Taken out before deallocate runs, so a Release of the same object from inside it is counted
    // as bad instead of freeing it twice.
    Live().erase(object);
    NPClass* aClass = object->_class;
    // Plain free matches the calloc in CreateObject. A class with its own allocate and no
    // deallocate must therefore allocate with malloc or calloc.
    if (aClass != nullptr && aClass->deallocate != nullptr) aClass->deallocate(object);
    else std::free(object);
}

// Frees what the variant holds, not the variant. It is left void, so a second call on it does
// nothing.
void ReleaseVariant(NPVariant* variant)
{
    if (variant == nullptr) return;
    if (variant->type == NPVariantType_String) std::free(const_cast<char*>(variant->value.stringValue.UTF8characters));
    else if (variant->type == NPVariantType_Object) Release(variant->value.objectValue);
    variant->type = NPVariantType_Void;
    variant->value.objectValue = nullptr;
}

// Does not ask hasMethod first; an unknown name is left to the class's invoke to refuse, as
// WindowInvoke does.
bool Invoke(NPP, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result)
{
    if (result != nullptr) result->type = NPVariantType_Void;
    if (!Alive(object) || object->_class->invoke == nullptr) return false;
    return object->_class->invoke(object, name, args, count, result);
}

bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result)
{
    if (result != nullptr) result->type = NPVariantType_Void;
    if (!Alive(object) || object->_class->getProperty == nullptr) return false;
    return object->_class->getProperty(object, name, result);
}

bool SetProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value)
{
    if (!Alive(object) || object->_class->setProperty == nullptr) return false;
    return object->_class->setProperty(object, name, value);
}

bool RemoveProperty(NPP, NPObject* object, NPIdentifier name)
{
    if (!Alive(object) || object->_class->removeProperty == nullptr) return false;
    return object->_class->removeProperty(object, name);
}

bool HasProperty(NPP, NPObject* object, NPIdentifier name)
{
    return Alive(object) && object->_class->hasProperty != nullptr && object->_class->hasProperty(object, name);
}

bool HasMethod(NPP, NPObject* object, NPIdentifier name)
{
    return Alive(object) && object->_class->hasMethod != nullptr && object->_class->hasMethod(object, name);
}

size_t LiveObjects() { return Live().size(); }
size_t BadReleases() { return gBadReleases; }

// The caller owns one reference and gives it up with Release. The info is kept by pointer, not
// copied.
NPObject* CreateWindowObject(const WindowInfo* info)
{
    NPObject* window = CreateObject(nullptr, &gWindowClass);
    if (window != nullptr) reinterpret_cast<InfoObject*>(window)->info = info;
    return window;
}

// Sets only the entries named here and leaves the rest of the table as the caller had it. The
// plug-in calls through these pointers, so each function's signature must keep to the type of its
// entry.
void Fill(NPNetscapeFuncs* f)
{
    f->getstringidentifier = StringIdentifier;
    f->getstringidentifiers = GetStringIdentifiers;
    f->getintidentifier = NumberIdentifier;
    f->identifierisstring = IdentifierIsString;
    f->utf8fromidentifier = UTF8FromIdentifier;
    f->intfromidentifier = IntFromIdentifier;
    f->createobject = CreateObject;
    f->retainobject = Retain;
    f->releaseobject = Release;
    f->invoke = Invoke;
    f->invokeDefault = InvokeDefault;
    f->evaluate = Evaluate;
    f->getproperty = GetProperty;
    f->setproperty = SetProperty;
    f->removeproperty = RemoveProperty;
    f->hasproperty = HasProperty;
    f->hasmethod = HasMethod;
    f->releasevariantvalue = ReleaseVariant;
    f->setexception = SetException;
    f->pushpopupsenabledstate = PushPopups;
    f->poppopupsenabledstate = PopPopups;
    f->enumerate = Enumerate;
    f->construct = Construct;
}

}  // namespace script_runtime
