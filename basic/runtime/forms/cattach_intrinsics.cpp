// ICATTACH_FUN and ICDETACH_FUN: attaching a program routine to a field and action code, with
// the routine's declared parameters checked against the arguments it will get, and detaching it.
#include <cstdio>

#include "applications.h"
#include "cases.h"
#include "cattach.h"
#include "cmatrix.h"
#include "interp.h"
#include "message.h"
#include "symtab.h"

namespace {

using intr::arg;

// Pointers go to the log as %lX, so each is cast through uintptr_t to unsigned long.
unsigned long hex(const void *p) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)); }
// Gives the %s of logs and messages a string even when no program name is set.
const char *program_name() { return Program_name ? Program_name : ""; }

int action_code(const Stack &entry)
{
    // The text is passed by pointer and length, so cattach_fun_get_ac does not depend on a
    // terminating null.
    const std::string_view text = intr::text(entry);
    return cattach_fun_get_ac(text.data(), text.size());
}

bool is_parameter(const Symbol *s) { return (s->S_type & s_args) && !(s->S_type & s_based); }

// Starts the search at s itself, so a parameter passed in comes back unchanged; the caller passes
// p->S_fwd to move on, and null means the symbols ran out.
const Symbol *next_parameter(const Symbol *s)
{
    while (s && !is_parameter(s)) s = s->S_fwd;
    return s;
}

// The routine's declared parameters, pairwise against the count arguments from the CM on.
void check_parameters(int number, const Stack *args, int count, Application_t *ap)
{
    // args[0] is the intrinsic's third argument, hence the i + 3 in messages. For example, nargs =
    // 6 gives count 4, checked against the first four parameters; any further declared parameters
    // go unchecked.
    const Routine *routine = cutil_routine_by_number(number, ap);
    const char *name = routine->R_name.c_str();
    const Symbol *p = next_parameter(routine->R_variables);
    for (int i = 0; i < count; ++i, p = next_parameter(p->S_fwd)) {
        if (!p) Abort("Premature end of symbols in cattach_fun_val_parms");
        const SymType t = p->S_type;
        const char *wanted = nullptr;
        switch (args[i].s_t) {
        case bstruct: wanted = (t & s_struct) ? nullptr : "struct"; break;
        // A real array and a real both need a numeric parameter that is not a struct; only the
        // wording of the message differs.
        case real_array: wanted = (t & s_numeric) && !(t & s_struct) ? nullptr : "real array"; break;
        case real: wanted = (t & s_numeric) && !(t & s_struct) ? nullptr : "numeric"; break;
        case string: wanted = (t & s_string) ? nullptr : "string"; break;
        default:
            Abort("Unknown type of data passed to icattach_fun; parameter %d type %d", i + 3,
                  static_cast<int>(args[i].s_t));
        }
        if (wanted)
            Abort("Expecting parameter %d of function %s to be defined as %s; or inconsistent parameter %d to "
                  "icattach_fun",
                  i + 1, name, wanted, i + 3);
    }
}

void log_attachment(const ControlMatrix_t *cm, const SubControlMatrix_t *scm)
{
    // Nothing is formatted unless the level is above zero.
    if (global_data->log_level_lumbas <= 0) return;
    char code[24];
    mlog(1, "Do cattach_fun; Window = %lX; Action Code = %s; Index = %d; CM = %lX; SCM = %lX, Program = %s",
         hex(cm->window), cgetac(code, scm->action_code), scm->ind, hex(cm), hex(scm), program_name());
}

}  // namespace

void cattach_fun(int nargs, int last)
{
    FORMS_TRACE;
    // The four fixed arguments are the action code, routine number, CM and index; anything beyond
    // them is extra data for the routine.
    if (nargs < 4) Abort("Invalid number of parameters to icset_control_matrix");
    const int code = action_code(arg(nargs, last, 0));
    const int number = intr::integer(arg(nargs, last, 1));
    Routine *routine = GetRoutine(number);
    ControlMatrix_t *cm =
        cm_argument(nargs, last, 2, "Must set the Process Control Matrix before attaching a function to a widget");
    const int index = intr::integer(arg(nargs, last, 3));
    Application_t *ap = FindApplication(Program_name);
    if (!ap) Abort("Failed to determine application, given the program name %s", program_name());
    // The slice from the CM on is both checked here and copied into the new attachment by
    // cutil_cp_stack.
    const Stack *args = &arg(nargs, last, 2);
    check_parameters(number, args, nargs - 2, ap);
    if (code == AC_EXIT && index != 0)
        Abort("May only attach a function with the Exit Action Code to the Window (index zero)");
    SubControlMatrix_t *scm = cutil_cp_stack(cm, args, nargs - 2, index, code, routine, ap, 0);
    // The first application to attach owns the list; later attachments keep it.
    if (!cm->scm_list->application) cm->scm_list->application = ap;
    log_attachment(cm, scm);
}

void cdetach_fun(int nargs, int last)
{
    FORMS_TRACE;
    // Takes exactly the action code, CM and index, with no routine number.
    if (nargs != 3) Abort("Invalid number of parameters to icdetach_fun");
    const int code = action_code(arg(nargs, last, 0));
    ControlMatrix_t *cm =
        cm_argument(nargs, last, 1, "Must have a valid Process Control Matrix for detaching a function from a widget");
    const int index = intr::integer(arg(nargs, last, 2));
    // The lookup runs again after each removal, so every attachment for this index and code goes;
    // each is logged before cremove_scm, since the SCM is read.
    while (SubControlMatrix_t *scm = cmat_get_scm(cm, index, code)) {
        log_attachment(cm, scm);
        cremove_scm(cm, scm);
    }
}
