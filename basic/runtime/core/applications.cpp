// Applications and their memory spaces: naming, lookup, creation and the deletion rules.
#include "applications.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "hooks.h"
#include "ilist.h"
#include "interp.h"
#include "mem_mgt.h"
#include "trace_ring.h"
#include "value_stack.h"

// Head of the doubly linked list of applications. AddApplication appends at the tail, so the list
// runs from the oldest to the newest application.
Application_t *applications;
// unlink_and_free clears this pointer when it deletes the current application. Report code still
// checks list membership through LoadedCurrentApplication.
Application_t *current_application;
// Raised only by CanDeleteLastApplication. While it is zero, DelApplication never deletes the head
// of the list.
int last_ap_delete_ok;

namespace {

// Plain ASCII range test, so letters of other alphabets or cases never count as suffix letters.
bool capital(char c) { return c >= 'A' && c <= 'Z'; }

// The routine table of the last application released, emptied, for the next one loaded: a program
// that chains (a menu back and forth) loads again without a fresh table of MAX_ROUTINES entries,
// which takes longer to allocate than the whole rest of a small program's load.
Routine *spare_routines;

// Hands out the spare table and clears the spare in the same step, so two memory spaces never
// share one table.
Routine *take_routine_table()
{
    if (Routine *table = std::exchange(spare_routines, nullptr)) return table;
    return new Routine[MAX_ROUTINES];
}

// Keeps at most one spare. A second table is freed outright. The kept one has every entry
// destroyed and default-constructed in place, so the next space starts with empty routines and no
// new allocation.
void give_back_routine_table(Routine *table)
{
    if (!table) return;
    if (spare_routines) {
        delete[] table;  // each entry frees its name and symbol list
        return;
    }
    std::destroy_n(table, MAX_ROUTINES);
    std::uninitialized_default_construct_n(table, MAX_ROUTINES);
    spare_routines = table;
}

// The suffix of name when it is base + "__" + one to three capital letters, else nullptr.
const char *suffix_of(const char *name, const std::string &prefix)
{
    // Example with prefix "menu__": "menu__AB" gives "AB". "menu__" fails because the suffix is
    // empty, "menu__Ab" fails because of the lowercase letter, and "menu__ABCD" fails because it
    // is longer than three letters.
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return nullptr;
    const char *s = name + prefix.size();
    std::size_t n = std::strlen(s);
    if (n < 1 || n > APP_SUFFIX_SIZE - 1) return nullptr;
    for (std::size_t i = 0; i < n; ++i)
        if (!capital(s[i])) return nullptr;
    return s;
}

// The next suffix, first letter fastest: A..Z, AA, BA, ..., ZZ, AAA, BAA, ... ZZZ stays ZZZ.
void advance_suffix(char *s)
{
    // Trace: "B" becomes "C". "Z" wraps at position 0 and gets a new 'A' appended, giving "AA".
    // "ZA" gives "AB". The buffer needs APP_SUFFIX_SIZE bytes for the appended terminator.
    for (int i = 0; i < APP_SUFFIX_SIZE - 1; ++i) {
        if (s[i] == '\0') {
            s[i] = 'A';
            s[i + 1] = '\0';
            return;
        }
        if (s[i] < 'Z') {
            ++s[i];
            return;
        }
        if (i == APP_SUFFIX_SIZE - 2) return;  // ZZZ has no successor
        s[i] = 'A';
    }
}

// Leftover entries are only reported, not freed. The scan stops at STACKSIZE-1 whatever sp says.
// Strings marked stk_ref point into program storage, so they are not listed.
void free_interp(Interp_t *interp)
{
    DPS_FREE(interp->ARGV.s_c.C_S);
    if (interp->Stk && interp->sp >= 0) {
        std::fprintf(stderr, " -- There are %d elements left on Basic stack.\n", interp->sp + 1);
        for (int i = std::min(interp->sp, STACKSIZE - 1); i >= 0; --i) {
            const Stack &e = interp->Stk[i];
            if (e.s_t == string && !(e.flags & stk_ref) && e.s_c.C_S)
                std::fprintf(stderr, " -- %d: there is a non-NULL string left on Stack, address: %p\n", i,
                             static_cast<void *>(e.s_c.C_S));
        }
    }
    DPS_FREE(interp->Stk);
    sfree(interp);
}

// A list the program left behind goes with its application. One that is no longer a list (it
// was already destroyed) is not touched.
void release_list(const AppHandle_t *h)
{
    // The tracked handle is kept as an integer and turned back into a list pointer here.
    auto *list = reinterpret_cast<IList_t *>(h->handle);
    if (ilist_type(list)) ilist_destroy(list);
}

void free_handle(AppHandle_t *h)
{
    DPS_FREE(h->app_name);
    DPS_FREE(h->file);
    sfree(h);
}

// Each pass takes the head of the list, so the loop ends with both ends null. Messages are
// suppressed while have_abort is set.
void release_handles(AppMemory_t *mem)
{
    while (AppHandle_t *h = mem->handles_first) {
        const char *kind = h->kind == APP_HANDLE_OODOC ? "oo doc" : "ilist";
        const char *file = h->file ? h->file : "";
        const char *app = h->app_name ? h->app_name : "";
        if (!have_abort) std::fprintf(stderr, "Unfreed %s around line %d of %s (app: %s)\n", kind, h->line, file, app);
        if (h->kind == APP_HANDLE_OODOC) {
            // A document handle left over is a fault of the program worth the maker's notice.
            if (!have_abort)
                Email(RUNTIME_ADDRESS, "Unfreed %s around line %d of %s (app: %s)", kind, h->line, file, app);
            release_insertion_handle(h->handle);
        } else {
            release_list(h);
        }
        // The handle is unlinked only after its object is released, so the loop condition always
        // sees the next unreleased handle.
        mem->handles_first = h->next;
        if (h->next)
            h->next->prev = nullptr;
        else
            mem->handles_last = nullptr;
        free_handle(h);
    }
}

// The unlinking comes first and the memory is freed last. Both the list and current_application
// stop reaching the application before its space goes away.
void unlink_and_free(Application_t *ap)
{
    if (ap->prev)
        ap->prev->next = ap->next;
    else
        applications = ap->next;
    if (ap->next) ap->next->prev = ap->prev;
    std::fprintf(stderr, "DELETING application %s @ %p!\n", ap->name, static_cast<void *>(ap));
    basic_trace_note(":delApp:", ap->name, static_cast<int>(reinterpret_cast<std::uintptr_t>(ap)));
    basic_trace_forget();
    if (current_application == ap) current_application = nullptr;
    DPS_FREE(ap->name);
    if (ap->app) DeleteApplicationMem(ap->app);
    sfree(ap);
}

}  // namespace

// Exact, case-sensitive match. It returns the first, oldest application of that name. A null name
// finds nothing.
Application_t *FindApplication(const char *name)
{
    if (!name) return nullptr;
    for (Application_t *ap = applications; ap; ap = ap->next)
        if (std::strcmp(ap->name, name) == 0) return ap;
    return nullptr;
}

// The last match in list order is the newest one. Example: with menu__A and menu__B loaded, it
// returns menu__B and writes "C". On no match, or with an empty base, suffix is left untouched.
Application_t *FindLastApplication(const char *base, char *suffix)
{
    if (!base || !*base) return nullptr;
    std::string prefix = std::string(base) + "__";
    Application_t *last = nullptr;
    const char *last_suffix = nullptr;
    for (Application_t *ap = applications; ap; ap = ap->next)
        if (const char *s = suffix_of(ap->name, prefix)) {
            last = ap;
            last_suffix = s;
        }
    if (!last) return nullptr;
    std::snprintf(suffix, APP_SUFFIX_SIZE, "%s", last_suffix);
    advance_suffix(suffix);
    return last;
}

bool FirstFreeSuffix(const char *base, char *suffix)
{
    // A null base is treated as "", so only names beginning with "__" count.
    const std::string prefix = std::string(base ? base : "") + "__";
    std::set<std::string> taken;
    for (Application_t *ap = applications; ap; ap = ap->next)
        if (const char *s = suffix_of(ap->name, prefix)) taken.insert(s);
    char s[APP_SUFFIX_SIZE] = "A";
    // The walk runs from "A" onward and stops before "ZZZ". Example: with A and C taken it copies
    // "B", including its terminator.
    for (; std::strcmp(s, "ZZZ") != 0; advance_suffix(s))
        if (!taken.count(s)) {
            std::memcpy(suffix, s, sizeof s);
            return true;
        }
    return false;
}

Application_t *AddApplication(const char *name)
{
    // An existing name is returned as it is, so no two applications share a name.
    if (Application_t *ap = FindApplication(name)) return ap;
    // Calloc zeroes the new entry, so next, app, busy and running start at null or zero.
    auto *ap = Calloc(1, Application_t);
    ap->name = Strcpy(name);
    Application_t *tail = applications;
    while (tail && tail->next) tail = tail->next;
    ap->prev = tail;
    if (tail)
        tail->next = ap;
    else
        applications = ap;
    return ap;
}

void CanDeleteLastApplication() { ++last_ap_delete_ok; }

// Either count being above zero is enough, even while the program is not currently executing.
bool ApplicationInUse(const Application_t *ap) { return ap->running > 0 || ProgramRunning(ap); }

// A window's program goes with the window it made outside any routine, once its code has ended;
// a program still in use stops the walk as a busy one does, and a busy successor in use stays.
void DelApplication(const char *name, void *owner_window)
{
    // Without a name, the walk takes the first application of this owner window that never opened
    // a window. It repeats until it finds none or hits a stop condition. With a null owner, that
    // means applications with no owner window.
    if (!name || !*name) {
        for (;;) {
            Application_t *ap = applications;
            while (ap && !(ap->owner_window == owner_window && ap->windowed == 0)) ap = ap->next;
            // Each condition ends the whole walk, not just this application. So one busy or in-use
            // application shields every later one of the same owner.
            if (!ap || (ap == applications && last_ap_delete_ok == 0) || ap->busy || ApplicationInUse(ap)) return;
            unlink_and_free(ap);
            run_hook(CoreHook::application_deleted);
        }
    }
    Application_t *ap = FindApplication(name);
    while (ap) {
        if (last_ap_delete_ok == 0 && !ap->prev) return;  // the first application stays
        if (ap->busy || ApplicationInUse(ap)) return;
        // Saved before the free, because ap->prev cannot be read afterwards.
        Application_t *prev = ap->prev;
        // A busy successor is freed first only when nothing uses it. One in use stays linked after
        // the named one goes.
        if (ap->next && ap->next->busy && !ApplicationInUse(ap->next)) unlink_and_free(ap->next);
        unlink_and_free(ap);
        run_hook(CoreHook::application_deleted);
        if (!prev) return;
        // The walk moves back to the predecessor only while it shares the owner window, or has
        // none and never opened a window.
        if (prev->owner_window == owner_window || (!prev->owner_window && !prev->windowed))
            ap = prev;
        else
            return;
    }
}

// Ignores busy, running, last_ap_delete_ok and the owner window.
void DeleteApplication(Application_t *ap)
{
    if (!ap) return;
    unlink_and_free(ap);
    run_hook(CoreHook::application_deleted);
}

AppMemory_t *NewApplicationMem(std::uint32_t code_words, std::uint32_t decimals, std::uint32_t chars,
                               std::uint32_t struct_bytes)
{
    auto *mem = Calloc(1, AppMemory_t);
    // Where Abort throws (the test hosts), a refused area must not leave the space behind.
    struct Guard {
        AppMemory_t *mem;
        ~Guard() { DeleteApplicationMem(mem); }
    } guard{mem};
    // At least one word is allocated, so code is never null, while code_count still records the
    // requested zero.
    mem->code = Calloc(code_words ? code_words : 1, Code);
    mem->code_count = static_cast<std::int32_t>(code_words);
    if (decimals) mem->numerics = Calloc(decimals, dec_t);
    mem->ncount = static_cast<std::int32_t>(decimals);
    if (chars) mem->chars = Calloc(chars, char);
    mem->ccount = static_cast<std::int32_t>(chars);
    // Counted in dec_t-sized units, one more than the whole units in struct_bytes. This covers any
    // trailing remainder of bytes.
    if (struct_bytes) mem->structs = static_cast<char *>(zerobuf(struct_bytes / sizeof(dec_t) + 1, sizeof(dec_t)));
    mem->stcount = static_cast<std::int32_t>(struct_bytes);
    mem->routines = take_routine_table();
    guard.mem = nullptr;
    return mem;
}

// Null is accepted, so the partly built space of NewApplicationMem can also come here.
void DeleteApplicationMem(AppMemory_t *mem)
{
    if (!mem) return;
    app_memory_released(mem);  // before any address in the space can be reused
    release_handles(mem);
    DPS_FREE(mem->code);
    DPS_FREE(mem->numerics);
    DPS_FREE(mem->chars);
    DPS_FREE(mem->structs);
    free_pointer_memory(&mem->pointer_memory);
    DelAllOskaTables(mem->tables);
    // The routine table goes back for reuse rather than being freed. Clearing the field keeps it
    // from being handed back twice.
    give_back_routine_table(mem->routines);
    mem->routines = nullptr;
    if (mem->interp) free_interp(mem->interp);
    DeleteLoadedFiles(&mem->loaded_files);
    // Zeroed before the free, so a pointer still held to the space reads nulls and zero counts.
    std::memset(static_cast<void *>(mem), 0, sizeof *mem);
    sfree(mem);
}

// Each block and its node are freed. The list head ends up null, so a second call does nothing.
void free_pointer_memory(PointerMem_t **list)
{
    for (PointerMem_t *p = *list; p;) {
        PointerMem_t *next = p->next;
        DPS_FREE(p->block);
        sfree(p);
        p = next;
    }
    *list = nullptr;
}

// index is set to -1 before any check, so callers see -1 for every failure. Only the first
// routine_count entries are searched, capped at MAX_ROUTINES.
Routine *FindAppRoutine(Application_t *ap, const char *name, int *index)
{
    *index = -1;
    if (!ap || !ap->app || !ap->app->routines || !name) return nullptr;
    for (int i = 0; i < ap->app->routine_count && i < MAX_ROUTINES; ++i)
        if (ap->app->routines[i].R_name == name) {
            *index = i;
            return &ap->app->routines[i];
        }
    return nullptr;
}

// Returns the first symbol of that name along the routine's R_variables chain.
Symbol *FindSymInRoutine(Routine *routine, const char *name)
{
    if (!routine || !name) return nullptr;
    for (Symbol *s = routine->R_variables; s; s = s->S_fwd)
        if (s->S_name == name) return s;
    return nullptr;
}

Routine *GetRoutine(int index)
{
    // Relative to the current application only. Out-of-range indices, negative ones included, give
    // null.
    if (!current_application || !current_application->app) return nullptr;
    AppMemory_t *mem = current_application->app;
    if (index < 0 || index >= mem->routine_count || index >= MAX_ROUTINES) return nullptr;
    return &mem->routines[index];
}

// The position found is discarded; only the routine is returned.
Routine *SeekRunTimeRoutine(const char *name)
{
    int index;
    return FindAppRoutine(current_application, name, &index);
}

// The new handle goes at the tail, so release_handles reports leftovers in creation order. The
// file name is copied from the loaded-files entry of file_index.
void AppIlistAdd(AppMemory_t *mem, int kind, std::uintptr_t handle, const char *app_name, int line, int file_index)
{
    auto *h = cmalloc0(0, AppHandle_t, 1);
    if (!h) Abort("Can't alloc memory in AppIlistAdd");
    h->handle = handle;
    h->line = line;
    h->kind = kind;
    h->app_name = Strcpy(app_name ? app_name : "");
    h->file = Strcpy(FindLoadedFileExIndex(file_index, &mem->loaded_files));
    h->prev = mem->handles_last;
    if (mem->handles_last)
        mem->handles_last->next = h;
    else
        mem->handles_first = h;
    mem->handles_last = h;
}

// Only the first handle with that value is unlinked and freed. The object behind it is not
// released here, and an unknown handle is a no-op.
void AppIlistDel(AppMemory_t *mem, std::uintptr_t handle)
{
    for (AppHandle_t *h = mem->handles_first; h; h = h->next) {
        if (h->handle != handle) continue;
        if (h->prev)
            h->prev->next = h->next;
        else
            mem->handles_first = h->next;
        if (h->next)
            h->next->prev = h->prev;
        else
            mem->handles_last = h->prev;
        free_handle(h);
        return;
    }
}

void PrintApplication(Application_t *ap, std::FILE *stream)
{
    std::fprintf(stream, "Application 0x%lX %s %s\n", reinterpret_cast<unsigned long>(ap), ap->name,
                 ap == current_application ? "CURRENT" : " ");
    if (ap->app) PrintApplicationMem(ap->app, stream);
}

// Routine entries are printed two to a line, and the check after the loop ends an unfinished line.
void PrintApplicationMem(AppMemory_t *mem, std::FILE *stream)
{
    auto addr = [](const void *p) { return reinterpret_cast<unsigned long>(p); };
    std::fprintf(stream, "Code: 0x%lX, size %d, routines %d, interp 0x%lX, interp Stk 0x%lX\n", addr(mem->code),
                 mem->code_count, mem->routine_count, addr(mem->interp),
                 addr(mem->interp ? mem->interp->Stk : nullptr));
    std::fprintf(stream, "Vars: Num %d @ 0x%lX, Char %d @ %lX", mem->ncount, addr(mem->numerics), mem->ccount,
                 addr(mem->chars));
    std::fprintf(stream, ", Structs %d @ %lX\n", mem->stcount, addr(mem->structs));
    std::fprintf(stream, "Routines: %d\n", mem->routine_count);
    int n = std::min(mem->routine_count, MAX_ROUTINES);
    for (int i = 0; i < n; ++i) {
        std::fprintf(stream, "0x%8.8lX [%-24.24s] ", addr(mem->entries[i]), mem->routines[i].R_name.c_str());
        if (i % 2 == 1) std::fputc('\n', stream);
    }
    if (n % 2 == 1) std::fputc('\n', stream);
    PrintLoadedFiles(stream, 1, &mem->loaded_files);
}

void PrintAppVariables(Application_t *ap, std::FILE *stream)
{
    std::fputc('\n', stream);
    PrintApplication(ap, stream);
    if (!ap->app) return;
    AppMemory_t *mem = ap->app;
    for (int i = 0; i < std::min(mem->routine_count, MAX_ROUTINES); ++i) {
        Routine &r = mem->routines[i];
        std::fprintf(stream, "ROUTINE 0x%8.8lX [%-32.32s] variables\n",
                     reinterpret_cast<unsigned long>(mem->entries[i]), r.R_name.c_str());
        std::fputs("Varname Dim[0] Dim[1] Flag_Wd (Flags) Memloc Order [StructName]\n", stream);
        for (Symbol *s = r.R_variables; s; s = s->S_fwd) PrintSymbol(s, stream);
    }
}

void PrintAllAppVariables(const char *title, std::FILE *stream)
{
    std::fprintf(stream, "%s\n", title);
    for (Application_t *ap = applications; ap; ap = ap->next) PrintAppVariables(ap, stream);
}

// With no name and no owner, only applications without an owner window that never opened a window
// are deleted. The head stays while last_ap_delete_ok is zero.
void DelAllApplications() { DelApplication(nullptr, nullptr); }

// Walks the list instead of trusting the pointer, so an application already unloaded yields null.
Application_t *LoadedCurrentApplication()
{
    for (Application_t *ap = applications; ap; ap = ap->next)
        if (ap == current_application) return ap;
    return nullptr;
}

const char *CurrentApplicationName()
{
    const Application_t *ap = LoadedCurrentApplication();
    return ap ? ap->name : nullptr;
}

std::string ApplicationNames()
{
    std::string names;
    int count = 0;
    // count advances for every application, named or not. Example: with 23 loaded, 20 names are
    // joined, then ", ... and 3 more" is added.
    for (Application_t *ap = applications; ap; ap = ap->next, ++count) {
        if (count >= REPORT_APPLICATION_NAMES) continue;  // counted, not named
        if (!names.empty()) names += ", ";
        names += ap->name;
    }
    if (count > REPORT_APPLICATION_NAMES)
        names += ", ... and " + std::to_string(count - REPORT_APPLICATION_NAMES) + " more";
    return names;
}

// Looks the index up in the current application's loaded files only, and gives null when no
// application is loaded.
const char *LoadedFileName(int index)
{
    const Application_t *ap = LoadedCurrentApplication();
    if (!ap || !ap->app) return nullptr;
    return FindLoadedFileExIndex(index, &ap->app->loaded_files);
}
