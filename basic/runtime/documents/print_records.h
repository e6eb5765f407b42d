// The reading of a print buffer's records, from its open record to its close record, that both
// replays share: the PostScript report (IPSPRINT) and the drill window (IGDRILL_SETUP). Each
// replay hands over its own step per record kind; the reading checks the order of the records and
// reaches the signal safe point as it goes, so a large buffer never holds a signal up.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// The fields of each record kind, as the buffer file holds them (see print_handles.h).
struct PrintOpenRecord {
    std::string format, margins, form, name, colour, gutter;
};
struct PrintHeaderRecord {
    std::string text, format;
    int new_page = 0, level = 0, store_only = 0;
    float keep_cm = 0, gap_cm = 0;
};
struct PrintFooterRecord {
    std::string text, format;
};
struct PrintWriteRecord {
    std::string text, format, value;
    float keep_cm = 0;
};

// What a replay does with each record.
struct PrintRecordSteps {
    std::function<void(const PrintOpenRecord &)> open;
    std::function<void(const PrintHeaderRecord &)> header;
    std::function<void(const PrintFooterRecord &)> footer;
    std::function<void(const PrintWriteRecord &)> write;
};

// How many records are read between two looks at a pending signal.
constexpr std::size_t PRINT_RECORDS_SAFE_POINT = 2048;

// Reads the records of buffer (open for reading at its start) up to its close record or its end,
// handing each to its step in order. A second open record ends the run with "Encountered multiple
// buffer open records"; a record before the open record, or an end without one, with "Perhaps
// ipsclose() isn't called". A record type or field the buffer file does not allow ends it as the
// field readers do.
void psprint_read_records(std::FILE *buffer, const PrintRecordSteps &steps);
