// Decoding a routine's code into steps: the first time a routine runs after its code was loaded,
// one step a code word, holding what the checks of the general path proved about the op's
// operands; the loop (decoded.cpp) runs on them.
#include <algorithm>
#include <unordered_map>

#include "decoded_parts.h"
#include "intrinsics.h"
#include "loader.h"
#include "value_stack.h"

namespace exec {
namespace {

// The code words of the op at p with its operands (the label table of jumpl and gosubl, the base
// operands of a based loadsad and storsd included), or 0 when the op is none the walk knows.
int op_words(const Code *p, const Code *end)
{
    const auto op = static_cast<unsigned>(static_cast<std::uint32_t>(p->param));
    if (op >= OP_CODE_COUNT) return 0;
    long words = 1 + operand_words(static_cast<OpCode>(op));
    if (words > end - p) return 0;
    if (op == o_jumpl || op == o_gosubl) words += operand(p + 1);
    if ((op == o_loadsad || op == o_storsd) && operand(p + 8) == 1) words += BASED_WORDS;
    return words > end - p || words < 1 || words > UINT16_MAX ? 0 : static_cast<int>(words);
}

// The routine's own area an offset of a direct op names, when the loader's operands prove it: not
// COMMON, the structure area or a structure parameter, no subscripts, inside the area.
bool own_area(const Code *operands, long count, long &offset)
{
    const long area = static_cast<long>(operands[1].param);
    offset = operand(operands);
    return area != AREA_COMMON && area != AREA_STRUCTS && area < AREA_PSTRUCT && operands[4].param == 0 &&
           static_cast<unsigned long>(offset) < static_cast<unsigned long>(count);
}

// The same for an array of one subscript (dim elements from offset), wholly inside the area.
bool own_array(const Code *operands, long count, long &offset, long &dim)
{
    const long area = static_cast<long>(operands[1].param);
    offset = operand(operands);
    dim = operand(operands + 2);
    return area != AREA_COMMON && area != AREA_STRUCTS && area < AREA_PSTRUCT && operands[4].param == 1 &&
           offset >= 0 && dim >= 1 && offset < count && dim <= count - offset;
}

// Makes s a step of kind on a whole plain string of routine r's own character area when the
// operands of its loadsvd or storsd name one (no subscripts, dimension, pointer, fixed or based
// flag; a field of at least min_length bytes inside the area): the field and its length.
bool own_text(Step &s, const Code *operands, const Routine &r, long min_length, StepKind kind)
{
    const long area = static_cast<long>(operands[1].param), length = operand(operands + 2), offset = operand(operands);
    const long chars = r.local_chars ? r.local_ccount : 0;
    const Code *o = operands;
    if (area == AREA_COMMON || area == AREA_STRUCTS || area >= AREA_PSTRUCT ||
        (o[3].param | o[4].param | o[5].param | o[6].param | o[7].param) != 0 || offset < 0 || length < min_length ||
        offset >= chars || length > chars - offset)
        return false;
    s.kind = kind;
    s.operand.field = r.local_chars + offset;
    s.value = static_cast<std::int32_t>(length);
    return true;
}

// Makes s a text op reading the given count of entries, when the operands allow it.
void text_op(Step &s, bool allowed, int reads)
{
    if (!allowed) return;
    s.kind = STEP_TEXT_OP;
    s.value = reads;
}

// The step of the op at p (words long) of routine r, its jump targets still as positions in at.
Step decode_step(const Code *p, int words, const Routine &r, std::vector<Shadow> &shadows,
                 std::vector<const Code *> &targets, std::size_t at)
{
    Step s;
    s.words = static_cast<std::uint16_t>(words);
    const Code *o = p + 1;
    const long numbers = r.local_numerics ? r.local_ncount : 0;
    long offset, dim;
    const auto op = static_cast<unsigned>(static_cast<std::uint32_t>(p->param));
    switch (op) {
    case o_loadrvd:
    case o_storrd:
        if (own_area(o, numbers, offset)) {
            s.kind = op == o_loadrvd ? STEP_LOAD_NUMBER : STEP_STORE_NUMBER;
        } else if (own_array(o, numbers, offset, dim)) {
            s.kind = op == o_loadrvd ? STEP_LOAD_ELEMENT : STEP_STORE_ELEMENT;
            s.value = static_cast<std::int32_t>(dim);
        } else {
            break;
        }
        s.operand.cell = r.local_numerics + offset;
        s.more.shadow = &shadows[static_cast<std::size_t>(offset)];
        break;
    case o_loadrc:
        if (o->num) {
            s.operand.constant = o->num;
            s.kind = binary_from_decimal(o->num, s.more.binary) ? STEP_LOAD_BINARY : STEP_LOAD_CONSTANT;
        }
        break;
    case o_loadsvd:
        if (own_text(s, o, r, 0, STEP_LOAD_TEXT)) {
            s.more.taker = nullptr;  // until the walk has met the op that follows
            break;
        }
        [[fallthrough]];
    case o_loadsad: text_op(s, static_cast<unsigned>(operand(o + 4)) <= 2, operand(o + 4)); break;
    case o_storsd:
        // A store into an empty field stops as it always did, on the general path.
        if (own_text(s, o, r, 1, STEP_STORE_TEXT)) break;
        // The value and the subscripts (operands 6 and 7: pointer, based); a store through a
        // pointer or a base stays general.
        text_op(s, static_cast<unsigned>(operand(o + 4)) <= 2 && (o[6].param | o[7].param) == 0, operand(o + 4) + 1);
        break;
    case o_loadsc:
        if (o->string) {
            s.kind = STEP_LOAD_TEXT_CONSTANT, s.operand.field = o->string, s.value = operand(o + 1) != 0;
            break;
        }
        text_op(s, true, 0);
        break;
    case o_scat: text_op(s, static_cast<unsigned>(operand(o)) <= STACKSIZE, operand(o)); break;
    // The one-op rows' arms, which clang-format would take for statements of the case before them.
    // clang-format off
    case o_srnge: text_op(s, true, 1); break;
    LUMBA_STEP_TABLE(LUMBA_STEP_ARM)
    // clang-format on
    case o_ifcallr:
    case o_ifcalls:
        // The code and count as the general path reads them; EXECUTE, which starts a child program,
        // a code beyond the table and a count below none stay there.
        s.value = operand(o);
        s.more.call = {operand(o + 1), op == o_ifcalls};
        if (static_cast<unsigned>(s.value) < IN_ROWS && !(op == o_ifcallr && s.value == in_EXECUTE) &&
            s.more.call.nargs >= 0)
            s.kind = STEP_CALL;
        break;
    default: break;
    }
    if (s.kind == STEP_SOURCE_LINE) {
        s.value = operand(o);
        s.operand.file = operand(o + 1);
    }
    // A label of none goes on at the next op, as the op itself does.
    if (s.kind == STEP_FOR_TEST || s.kind == STEP_JUMP || s.kind == STEP_JUMP_ZERO || s.kind == STEP_GOSUB) {
        if (targets.size() <= at) targets.resize(at + 1);
        targets[at] = o->c_ptr ? o->c_ptr : p + words;
    }
    return s;
}

// Decodes the routine whose entry op is at first: the walk goes from op to op until the next
// routine's entry, the end of the program's code or an op it does not know. Every step depends
// only on the code words it was made from and the routine's areas, so a jump into the middle of
// an op finds a general step and runs as it always did.
void decode_routine(DecodedRoutine &d, const Code *first, const Code *end, const Routine &r)
{
    d.first = first;
    d.steps.clear();
    // Sized once: the steps point into it.
    d.shadows.assign(r.local_numerics ? static_cast<std::size_t>(std::max(r.local_ncount, 0)) : 0, Shadow{});
    for (std::size_t i = 0; i < d.shadows.size(); ++i) d.shadows[i].cell = r.local_numerics + i;
    std::vector<const Code *> targets;
    const Code *p = first;
    while (p < end) {
        const auto op = static_cast<unsigned>(static_cast<std::uint32_t>(p->param));
        if (p != first && (op == o__proc || op == o__nfunc || op == o__sfunc)) break;
        const int words = op_words(p, end);
        if (words == 0) break;
        const auto at = static_cast<std::size_t>(p - first);
        d.steps.resize(at + static_cast<std::size_t>(words));
        d.steps[at] = decode_step(p, words, r, d.shadows, targets, at);
        p += words;
    }
    d.steps.emplace_back();  // where an op runs on past the last one
    // A jump whose target lies outside the routine's steps goes the general way.
    for (std::size_t at = 0; at < targets.size(); ++at) {
        if (!targets[at]) continue;
        const auto to = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(targets[at]) -
                                                    reinterpret_cast<std::uintptr_t>(first));
        if (to % sizeof(Code) == 0 && to / sizeof(Code) <= d.count())
            d.steps[at].operand.target = &d.steps[to / sizeof(Code)];
        else
            d.steps[at].kind = STEP_GENERAL;
    }
    // A text loaded right before a call of which it is the last argument: whether the call may
    // take it in place depends on the intrinsic's row, which the loop looks at when it runs.
    for (std::size_t at = 0; at < d.count(); at += d.steps[at].words) {
        Step &s = d.steps[at];
        if (s.kind != STEP_LOAD_TEXT) continue;
        const Step &next = d.steps[at + s.words];
        if (next.kind == STEP_CALL && next.more.call.nargs >= 1) s.more.taker = &next;
    }
}

}  // namespace

const DecodedRoutine *decoded_routine(const Routine *r, int number)
{
    static std::unordered_map<const Routine *, DecodedRoutine> tables;
    static std::uint64_t stored = 0;
    if (stored != code_words_stored) {
        tables.clear();
        stored = code_words_stored;
    }
    if (!r || !Minterp || !code || number < 0 || number >= MAX_ROUTINES) return nullptr;
    const Code *first = code[number];
    const Code *base = Minterp->code_base, *end = base ? base + Minterp->code_size : nullptr;
    if (!first || !base || first < base || first >= end) return nullptr;
    DecodedRoutine &d = tables[r];
    if (d.first != first) decode_routine(d, first, end, *r);
    return &d;
}

std::vector<const char *> decoded_step_names(int number)
{
    std::vector<const char *> names;
    const Routine *r = routines && number >= 0 && number <= loaded_routines ? &routines[number] : nullptr;
    const DecodedRoutine *d = decoded_routine(r, number);
    if (!d) return names;
    for (std::size_t at = 0; at < d->count(); at += d->steps[at].words) names.push_back(step_name(d->steps[at].kind));
    return names;
}

}  // namespace exec
