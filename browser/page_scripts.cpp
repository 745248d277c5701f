// Page scripts on MuJS. The interpreter gives no hook to stop a running script, so the budget
// is kept by a processor-time timer of this thread whose signal leaves the interpreter with a
// jump: the interpreter is then abandoned as it stands (never called again), the memory it had
// is given back from this side's own list of its blocks, and the objects it held are released
// from this side's own list. The signal jumps only while the interpreter itself runs: while this
// file's code or the C library runs (an allocation, a call to an object, a log, a conversion
// of a date) it is put off to the timer's next tick. None of this file's code that runs under the interpreter keeps an object with a
// destructor across a call that the interpreter may leave with its own jump (an error).
#include "browser/page_scripts.h"

#include "browser/script_runtime.h"

#include <mujs.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <link.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unordered_set>

namespace {
constexpr const char* kTag = "NPObject";
constexpr int kMaxArguments = 64;
constexpr long kTickNanoseconds = 5 * 1000 * 1000;

// One block of the interpreter's memory, behind a header that links it to the others.
struct alignas(16) Block {
    Block* prev;
    Block* next;
    size_t size;
};

// An object the scripts hold one reference to (`owns` false: the reference is not theirs to
// give back), as an instance's object or a method read from one.
struct Holding {
    NPP npp;
    NPObject* object;
    NPIdentifier method;  // null unless it is a method
    bool owns;
};

struct PageTimer {
    int id;
    uint64_t due;
    uint64_t interval;
    bool repeat;
    bool alive;
    std::string ref;  // the callback in the interpreter's registry
};
}  // namespace

struct PageScripts::State {
    PageScriptHost host;
    std::vector<PageScriptEmbed> embeds;
    js_State* J = nullptr;
    Block blocks = {&blocks, &blocks, 0};
    size_t bytes = 0;
    std::unordered_set<Holding*> holdings;
    std::vector<PageTimer> timers;
    int nextTimer = 1;
    uint64_t now = 0;
    bool stopped = false;
    bool full = false;  // a timer was refused: said once
    double secondsLeft = 1.0;
    timer_t cpuTimer = {};
    bool hasTimer = false;
    sigjmp_buf jump;
    volatile sig_atomic_t inHost = 0;
    volatile sig_atomic_t armed = 0;
    volatile sig_atomic_t expired = 0;

    void Log(const char* kind, const std::string& text)
    {
        if (host.log) host.log(kind, text);
    }
};

namespace {
using State = PageScripts::State;
State* volatile gRunning = nullptr;
int gSignal = 0;

// MuJS's js_try for C++, whose setjmp takes the buffer's own type.
#define JsTry(J) setjmp(static_cast<std::jmp_buf*>(js_savetry(J))[0])

// This side's code runs: the budget's signal waits for the interpreter.
void Enter(State* s) { s->inHost = s->inHost + 1; }
void Leave(State* s) { s->inHost = s->inHost - 1; }

State* StateOf(js_State* J) { return static_cast<State*>(js_getcontext(J)); }

// Where the signal may leave from: the interpreter's own code, and the C and maths libraries'
// code it calls for its strings and numbers (a script working on long texts spends nearly all its
// time in them). Those calls take no lock and hold nothing of their own; the two that do are kept
// from the budget's reach: the local time's conversion, which the interpreter makes once for the
// process and which runs before the first budget (a lock left taken there would stop the next
// conversion for ever), and the library's sort, which the scripts' own sort replaces (its buffer
// would be lost).
struct CodeRange {
    uintptr_t start = 0;
    uintptr_t end = 0;
};
CodeRange gLeavable[3];

struct CodeProbe {
    uintptr_t address;
    CodeRange* range;
};

int FindCode(dl_phdr_info* info, size_t, void* data)
{
    auto* probe = static_cast<CodeProbe*>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (probe->address >= start && probe->address < start + segment.p_memsz) {
            *probe->range = {start, start + segment.p_memsz};
            return 1;
        }
    }
    return 0;
}

bool Leavable(void* context)
{
#if defined(__x86_64__)
    const auto pc = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    const auto pc = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    const uintptr_t pc = gLeavable[0].start;
    (void)context;
#endif
    for (const CodeRange& r : gLeavable)
        if (pc >= r.start && pc < r.end) return true;
    return false;
}

void OnBudget(int, siginfo_t*, void* context)
{
    State* s = gRunning;
    if (s == nullptr || !s->armed) return;
    s->expired = 1;
    // This side's code, or the C library's: the next tick finds the interpreter itself.
    if (s->inHost != 0 || !Leavable(context)) return;
    s->armed = 0;
    siglongjmp(s->jump, 1);
}

void* Allocate(void* context, void* pointer, int size)
{
    auto* s = static_cast<State*>(context);
    Enter(s);
    void* result = nullptr;
    Block* old = pointer != nullptr ? static_cast<Block*>(pointer) - 1 : nullptr;
    if (old != nullptr) {
        old->prev->next = old->next;
        old->next->prev = old->prev;
        s->bytes -= old->size;
    }
    if (size <= 0) {
        std::free(old);
    } else if (s->bytes + size_t(size) > s->host.budgetBytes) {
        result = nullptr;  // the interpreter says it is out of memory
    } else if (auto* block = static_cast<Block*>(std::realloc(old, sizeof(Block) + size_t(size)))) {
        old = block;
        old->size = size_t(size);
        result = block + 1;
    }
    if (old != nullptr && size > 0) {  // relinked: the new block, or the old one kept on a failure
        old->next = s->blocks.next;
        old->prev = &s->blocks;
        s->blocks.next->prev = old;
        s->blocks.next = old;
        s->bytes += old->size;
    }
    Leave(s);
    return result;
}

void FreeBlocks(State* s)
{
    for (Block* b = s->blocks.next; b != &s->blocks;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
    s->blocks.next = s->blocks.prev = &s->blocks;
    s->bytes = 0;
}

Holding* NewHolding(State* s, NPP npp, NPObject* object, NPIdentifier method, bool owns)
{
    Enter(s);
    auto* h = new Holding{npp, object, method, owns};
    s->holdings.insert(h);
    Leave(s);
    return h;
}

void DropHolding(State* s, Holding* h)
{
    Enter(s);
    if (s->holdings.erase(h) != 0) {
        if (h->owns) script_runtime::Release(h->object);
        delete h;
    }
    Leave(s);
}

void FinalizeHolding(js_State* J, void* p) { DropHolding(StateOf(J), static_cast<Holding*>(p)); }

// The value at `index` as a variant for a call, without a copy: its text stays on the stack for
// the call's time. A script's own objects and functions are given as void.
void ToVariant(js_State* J, int index, NPVariant* v)
{
    *v = {};
    v->type = NPVariantType_Void;
    if (js_isnull(J, index)) {
        v->type = NPVariantType_Null;
    } else if (js_isboolean(J, index)) {
        v->type = NPVariantType_Bool;
        v->value.boolValue = js_toboolean(J, index) != 0;
    } else if (js_isnumber(J, index)) {
        const double x = js_tonumber(J, index);
        if (x == double(int32_t(x)) && x >= INT32_MIN && x <= INT32_MAX && !(x == 0 && std::signbit(x))) {
            v->type = NPVariantType_Int32;
            v->value.intValue = int32_t(x);
        } else {
            v->type = NPVariantType_Double;
            v->value.doubleValue = x;
        }
    } else if (js_isstring(J, index)) {
        const char* text = js_tostring(J, index);
        v->type = NPVariantType_String;
        v->value.stringValue.UTF8characters = text;
        v->value.stringValue.UTF8length = uint32_t(std::strlen(text));
    } else if (js_isuserdata(J, index, kTag)) {
        auto* h = static_cast<Holding*>(js_touserdata(J, index, kTag));
        if (h != nullptr && h->method == nullptr) {
            v->type = NPVariantType_Object;
            v->value.objectValue = h->object;
        }
    }
}

int Has(js_State* J, void* p, const char* name);
int Put(js_State* J, void* p, const char* name);
int Delete(js_State* J, void* p, const char* name);
void CallMethod(js_State* J);

// The interpreter takes a user object's prototype from the stack: one for them all.
void PushObject(js_State* J, Holding* h)
{
    js_getregistry(J, "objectPrototype");
    js_newuserdatax(J, kTag, h, Has, Put, Delete, FinalizeHolding);
}

// Pushes what a call gave and gives the variant back (its reference, for an object, passes to
// the scripts' holding of it).
void PushVariant(js_State* J, NPP npp, NPVariant* v)
{
    State* s = StateOf(J);
    switch (v->type) {
    case NPVariantType_Null: js_pushnull(J); break;
    case NPVariantType_Bool: js_pushboolean(J, v->value.boolValue ? 1 : 0); break;
    case NPVariantType_Int32: js_pushnumber(J, v->value.intValue); break;
    case NPVariantType_Double: js_pushnumber(J, v->value.doubleValue); break;
    case NPVariantType_String: {
        if (JsTry(J)) {
            Enter(s);
            script_runtime::ReleaseVariant(v);
            Leave(s);
            js_throw(J);
        }
        const NPString& text = v->value.stringValue;
        js_pushlstring(J, text.UTF8characters != nullptr ? text.UTF8characters : "",
                       int(std::min<uint32_t>(text.UTF8length, 1u << 30)));
        js_endtry(J);
        Enter(s);
        script_runtime::ReleaseVariant(v);
        Leave(s);
        break;
    }
    case NPVariantType_Object:
        if (v->value.objectValue != nullptr) {
            Holding* h = NewHolding(s, npp, v->value.objectValue, nullptr, true);
            v->type = NPVariantType_Void;
            PushObject(J, h);
        } else {
            js_pushnull(J);
        }
        break;
    default: js_pushundefined(J); break;
    }
}

// A read of a property of an instance's object: a method gives a function that invokes it, a
// property its value. 0 lets the interpreter look among the object's own script properties.
int Has(js_State* J, void* p, const char* name)
{
    State* s = StateOf(J);
    auto* h = static_cast<Holding*>(p);
    NPVariant value = {};
    Holding* method = nullptr;
    int what = 0;
    Enter(s);
    NPIdentifier id = script_runtime::StringIdentifier(name);
    if (script_runtime::HasMethod(h->npp, h->object, id)) {
        method = NewHolding(s, h->npp, script_runtime::Retain(h->object), id, true);
        what = 1;
    } else if (script_runtime::HasProperty(h->npp, h->object, id) &&
               script_runtime::GetProperty(h->npp, h->object, id, &value)) {
        what = 2;
    }
    Leave(s);
    if (what == 1) js_newcfunctionx(J, CallMethod, name, 0, method, FinalizeHolding);
    else if (what == 2) PushVariant(J, h->npp, &value);
    return what != 0;
}

int Put(js_State* J, void* p, const char* name)
{
    State* s = StateOf(J);
    auto* h = static_cast<Holding*>(p);
    NPVariant value;
    ToVariant(J, -1, &value);
    Enter(s);
    NPIdentifier id = script_runtime::StringIdentifier(name);
    const bool taken = script_runtime::HasProperty(h->npp, h->object, id) &&
                       script_runtime::SetProperty(h->npp, h->object, id, &value);
    Leave(s);
    return taken;
}

int Delete(js_State* J, void* p, const char* name)
{
    State* s = StateOf(J);
    auto* h = static_cast<Holding*>(p);
    Enter(s);
    const bool removed = script_runtime::RemoveProperty(h->npp, h->object, script_runtime::StringIdentifier(name));
    Leave(s);
    return removed;
}

void CallMethod(js_State* J)
{
    State* s = StateOf(J);
    auto* m = static_cast<Holding*>(js_currentfunctiondata(J));
    const int count = std::min(js_gettop(J) - 1, kMaxArguments);
    NPVariant args[kMaxArguments];
    for (int i = 0; i < count; i++) ToVariant(J, i + 1, &args[i]);
    NPVariant result = {};
    Enter(s);
    const bool called = m != nullptr && script_runtime::Invoke(m->npp, m->object, m->method, args, uint32_t(count), &result);
    Leave(s);
    if (!called) js_error(J, "%s() failed", m != nullptr ? script_runtime::IdentifierText(m->method) : "");
    PushVariant(J, m->npp, &result);
}

// The texts of the call's arguments, each turned to text by the interpreter (which may run the
// scripts' own toString) before any of this side's code runs.
int TextArguments(js_State* J, const char* texts[], int most)
{
    const int count = std::min(js_gettop(J) - 1, most);
    for (int i = 0; i < count; i++) texts[i] = js_tostring(J, i + 1);
    return count;
}

void ConsoleLog(js_State* J)
{
    const char* texts[kMaxArguments];
    const int count = TextArguments(J, texts, kMaxArguments);
    State* s = StateOf(J);
    Enter(s);
    {
        std::string line;
        for (int i = 0; i < count; i++) (line += i > 0 ? " " : "") += texts[i];
        s->Log("console", line);
    }
    Leave(s);
    js_pushundefined(J);
}

void WindowOpen(js_State* J)
{
    const char* texts[2] = {"", ""};
    TextArguments(J, texts, 2);
    State* s = StateOf(J);
    Enter(s);
    s->Log("open", std::string(texts[0]) + " -> " + texts[1]);
    Leave(s);
    js_pushnull(J);
}

void GetElementById(js_State* J)
{
    const char* id = js_isdefined(J, 1) ? js_tostring(J, 1) : "undefined";
    State* s = StateOf(J);
    int found = -1;
    Enter(s);
    for (size_t i = 0; i < s->embeds.size() && found < 0; i++)
        if (!s->embeds[i].id.empty() && s->embeds[i].id == id) found = int(i);
    Leave(s);
    if (found < 0) {
        js_pushnull(J);
        return;
    }
    js_getregistry(J, "embeds");
    js_getindex(J, -1, found);
    js_rot2pop1(J);
}

void SetTimer(js_State* J, bool repeat)
{
    State* s = StateOf(J);
    if (!js_iscallable(J, 1)) js_typeerror(J, "%s needs a function", repeat ? "setInterval" : "setTimeout");
    double ms = js_isdefined(J, 2) ? js_tonumber(J, 2) : 0;
    if (!(ms >= 0)) ms = 0;
    ms = std::min(ms, 86400e3);
    Enter(s);
    const bool room = s->timers.size() < kMaxPageTimers;
    if (!room && !s->full) s->Log("script", "more than " + std::to_string(kMaxPageTimers) + " timers: a timer refused");
    s->full = s->full || !room;
    Leave(s);
    if (!room) {
        js_pushnumber(J, 0);
        return;
    }
    js_copy(J, 1);
    const char* ref = js_ref(J);
    Enter(s);
    const int id = s->nextTimer++;
    const uint64_t interval = uint64_t(ms * 1000);
    s->timers.push_back({id, s->now + interval, repeat ? std::max<uint64_t>(interval, 1000) : interval, repeat, true, ref});
    Leave(s);
    js_pushnumber(J, id);
}

void SetTimeout(js_State* J) { SetTimer(J, false); }
void SetInterval(js_State* J) { SetTimer(J, true); }

void ClearTimer(js_State* J)
{
    const int id = js_isnumber(J, 1) ? js_toint32(J, 1) : 0;
    State* s = StateOf(J);
    Enter(s);
    for (PageTimer& t : s->timers)
        if (t.id == id) t.alive = false;
    Leave(s);
    js_pushundefined(J);
}

void Report(js_State* J, const char* message)
{
    State* s = StateOf(J);
    Enter(s);
    s->Log("script", message != nullptr ? message : "");
    Leave(s);
}

// An error with nothing to catch it is never let through: every call into the interpreter is
// protected, and one that is not leaves it as the budget does.
void Panic(js_State* J)
{
    State* s = StateOf(J);
    if (s != nullptr && gRunning == s) {
        siglongjmp(s->jump, 2);
    }
    std::fprintf(stderr, "[script] the interpreter failed outside a script\n");
    std::abort();
}

// Logs the error on the top of the stack, and pops it: its text and the place the interpreter
// gives ("page.html:12"), on one line.
void LogError(js_State* J)
{
    State* s = StateOf(J);
    if (JsTry(J)) {
        js_pop(J, 1);
        Enter(s);
        s->Log("script", "an error that cannot be shown as text");
        Leave(s);
        return;
    }
    // The error's text, then where it was raised: the first place of its trace.
    const bool traced = js_iserror(J, -1) && js_hasproperty(J, -1, "stackTrace");
    if (!traced) js_pushundefined(J);
    const char* trace = traced ? js_tostring(J, -1) : "";
    const char* text = js_tostring(J, -2);
    js_endtry(J);
    Enter(s);
    {
        // "\n\tat g (page:4)\n\tat page:5": the first place in a script (not in this side's
        // functions, "native"), what its parentheses hold or the line itself.
        std::string place;
        for (const char* at = std::strstr(trace, "\tat "); at != nullptr && place.empty(); at = std::strstr(at, "\tat ")) {
            at += 4;
            const char* end = std::strchr(at, '\n');
            place.assign(at, end != nullptr ? size_t(end - at) : std::strlen(at));
            const size_t open = place.rfind(" (");
            if (open != std::string::npos && place.back() == ')') place = place.substr(open + 2, place.size() - open - 3);
            if (place == "native") place.clear();
        }
        s->Log("script", place.empty() ? std::string(text) : place + ": " + text);
    }
    Leave(s);
    js_pop(J, 2);
}

struct RunText {
    const char* name;
    const char* text;
    bool ok;
};

void RunBody(State* s, void* arg)
{
    auto* run = static_cast<RunText*>(arg);
    js_State* J = s->J;
    run->ok = false;
    if (js_ploadstring(J, run->name, run->text) != 0) {
        LogError(J);
        return;
    }
    js_pushundefined(J);
    if (js_pcall(J, 0) != 0) {
        LogError(J);
        return;
    }
    js_pop(J, 1);
    run->ok = true;
}

void CallTimerBody(State* s, void* arg)
{
    js_State* J = s->J;
    js_getregistry(J, static_cast<const char*>(arg));
    js_pushundefined(J);
    if (js_pcall(J, 0) != 0) LogError(J);
    else js_pop(J, 1);
}

void SetGlobal(js_State* J, const char* name, js_CFunction f, int length)
{
    js_newcfunction(J, f, name, length);
    js_setglobal(J, name);
}

// The scripts' sort, stable, in the interpreter itself (the library's sort, which the
// interpreter's own calls, keeps a buffer the budget would lose): defined values by the
// comparison (or as texts), then the undefined ones, then the holes.
constexpr const char* kSort = R"(Object.defineProperty(Array.prototype, "sort", {
    writable: true, configurable: true, enumerable: false,
    value: function (compare) {
        if (compare !== undefined && typeof compare !== "function")
            throw new TypeError("the comparison must be a function");
        var a = Object(this), n = a.length >>> 0, values = [], undefineds = 0, i;
        for (i = 0; i < n; i++)
            if (i in a) { if (a[i] === undefined) undefineds++; else values.push(a[i]); }
        var before = compare === undefined
            ? function (x, y) { x = String(x); y = String(y); return x < y ? -1 : x > y ? 1 : 0; }
            : function (x, y) { var c = +compare(x, y); return c === c ? c : 0; };
        for (var width = 1, from = values, to = []; width < from.length; width *= 2, from = [to, to = from][0]) {
            for (var left = 0; left < from.length; left += 2 * width) {
                var middle = Math.min(left + width, from.length), right = Math.min(left + 2 * width, from.length);
                for (var l = left, r = middle, k = left; k < right; k++)
                    to[k] = l < middle && (r >= right || before(from[l], from[r]) <= 0) ? from[l++] : from[r++];
            }
        }
        for (i = 0; i < from.length; i++) a[i] = from[i];
        for (; i < from.length + undefineds; i++) a[i] = undefined;
        for (; i < n; i++) delete a[i];
        return a;
    }
});
// The local time's offset is found once for the process, here, before any budget runs.
new Date(0).getHours();)";

void SetUpBody(State* s, void*)
{
    js_State* J = s->J;
    if (js_ploadstring(J, "setup", kSort) == 0) {
        js_pushundefined(J);
        if (js_pcall(J, 0) != 0) LogError(J);
        else js_pop(J, 1);
    } else {
        LogError(J);
    }
    js_newobject(J);
    js_setregistry(J, "objectPrototype");
    js_pushglobal(J);
    js_setglobal(J, "window");
    js_newobject(J);
    js_newcfunction(J, ConsoleLog, "log", 1);
    js_setproperty(J, -2, "log");
    js_setglobal(J, "console");
    js_newobject(J);
    js_pushstring(J, s->host.language.c_str());
    js_setproperty(J, -2, "language");
    js_pushstring(J, s->host.userAgent.c_str());
    js_setproperty(J, -2, "userAgent");
    js_setglobal(J, "navigator");
    SetGlobal(J, "open", WindowOpen, 2);
    SetGlobal(J, "setTimeout", SetTimeout, 2);
    SetGlobal(J, "setInterval", SetInterval, 2);
    SetGlobal(J, "clearTimeout", ClearTimer, 1);
    SetGlobal(J, "clearInterval", ClearTimer, 1);
    js_newobject(J);
    js_newarray(J);
    for (size_t i = 0; i < s->embeds.size(); i++) {
        const PageScriptEmbed& e = s->embeds[i];
        if (e.object == nullptr) js_pushnull(J);
        else PushObject(J, NewHolding(s, e.npp, e.object, nullptr, e.owned));
        js_setindex(J, -2, int(i));
    }
    js_copy(J, -1);
    js_setregistry(J, "embeds");
    js_setproperty(J, -2, "embeds");
    js_newcfunction(J, GetElementById, "getElementById", 1);
    js_setproperty(J, -2, "getElementById");
    js_setglobal(J, "document");
}

double ThreadSeconds()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SetTimer(State* s, double seconds)
{
    if (!s->hasTimer) return;
    itimerspec when = {};
    if (seconds > 0) {
        when.it_value.tv_sec = time_t(seconds);
        when.it_value.tv_nsec = long((seconds - double(time_t(seconds))) * 1e9);
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        when.it_interval.tv_nsec = kTickNanoseconds;
    }
    timer_settime(s->cpuTimer, 0, &when, nullptr);
}

void Abandon(State* s);

// Runs `body` under the interpreter with what is left of the budget. False when the budget ran
// out (or the interpreter failed): the scripts are stopped.
bool Guarded(State* s, void (*body)(State*, void*), void* arg)
{
    // Never from inside a run (a call of the scripts that comes back to them): the run's jump
    // and budget are its own.
    if (s->stopped || s->J == nullptr || gRunning != nullptr) return false;
    if (s->secondsLeft <= 0) {
        Abandon(s);
        return false;
    }
    const double start = ThreadSeconds();
    gRunning = s;
    s->inHost = 0;
    s->expired = 0;
    const int jumped = sigsetjmp(s->jump, 1);
    if (jumped == 0) {
        SetTimer(s, s->secondsLeft);
        s->armed = 1;
        body(s, arg);
        s->armed = 0;
        SetTimer(s, 0);
        gRunning = nullptr;
        s->secondsLeft -= ThreadSeconds() - start;
        return true;
    }
    s->armed = 0;
    SetTimer(s, 0);
    gRunning = nullptr;
    s->Log("script", jumped == 1 ? "the page's scripts ran past their budget of processor time and were stopped"
                                 : "the script interpreter failed; the page's scripts were stopped");
    Abandon(s);
    return false;
}

// Ends the interpreter where it stands: its memory is given back block by block, never through
// the interpreter, and so are the objects its scripts held.
void Abandon(State* s)
{
    s->stopped = true;
    s->J = nullptr;
    FreeBlocks(s);
    for (Holding* h : s->holdings) {
        if (h->owns) script_runtime::Release(h->object);
        delete h;
    }
    s->holdings.clear();
    s->timers.clear();
}

void InstallSignal()
{
    if (gSignal != 0) return;
    gSignal = SIGRTMIN + 3;
    const uintptr_t probes[3] = {reinterpret_cast<uintptr_t>(&js_newstate), reinterpret_cast<uintptr_t>(&::strtol),
                                 reinterpret_cast<uintptr_t>(static_cast<double (*)(double, double)>(&::atan2))};
    for (int i = 0; i < 3; i++) {
        CodeProbe probe = {probes[i], &gLeavable[i]};
        dl_iterate_phdr(FindCode, &probe);
    }
    struct sigaction action = {};
    action.sa_sigaction = OnBudget;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(gSignal, &action, nullptr);
}
}  // namespace

PageScripts::PageScripts(PageScriptHost host, std::vector<PageScriptEmbed> embeds) : state_(std::make_unique<State>())
{
    State* s = state_.get();
    s->host = std::move(host);
    s->embeds = std::move(embeds);
    s->secondsLeft = s->host.budgetSeconds;
    InstallSignal();
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = gSignal;
    event._sigev_un._tid = pid_t(syscall(SYS_gettid));
    s->hasTimer = timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &s->cpuTimer) == 0;
    if (!s->hasTimer) s->Log("script", "no processor-time timer: the scripts run without a budget");
    s->J = js_newstate(Allocate, s, 0);
    if (s->J == nullptr) {
        s->Log("script", "the script interpreter could not start");
        Abandon(s);
        return;
    }
    js_setcontext(s->J, s);
    js_atpanic(s->J, Panic);
    js_setreport(s->J, Report);
    Guarded(s, SetUpBody, nullptr);
}

PageScripts::~PageScripts()
{
    Stop();
    if (state_->hasTimer) timer_delete(state_->cpuTimer);
}

bool PageScripts::Run(const std::string& name, const std::string& text, int firstLine)
{
    State* s = state_.get();
    if (s->stopped) return false;
    // The text stands on the page's lines: errors cite the page's line numbers.
    std::string placed(size_t(std::clamp(firstLine, 1, 1 << 20) - 1), '\n');
    placed += text;
    RunText run = {name.c_str(), placed.c_str(), false};
    return Guarded(s, RunBody, &run) && run.ok;
}

void PageScripts::SetClock(uint64_t microseconds) { state_->now = microseconds; }

void PageScripts::FireTimers(uint64_t microseconds)
{
    State* s = state_.get();
    s->now = microseconds;
    if (s->stopped || gRunning != nullptr) return;
    // In the order they fell due, then the order they were set.
    std::vector<std::pair<uint64_t, int>> due;
    for (const PageTimer& t : s->timers)
        if (t.alive && t.due <= microseconds) due.emplace_back(t.due, t.id);
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        char ref[64] = {};
        bool found = false;
        for (PageTimer& t : s->timers) {
            if (t.id != id || !t.alive) continue;
            std::snprintf(ref, sizeof ref, "%s", t.ref.c_str());
            if (t.repeat) t.due = std::max(t.due + t.interval, microseconds + 1);
            else t.alive = false;
            found = true;
        }
        if (found && !Guarded(s, CallTimerBody, ref)) return;
    }
    for (auto it = s->timers.begin(); it != s->timers.end();) {
        if (it->alive) {
            ++it;
            continue;
        }
        js_unref(s->J, it->ref.c_str());
        it = s->timers.erase(it);
    }
}

void PageScripts::Stop()
{
    State* s = state_.get();
    if (s->stopped) return;
    s->stopped = true;
    s->timers.clear();
    // The interpreter's objects are finalized as it ends, each releasing what it held.
    js_freestate(s->J);
    s->J = nullptr;
    Abandon(s);
}

bool PageScripts::Stopped() const { return state_->stopped; }
size_t PageScripts::TimerCount() const { return state_->timers.size(); }
