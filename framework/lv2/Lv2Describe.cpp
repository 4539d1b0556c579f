// Writes an LV2 bundle's description by asking the built module itself, so that the
// description cannot drift from the code that runs.
//
//   lv2_describe <module.so> <bundle folder>

#include <dlfcn.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: lv2_describe <module.so> <bundle folder>\n");
        return 2;
    }

    void* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf (stderr, "lv2_describe: cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }

    using Writer = int (*) (const char*);
    const auto write = reinterpret_cast<Writer> (dlsym (module, "tq_lv2_write_description"));
    if (write == nullptr)
    {
        std::fprintf (stderr, "lv2_describe: %s has no description writer\n", argv[1]);
        return 1;
    }

    if (write (argv[2]) != 0)
    {
        std::fprintf (stderr, "lv2_describe: could not write the description into %s\n", argv[2]);
        return 1;
    }

    return 0;
}
