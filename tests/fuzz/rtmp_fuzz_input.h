// What flvserve's harnesses share: the sizes a socket's reads cut the client's bytes into,
// drawn from the input itself so that every input is replayed the same way.
#ifndef TESTS_FUZZ_RTMP_FUZZ_INPUT_H
#define TESTS_FUZZ_RTMP_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flvff_rtmp_fuzz {

// Read sizes from 1 to maxRead, seeded by the bytes (FNV-1a), that add up to size.
inline std::vector<size_t> ReadSizes(const uint8_t* data, size_t size, size_t maxRead) {
    uint64_t state = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 1099511628211ull;
    std::vector<size_t> sizes;
    for (size_t left = size; left > 0;) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Mostly small reads, now and then a large one, as a loaded loopback delivers them.
        size_t bound = (state >> 60) < 12 ? 16 : maxRead;
        size_t step = 1 + static_cast<size_t>((state >> 33) % bound);
        if (step > left) step = left;
        sizes.push_back(step);
        left -= step;
    }
    return sizes;
}

}  // namespace flvff_rtmp_fuzz

#endif  // TESTS_FUZZ_RTMP_FUZZ_INPUT_H
