// Source files a program was built from: the per-application list and its object-file section.
#include <cstdio>
#include <new>

#include "message.h"
#include "objlines.h"
#include "symtab.h"

// Id that the last AddLoadedFile call returned, whether the file was found or new; -1 until the
// first call.
int current_loaded_file = -1;

namespace {

constexpr std::size_t LOADED_FILES_LINE = 2048;

[[noreturn]] void malformed(const char *line)
{
    Abort("Malformed loadedfiles section - possible old object [%s]\n", line);
}

}  // namespace

// Looks the name up by its whole text and returns the existing id, so a file added twice keeps one
// entry; otherwise a new node goes at the tail.
int AddLoadedFile(const char *name, LoadedFiles_t **list)
{
    LoadedFiles_t *last = nullptr;
    for (LoadedFiles_t *f = *list; f; f = f->nxt) {
        if (f->name == name) return current_loaded_file = f->id;
        last = f;
    }
    auto *f = new (std::nothrow) LoadedFiles_t;
    if (!f) Abort("No memory when adding a new file %s", name);
    // Assigning the name can throw bad_alloc; the node is freed before Abort.
    try {
        f->name = name;
    } catch (const std::bad_alloc &) {
        delete f;
        Abort("No memory when adding a new file %s", name);
    }
    // Ids follow list order: on an empty list the first file gets 0, and after ids 0 and 1 the
    // next gets 2.
    f->id = last ? last->id + 1 : 0;
    if (last)
        last->nxt = f;
    else
        *list = f;
    return current_loaded_file = f->id;
}

int FindLoadedFile(const char *name, LoadedFiles_t *const *list)
{
    for (const LoadedFiles_t *f = *list; f; f = f->nxt)
        if (f->name == name) return f->id;
    return -1;
}

const char *FindLoadedFileExIndex(int id, LoadedFiles_t *const *list)
{
    for (const LoadedFiles_t *f = *list; f; f = f->nxt)
        if (f->id == id) return f->name.c_str();
    return "unknown";
}

void PrintLoadedFiles(std::FILE *stream, int verbose, LoadedFiles_t *const *list)
{
    int n = 0;
    for (const LoadedFiles_t *f = *list; f; f = f->nxt) ++n;
    // The count comes first, as parse_LoadedFiles expects; only the non-verbose lines are plain
    // names that it would read back as such.
    std::fprintf(stream, "__LOADED_FILES__ %d\n", n);
    for (const LoadedFiles_t *f = *list; f; f = f->nxt) {
        if (verbose)
            std::fprintf(stream, "%d\t%s\n", f->id, f->name.c_str());
        else
            std::fprintf(stream, "%s\n", f->name.c_str());
    }
}

void parse_LoadedFiles(int form_list, LoadedFiles_t **list)
{
    char line[LOADED_FILES_LINE];
    // With form_list 0 the lines are still read and checked, which skips the section without
    // changing the list.
    obj_read_counted_section(line, sizeof line, "__LOADED_FILES__ %d", malformed, [&](const char *name) {
        if (form_list) AddLoadedFile(name, list);
    });
}

void DeleteLoadedFiles(LoadedFiles_t **list)
{
    for (LoadedFiles_t *f = *list; f;) {
        LoadedFiles_t *next = f->nxt;
        delete f;
        f = next;
    }
    *list = nullptr;
}
