// The reading of a print buffer's records that both replays share. See print_records.h.
#include "print_records.h"

#include "message.h"
#include "print_handles.h"
#include "signals.h"

void psprint_read_records(std::FILE *in, const PrintRecordSteps &steps)
{
    // Set by the first open record; a second one, a record before it, or an end without it, each
    // ends the run.
    bool opened = false;
    std::size_t records = 0;
    // The type reader yields PR_CLOSE both for a close record and for the end of the file, so
    // either stops the loop.
    for (int type; (type = psprint_read_record_type(in)) != PR_CLOSE;) {
        // Pre-incremented, so signals are checked at the 2048th record, the 4096th, and so on.
        if (++records % PRINT_RECORDS_SAFE_POINT == 0) check_signals();
        if (type == PR_OPEN) {
            if (opened) Abort("Encountered multiple buffer open records");
            PrintOpenRecord r;
            r.format = psprint_read_text(in);
            r.margins = psprint_read_text(in);
            r.form = psprint_read_text(in);
            r.name = psprint_read_text(in);
            r.colour = psprint_read_text(in);
            r.gutter = psprint_read_text(in);
            opened = true;
            steps.open(r);
            continue;
        }
        // A header, footer or write record met before any open record lands here.
        if (!opened) Abort("Perhaps ipsclose() isn't called");
        if (type == PR_HEADER) {
            PrintHeaderRecord r;
            r.text = psprint_read_text(in);
            r.format = psprint_read_text(in);
            r.new_page = psprint_read_integer(in);
            r.level = psprint_read_integer(in);
            r.store_only = psprint_read_integer(in);
            r.keep_cm = psprint_read_real(in);
            r.gap_cm = psprint_read_real(in);
            steps.header(r);
        } else if (type == PR_FOOTER) {
            PrintFooterRecord r;
            r.text = psprint_read_text(in);
            r.format = psprint_read_text(in);
            steps.footer(r);
        } else {
            PrintWriteRecord r;
            r.text = psprint_read_text(in);
            r.format = psprint_read_text(in);
            r.value = psprint_read_text(in);
            r.keep_cm = psprint_read_real(in);
            steps.write(r);
        }
    }
    // Reached when the buffer is empty or holds only a close record.
    if (!opened) Abort("Perhaps ipsclose() isn't called");
}
