// Stands in for libFuzzer's main function: gives a fuzzer each file of a folder once.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::cout << entry.path().filename() << std::endl;
        // Exactly as large as the input, so that ASan sees a read past its end.
        std::vector<char> input(entry.file_size());
        std::ifstream(entry.path(), std::ios::binary).read(input.data(), std::ssize(input));
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        ++replayed;
    }
    return replayed > 0 ? 0 : 1;
}
