// The identity of a PPD's contents as a caller read it: a 64-bit FNV-1a
// digest of its bytes and their count, written "<16 hex digits>-<size>".
// A save hands it to the copy helper, which installs only over a PPD that
// still has it, so that two overlapping saves cannot silently undo each
// other. It detects change, not forgery: whoever may install may write any
// PPD anyway. Header-only: the copy helper links nothing of the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class PpdDigest {
public:
    void Add(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 1099511628211ULL;
        }
        size_ += size;
    }

    std::string Text() const
    {
        char text[48];
        std::snprintf(text, sizeof text, "%016llx-%llu", static_cast<unsigned long long>(hash_),
                      static_cast<unsigned long long>(size_));
        return text;
    }

private:
    uint64_t hash_ = 14695981039346656037ULL;
    uint64_t size_ = 0;
};

// The PpdDigest text of a whole text held in memory.
inline std::string PpdDigestOfText(const std::string& text)
{
    PpdDigest digest;
    digest.Add(text.data(), text.size());
    return digest.Text();
}

// The copy helper's optional third argument: what the caller read.
constexpr const char kExpectArgument[] = "-expect=";
