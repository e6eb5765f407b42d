// A run-time global record of a test's own in place of global_data: logging to standard error with
// every log level off and no control matrix counted yet. install() puts it in place (from a
// fixture's SetUp), restore() gives the record before back (from its TearDown).
#pragma once

#include "gdata.h"

namespace lumba_test {

class GlobalRecord {
public:
    void install()
    {
        record.log_mode = LOG_MODE_STDERR;
        record.log_level_lumbas = -1;
        record.log_level_basic = -1;
        record.cm_counter = -1;
        saved_ = global_data;
        global_data = &record;
    }
    void restore() { global_data = saved_; }

    GlobalData_t record{};

private:
    GlobalData_t *saved_ = nullptr;
};

}  // namespace lumba_test
