// Address sanitizer settings for libFuzzer runs; ASAN_OPTIONS still overrides them.
//
// A reader's input allocates tens of KiB, so the sanitizer's default quarantine
// of freed memory (256 MiB) hands every input fresh pages for the first several
// thousand inputs of a run, and page faults take more time than the reading.
// 16 MiB still holds what an input frees for that input and hundreds after it,
// so a use after free inside an input, or of state one input leaves to the
// next, is caught as before; only a use of memory freed long ago may go unseen.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
