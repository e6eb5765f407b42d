// A benchmark's scratch directory in the temp dir, removed with everything in it when the object
// goes, so a run leaves nothing behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <glib.h>

struct ScratchDir {
    std::string path;
    explicit ScratchDir(const char *pattern = "lumba-bench-XXXXXX")
    {
        char *d = g_dir_make_tmp(pattern, nullptr);
        if (!d) std::abort();
        path = d;
        g_free(d);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string operator/(const char *name) const { return path + "/" + name; }
};
