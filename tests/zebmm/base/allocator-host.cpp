// Loads the allocator's test module, runs its checks and ends, which detaches the module.
// allocator-host [--keep-block]: with --keep-block a static of the module holds a block of its default heap.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool keep = argc > 1 && std::strcmp(argv[1], "--keep-block") == 0;
    HMODULE module = LoadLibraryW(L"allocator-module.dll");
    if (!module) {
        std::fprintf(stderr, "cannot load allocator-module.dll\n");
        return 1;
    }
    auto run = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "RunAllocatorChecks")));
    auto keepBlock =
        reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "KeepBlockForStaticDestructor")));
    const int failures = run();
    if (keep)
        keepBlock();
    std::printf("%d failed\n", failures);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
