// What the note operations and the print conversion share: a note record of their own for one
// call, and the owner of a text the note model allocated.
#pragma once

#include "mem_mgt.h"
#include "note_model.h"

// A scratch note record for one operation or conversion; its lists go with it, also when the run
// is stopped.
struct ScratchNote {
    NoteData_t data{};
    ScratchNote() = default;
    ScratchNote(const ScratchNote &) = delete;
    ScratchNote &operator=(const ScratchNote &) = delete;
    ~ScratchNote() { gnote_free_xml(&data); }
};

// Frees a text of salloc's, for std::unique_ptr.
struct SallocFree {
    void operator()(char *p) const { sfree(p); }
};
